#include "platform/os/StepGate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/os/Cancel.h"

namespace mx {

namespace {

struct Gate
{
    bool reached = false;
};

std::mutex g_mutex;
std::condition_variable g_changed;
/// The held gates by name.
std::map<std::string, Gate> g_held;
/// How many gates are held: work looks at this before taking the lock.
std::atomic<int> g_heldCount{0};

} // namespace

void passStepGate(const char* name)
{
    if (g_heldCount.load() == 0)
        return;
    std::unique_lock<std::mutex> lock(g_mutex);
    auto it = g_held.find(name);
    if (it == g_held.end())
        return;
    it->second.reached = true;
    // The cancel flag has no way to wake us: look at it between short waits.
    while (g_held.count(name) != 0 && !cancelRequested())
        g_changed.wait_for(lock, std::chrono::milliseconds(5));
}

StepGateHold::StepGateHold(std::string name)
    : m_name(std::move(name))
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_held.emplace(m_name, Gate()).second)
        ++g_heldCount;
}

StepGateHold::~StepGateHold() { release(); }

bool StepGateHold::reached() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_held.find(m_name);
    return it != g_held.end() && it->second.reached;
}

void StepGateHold::release()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_held.erase(m_name) != 0)
            --g_heldCount;
    }
    g_changed.notify_all();
}

} // namespace mx
