#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mx {

/// A source of monotonic time. Code that measures or waits reads time through a Clock, so that
/// tests can hand it a ManualClock and move time on without sleeping.
class Clock
{
public:
    virtual ~Clock();
    /// Nanoseconds since an arbitrary, fixed start.
    virtual std::int64_t nowNs() const = 0;
    std::int64_t nowMs() const { return nowNs() / 1000000; }

    /// The process's steady clock.
    static const Clock& steady();
};

/// A clock that stands still until advanced. Listeners are told after every advance, so that
/// timed work driven by this clock (a message that clears itself) can run at once.
class ManualClock final : public Clock
{
public:
    std::int64_t nowNs() const override { return m_now; }
    /// Moves time on by ms milliseconds, then calls every listener in the order they came.
    void advanceMs(std::int64_t ms);
    /// Adds a listener called after each advance; returns its id for removeListener().
    int addListener(std::function<void()> listener);
    void removeListener(int id);

private:
    std::int64_t m_now = 0;
    int m_nextId = 0;
    std::vector<std::pair<int, std::function<void()>>> m_listeners;
};

} // namespace mx
