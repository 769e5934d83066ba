/*
 * Keeps the user's messages in one process-wide queue under a mutex: notice prints each one and
 * appends it, dropping the oldest past 32, while takeNotice, oldestNoticeSize and clearNotices
 * read or empty it from the front.
 */
#include "platform/tavo/Notice.h"
#include "platform/os/Reason.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace tavo {

namespace {

constexpr std::size_t kMaxWaiting = 32;

struct Notices
{
    std::mutex mutex;
    std::deque<std::string> waiting;
};

Notices& notices()
{
    // Made on first use, so a call from another file's static setup still finds it.
    static Notices n;
    return n;
}

} // namespace

void notice(const std::string& text)
{
    // Printed before the lock is taken; the console gets the plain form, the queue keeps the text
    // as given.
    std::printf("tavo: %s\n", mx::plainText(text).c_str());
    std::fflush(stdout);
    Notices& n = notices();
    std::lock_guard<std::mutex> lock(n.mutex);
    n.waiting.push_back(text);
    while (n.waiting.size() > kMaxWaiting)
        n.waiting.pop_front();
}

bool takeNotice(std::string& text)
{
    Notices& n = notices();
    std::lock_guard<std::mutex> lock(n.mutex);
    if (n.waiting.empty())
        return false;
    text = std::move(n.waiting.front());
    n.waiting.pop_front();
    return true;
}

bool oldestNoticeSize(std::size_t& size)
{
    Notices& n = notices();
    std::lock_guard<std::mutex> lock(n.mutex);
    if (n.waiting.empty())
        return false;
    size = n.waiting.front().size();
    return true;
}

void clearNotices()
{
    Notices& n = notices();
    std::lock_guard<std::mutex> lock(n.mutex);
    n.waiting.clear();
}

} // namespace tavo
