#pragma once

#include <chrono>

namespace mx {

/// The time limit of one script evaluation. A heap created with a pointer to one as its user data
/// stops executing (the engine throws a RangeError that no script can keep catching) once the
/// armed deadline has passed.
class ScriptDeadline
{
public:
    using Clock = std::chrono::steady_clock;

    /// Starts the limit: evaluation may run for `limit` from now.
    void arm(Clock::duration limit)
    {
        m_deadline = Clock::now() + limit;
        m_armed = true;
        m_expired = false;
    }
    /// Lifts the limit (between evaluations the heap is only set up, never left running).
    void disarm() { m_armed = false; }
    /// True when the engine was stopped by this limit since the last arm().
    bool expired() const { return m_expired; }

    /// Called by the engine every few thousand instructions.
    bool timeIsUp()
    {
        if (m_armed && Clock::now() >= m_deadline)
            m_expired = true;
        return m_expired && m_armed;
    }

private:
    Clock::time_point m_deadline{};
    bool m_armed = false;
    bool m_expired = false;
};

} // namespace mx
