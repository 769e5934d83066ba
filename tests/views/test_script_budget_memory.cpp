// The script heaps' memory account (the console's and the preview's): whatever sequence of
// engine allocations, reallocations, frees and host copies, what is counted is what is held, and
// nothing that would take the heap past its cap is handed out.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "platform/script/ScriptBudget.h"

namespace {

enum class Op { Alloc, Realloc, Free, Reserve, Release };

struct Step
{
    Op op;
    std::size_t size;   // bytes asked for
    std::size_t which;  // the live block (modulo their count)
};

constexpr std::size_t kCap = std::size_t(1) << 20;

/// Applies the steps to a budget and to a model of it, checking after every step.
void check(const std::vector<Step>& steps)
{
    mx::ScriptBudget budget(kCap);
    struct Block
    {
        void* ptr;
        std::size_t size;
    };
    std::vector<Block> live;
    std::size_t host = 0;
    bool refusedAny = false;
    for (const Step& s : steps) {
        const std::size_t engine = std::accumulate(live.begin(), live.end(), std::size_t(0),
                                                   [](std::size_t n, const Block& b) { return n + b.size; });
        const std::size_t room = kCap - engine - host;
        switch (s.op) {
        case Op::Alloc: {
            void* p = mx::ScriptBudget::alloc(&budget, s.size);
            RC_ASSERT((p != nullptr) == (s.size <= room));
            if (p) {
                std::memset(p, 0xA5, s.size);  // the whole block is usable
                live.push_back({p, s.size});
            } else {
                refusedAny = true;
            }
            break;
        }
        case Op::Realloc: {
            if (live.empty())
                break;
            Block& b = live[s.which % live.size()];
            void* p = mx::ScriptBudget::realloc(&budget, b.ptr, s.size);
            const bool fits = s.size <= b.size || s.size - b.size <= room;
            RC_ASSERT((p != nullptr) == fits);
            if (p) {
                std::memset(p, 0x5A, s.size);
                b = {p, s.size};
            } else {
                refusedAny = true;  // the old block stays as it was
            }
            break;
        }
        case Op::Free: {
            if (live.empty())
                break;
            const std::size_t i = s.which % live.size();
            mx::ScriptBudget::free(&budget, live[i].ptr);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        case Op::Reserve:
            RC_ASSERT(budget.reserve(s.size) == (s.size <= room));
            if (s.size <= room)
                host += s.size;
            else
                refusedAny = true;
            break;
        case Op::Release:
            budget.release(s.size);
            host -= std::min(s.size, host);
            break;
        }
        const std::size_t held = std::accumulate(live.begin(), live.end(), std::size_t(0),
                                                 [](std::size_t n, const Block& b) { return n + b.size; });
        RC_ASSERT(budget.engineBytes() == held);
        RC_ASSERT(budget.hostBytes() == host);
        RC_ASSERT(held + host <= kCap);
        RC_ASSERT(budget.refused() == refusedAny);
    }
    for (const Block& b : live)
        mx::ScriptBudget::free(&budget, b.ptr);
    RC_ASSERT(budget.engineBytes() == std::size_t(0));
}

rc::Gen<Step> genStep()
{
    return rc::gen::build<Step>(
        rc::gen::set(&Step::op, rc::gen::element(Op::Alloc, Op::Alloc, Op::Realloc, Op::Free, Op::Reserve, Op::Release)),
        rc::gen::set(&Step::size, rc::gen::oneOf(rc::gen::inRange<std::size_t>(0, 64),
                                                 rc::gen::inRange<std::size_t>(0, kCap / 2),
                                                 rc::gen::inRange<std::size_t>(kCap / 2, kCap + 2))),
        rc::gen::set(&Step::which, rc::gen::inRange<std::size_t>(0, 1000)));
}

RC_GTEST_PROP(ScriptBudgetMemory, CountedIsHeldAndNeverPastTheCap, ())
{
    check(*rc::gen::container<std::vector<Step>>(genStep()));
}

TEST(ScriptBudgetMemory, FixedSequences)
{
    // A block grown in place past the cap is refused and kept; a host copy takes the room an
    // engine block gave back; a release past what is counted leaves nothing counted.
    check({{Op::Alloc, kCap / 2, 0}, {Op::Realloc, kCap + 1, 0}, {Op::Reserve, kCap / 2, 0}, {Op::Free, 0, 0},
           {Op::Reserve, kCap / 2, 0}, {Op::Release, kCap * 2, 0}, {Op::Alloc, kCap, 0}});
}

} // namespace
