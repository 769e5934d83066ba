/*
 * Provides the process's steady clock as a single function-local instance, and the manual clock's
 * time advance and listener list. advanceMs moves the stored time on, then calls each listener.
 */
#include "core/Clock.h"

#include <algorithm>
#include <chrono>

namespace mx {

namespace {

class SteadyClock final : public Clock
{
public:
    std::int64_t nowNs() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace

Clock::~Clock() = default;

const Clock& Clock::steady()
{
    // Built once, on the first call, with thread-safe initialisation; every caller gets the same
    // object.
    static const SteadyClock clock;
    return clock;
}

void ManualClock::advanceMs(std::int64_t ms)
{
    // Milliseconds to nanoseconds: advancing by 1 ms adds 1,000,000.
    m_now += ms * 1000000;
    // A listener may remove itself; walk a copy.
    const auto listeners = m_listeners;
    for (const auto& entry : listeners)
        entry.second();
}

int ManualClock::addListener(std::function<void()> listener)
{
    m_listeners.emplace_back(m_nextId, std::move(listener));
    return m_nextId++;
}

void ManualClock::removeListener(int id)
{
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [id](const auto& e) { return e.first == id; }),
                      m_listeners.end());
}

} // namespace mx
