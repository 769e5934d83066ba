#pragma once

// Stopping long work early: the window sets a flag, the worker thread reading a file looks at it
// between steps and gives up, leaving nothing half made.

#include <atomic>

namespace mx {

/// A request to stop, made on one thread and seen on another.
class CancelFlag
{
public:
    void cancel() { m_cancelled.store(true); }
    bool cancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};

/// While a scope lives, cancelRequested() on its thread answers from its flag (scopes nest; the
/// innermost one counts).
class CancelScope
{
public:
    explicit CancelScope(const CancelFlag* flag)
        : m_outer(current())
    {
        current() = flag;
    }
    ~CancelScope() { current() = m_outer; }
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

    static const CancelFlag*& current()
    {
        static thread_local const CancelFlag* flag = nullptr;
        return flag;
    }

private:
    const CancelFlag* m_outer;
};

/// True when the work running on this thread has been asked to stop.
inline bool cancelRequested()
{
    const CancelFlag* flag = CancelScope::current();
    return flag && flag->cancelled();
}

} // namespace mx
