#pragma once

#include <chrono>
#include <cstddef>

namespace mx {

/// What one script heap may use: time for the evaluation running now, and memory for the heap
/// together with the copies the host makes of the script's values. A heap created with a pointer
/// to one as its user data (and its allocator functions) is held to both:
///  - time: the engine asks between instructions, at every native call, at every property access,
///    in the loops of its built-ins (regular expressions, string searches), for every token its
///    compilers read (the script's and the regular expressions', classes by their ranges), for
///    string comparisons, long strings it makes and walks to a character of a non-ASCII string by
///    their length, whether the armed deadline has passed; once it has, everything the script
///    does next throws a RangeError, so no script can keep catching it, until the deadline is
///    disarmed;
///  - memory: an engine allocation that would take the heap and the host's copies past the cap
///    is refused (the engine throws an out-of-memory error), and so is a host copy (reserve()).
class ScriptBudget
{
public:
    using Clock = std::chrono::steady_clock;

    explicit ScriptBudget(std::size_t memoryBytes = std::size_t(32) << 20) : m_memoryLimit(memoryBytes) {}
    virtual ~ScriptBudget() = default;
    ScriptBudget(const ScriptBudget&) = delete;
    ScriptBudget& operator=(const ScriptBudget&) = delete;

    // ---- the clock ------------------------------------------------------------------------------

    /// A clock in place of the steady clock, for tests: a function giving the time now.
    using ClockFunction = Clock::time_point (*)();
    /// Makes every budget read `now` (null: the steady clock again), and the scripts' Date too
    /// (Date.now() moves on as `now` does), so that a test can set out its scripts' time and
    /// their limits in the same units, whatever the machine's load.
    static void driveClock(ClockFunction now);
    /// The time on the budgets' clock.
    static Clock::time_point now();

    /// Starts the limit: evaluation may run for `limit` from now.
    void arm(Clock::duration limit) { armUntil(now() + limit); }
    /// Starts the limit: evaluation may run until `deadline` (already passed: the first check
    /// stops it).
    void armUntil(Clock::time_point deadline)
    {
        m_deadline = deadline;
        m_armed = true;
        m_expired = false;
        m_units = 0;
    }
    /// Lifts the limit (between evaluations the heap is only set up, never left running).
    void disarm() { m_armed = false; }
    bool armed() const { return m_armed; }
    /// True when the engine was stopped by this limit since the last arm().
    bool expired() const { return m_expired; }

    /// Reads the clock: true (for good, until disarmed) once the armed deadline has passed.
    bool timeIsUp()
    {
        if (m_armed && !m_expired && now() >= m_deadline) {
            m_expired = true;
            if (m_first == Limit::None)
                m_first = Limit::Time;
        }
        return m_expired && m_armed;
    }
    /// Counts units of work (a property access is a few, a native call many); the clock is read
    /// once for every kUnitsPerCheck of them (a reading costs little beside that much work, and
    /// a clock that moves with its readings then moves with the work). True when the time is up.
    bool spend(unsigned units)
    {
        if (!m_armed)
            return false;
        if (m_expired)
            return true;
        m_units += units;
        while (m_units >= kUnitsPerCheck) {
            m_units -= kUnitsPerCheck;
            if (timeIsUp())
                return true;
        }
        return false;
    }
    /// Units of work between two readings of the clock (a few microseconds of work).
    static constexpr unsigned kUnitsPerCheck = 1024;

    // ---- memory --------------------------------------------------------------------------------

    std::size_t memoryLimit() const { return m_memoryLimit; }
    /// Bytes the engine holds now.
    std::size_t engineBytes() const { return m_engine; }
    /// Bytes of the host's copies counted now.
    std::size_t hostBytes() const { return m_host; }
    /// True when an allocation or a host copy was refused since the last clearRefused().
    bool refused() const { return m_refused; }
    /// True when a host copy was refused since the last clearRefused().
    bool hostRefused() const { return m_hostRefused; }
    /// Forgets the refusals and which limit was reached first.
    void clearRefused()
    {
        m_refused = m_hostRefused = false;
        m_first = Limit::None;
    }

    /// The limit reached first since the last clearRefused() (a script stopped by its time may
    /// then be refused memory for its error, and one refused memory may then run out of time).
    enum class Limit { None, Time, Memory };
    Limit firstReached() const { return m_first; }

    /// Counts a copy of `bytes` the host makes of the script's values; false (refused, nothing
    /// counted) when it does not fit under the cap.
    bool reserve(std::size_t bytes)
    {
        if (bytes > m_memoryLimit - used()) {
            m_hostRefused = true;
            refuse();
            return false;
        }
        m_host += bytes;
        return true;
    }
    /// Gives back what reserve() counted.
    void release(std::size_t bytes) { m_host -= bytes < m_host ? bytes : m_host; }

    /// The engine's allocator functions (duk_alloc_function and friends); their user data is the
    /// ScriptBudget.
    static void* alloc(void* udata, std::size_t size);
    static void* realloc(void* udata, void* ptr, std::size_t size);
    static void free(void* udata, void* ptr);

private:
    std::size_t used() const { return m_engine + m_host; }
    void refuse()
    {
        m_refused = true;
        if (m_first == Limit::None)
            m_first = Limit::Memory;
    }

    Clock::time_point m_deadline{};
    bool m_armed = false;
    bool m_expired = false;
    std::size_t m_units = 0;

    std::size_t m_memoryLimit;
    std::size_t m_engine = 0;
    std::size_t m_host = 0;
    bool m_refused = false;
    bool m_hostRefused = false;
    Limit m_first = Limit::None;
};

} // namespace mx
