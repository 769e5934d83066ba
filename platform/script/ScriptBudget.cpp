#include "platform/script/ScriptBudget.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mx {

namespace {

// Every block carries its size in front, so that freeing it gives back what it counted.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t blockSize(void* ptr)
{
    std::size_t n = 0;
    std::memcpy(&n, static_cast<unsigned char*>(ptr) - kHeader, sizeof n);
    return n;
}

void* place(void* base, std::size_t size)
{
    std::memcpy(base, &size, sizeof size);
    return static_cast<unsigned char*>(base) + kHeader;
}

ScriptBudget* budgetOf(void* udata)
{
    return static_cast<ScriptBudget*>(udata);
}

} // namespace

void* ScriptBudget::alloc(void* udata, std::size_t size)
{
    ScriptBudget* b = budgetOf(udata);
    if (size > b->m_memoryLimit - b->used() || size > SIZE_MAX - kHeader) {
        b->refuse();
        return nullptr;
    }
    void* base = std::malloc(size + kHeader);
    if (!base)
        return nullptr;
    b->m_engine += size;
    return place(base, size);
}

void ScriptBudget::free(void* udata, void* ptr)
{
    if (!ptr)
        return;
    ScriptBudget* b = budgetOf(udata);
    b->m_engine -= blockSize(ptr);
    std::free(static_cast<unsigned char*>(ptr) - kHeader);
}

void* ScriptBudget::realloc(void* udata, void* ptr, std::size_t size)
{
    if (!ptr)
        return alloc(udata, size);
    ScriptBudget* b = budgetOf(udata);
    const std::size_t old = blockSize(ptr);
    if ((size > old && size - old > b->m_memoryLimit - b->used()) || size > SIZE_MAX - kHeader) {
        b->refuse();
        return nullptr;
    }
    void* base = std::realloc(static_cast<unsigned char*>(ptr) - kHeader, size + kHeader);
    if (!base)
        return nullptr;
    b->m_engine = b->m_engine - old + size;
    return place(base, size);
}

} // namespace mx

// The engine's executor asks this between instructions; the heap's user data is the budget.
extern "C" int mx_script_time_is_up(void* udata)
{
    return udata && static_cast<mx::ScriptBudget*>(udata)->timeIsUp() ? 1 : 0;
}

// The engine's property accesses, native calls and built-in loops count their work here.
extern "C" int mx_script_spend(void* udata, unsigned units)
{
    return udata && static_cast<mx::ScriptBudget*>(udata)->spend(units) ? 1 : 0;
}
