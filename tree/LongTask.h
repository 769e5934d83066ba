#pragma once

// Long jobs (reading and converting a large file, packing a bundle) run on a worker thread while
// the window goes on painting, running its timers and showing the job's stage and progress in the
// status bar. Mouse and keyboard input waits until the job has ended; a second long job is refused
// meanwhile, and closing the window is put off until the job has ended.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class QWidget;

namespace mx {

/// What a running job reports: written by the worker, shown by the GUI thread.
class TaskProgress
{
public:
    /// The current stage (a short UTF-8 text) and how far the whole job is, 0..100.
    void set(const std::string& stage, int percent);
    /// Marks the job as done (100%), keeping the stage.
    void complete();
    /// The status-bar text: "<stage> <percent>%".
    std::string text() const;
    int percent() const { return m_percent.load(); }

private:
    mutable std::mutex m_mutex;
    std::string m_stage;
    std::atomic<int> m_percent{0};
};

/// True while a long job runs.
bool longTaskRunning();

/// Runs work on a worker thread and returns once it has ended, showing its progress in the status
/// bar and processing the GUI thread's events except user input meanwhile. Returns false, without
/// running work, when another long job runs. An exception leaving work ends the job; its text goes
/// to error (which is left alone otherwise). Call on the GUI thread; work must not touch widgets
/// and changes the project's items only through mx::runOnGuiThread. With an empty firstStage the
/// status bar is left to work (its calls reach the GUI thread queued) and TaskProgress shows
/// nothing.
/// With cancelled given, the user can stop the job: a Cancel button shows in the status bar (the
/// only control that takes a click meanwhile; other input is dropped), and work runs under a
/// CancelScope (platform/os/Cancel.h) so that what it calls can look at mx::cancelRequested() and
/// give up. *cancelled tells whether the user clicked it; work must then leave nothing behind.
bool runLongTask(const std::string& firstStage, const std::function<void(TaskProgress&)>& work,
                 std::string* error = nullptr, bool* cancelled = nullptr);

/// Tells the user in the status bar that a long job runs and nothing else can start now.
void tellLongTaskRunning();

/// Called by a window whose close arrives during a long job: the close is put off and the window
/// is closed again once the job has ended. False when no job runs (close as usual).
bool deferCloseDuringLongTask(QWidget* window);

} // namespace mx
