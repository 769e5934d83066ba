#pragma once

// The script budgets' clock driven by the work the scripts do instead of by time, so that a test
// of the budgets sees the same stops on any machine under any load.
#include "platform/script/ScriptBudget.h"
#include "platform/tavo/tavo.h"

#include <atomic>
#include <chrono>

namespace mxtest {

/// While it lives, the clock the preview's script budgets read (and the bundle scripts' Date with
/// it) stands still except that each reading moves it on by one step. The engine reads it after a
/// fixed amount of work (a number of instructions, native calls, property accesses, tokens
/// compiled, bytes compared or made), the host at each of its calls and around each evaluation:
/// a script's time is then the work it did, and a script that waits for Date.now() to move on
/// waits for a number of readings.
class ScriptWorkClock
{
public:
    explicit ScriptWorkClock(std::chrono::microseconds step = std::chrono::milliseconds(1))
    {
        s_step = std::chrono::nanoseconds(step).count();
        s_readings = 0;
        mxTestDriveScriptClock(&read);
    }
    ~ScriptWorkClock()
    {
        mxTestDriveScriptClock(nullptr);
        if (m_undo)
            m_undo(nullptr);
    }
    ScriptWorkClock(const ScriptWorkClock&) = delete;
    ScriptWorkClock& operator=(const ScriptWorkClock&) = delete;

    /// Drives the budgets of the script heaps this program holds itself too (the script
    /// console's), for the clock's life.
    void driveConsole()
    {
        mx::ScriptBudget::driveClock(&readHere);
        m_undo = &mx::ScriptBudget::driveClock;
    }

    /// Readings so far (the time on the clock is this many steps).
    static long long readings() { return s_readings; }

private:
    static long long read() { return ++s_readings * s_step; }
    static mx::ScriptBudget::Clock::time_point readHere()
    {
        return mx::ScriptBudget::Clock::time_point(std::chrono::nanoseconds(read()));
    }

    void (*m_undo)(mx::ScriptBudget::ClockFunction) = nullptr;
    static inline std::atomic<long long> s_readings{0};
    static inline std::atomic<long long> s_step{1000000};
};

} // namespace mxtest
