#include "platform/script/ScriptBudget.h"

#include <atomic>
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

std::atomic<ScriptBudget::ClockFunction> g_clock{nullptr};
// The scripts' Date while a test drives the clock: the system's time when it started driving,
// moved on as the driven clock moves.
std::atomic<double> g_dateBase{0.0};

ScriptBudget* budgetOf(void* udata)
{
    return static_cast<ScriptBudget*>(udata);
}

} // namespace

void ScriptBudget::driveClock(ClockFunction now)
{
    if (now)
        g_dateBase = 1e-6 * static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count()) -
                     std::chrono::duration<double, std::milli>(now().time_since_epoch()).count();
    g_clock = now;
}

ScriptBudget::Clock::time_point ScriptBudget::now()
{
    const ClockFunction f = g_clock;
    return f ? f() : Clock::now();
}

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

// The engine's Date.now() and new Date(): the system's time, or the driven clock's.
extern "C" double mx_script_date_now(double systemMs)
{
    const mx::ScriptBudget::ClockFunction f = mx::g_clock;
    if (!f)
        return systemMs;
    return mx::g_dateBase + std::chrono::duration<double, std::milli>(f().time_since_epoch()).count();
}
