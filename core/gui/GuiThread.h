#pragma once

#include <functional>

namespace mx {

/// True on the application's thread, and wherever no application object exists.
bool onGuiThread();

/// Runs fn on the application's thread and returns once it has run: at once when called there,
/// else queued to it while the calling thread waits. The application's thread must be processing
/// events meanwhile (a long job's loop does), or the caller waits for ever.
void runOnGuiThread(const std::function<void()>& fn);

/// Queues fn to run on the application's thread and returns without waiting (runs it at once when
/// called there). Queued calls run in the order they were queued, before anything the caller
/// queues to that thread later (a long job's end among them). fn must check that what it changes
/// still exists when it runs.
void postToGuiThread(std::function<void()> fn);

} // namespace mx
