#include "tree/LongTask.h"

#include <exception>
#include <thread>

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/Log.h"
#include "core/gui/StatusBarController.h"
#include "platform/os/Cancel.h"

namespace mx {

namespace {

/// How often the status bar follows the job.
constexpr int kShowIntervalMs = 100;
/// How long a progress message stays: long enough to stay between two updates.
constexpr int kLastMessageMs = 3000;

std::atomic<bool> g_running{false};
QPointer<QWidget> g_closeAfter;

void show(const TaskProgress& progress)
{
    auto bar = StatusBarController::instance();
    // The last one fades as every message does.
    bar->showMessage(progress.text(), kLastMessageMs);
    bar->setProgress(progress.percent());
}

/// While a job that can be cancelled runs, drops the user's input except what reaches the status
/// bar's Cancel button. Events for a window pass: it hands them on to its widgets, filtered again.
class InputGate : public QObject
{
public:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
            break;
        default:
            return false;
        }
        if (target->isWindowType())
            return false;
        return target != StatusBarController::instance()->cancelButton();
    }
};

} // namespace

void TaskProgress::set(const std::string& stage, int percent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stage = stage;
    m_percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
}

std::string TaskProgress::text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stage + " " + std::to_string(m_percent.load()) + "%";
}

void TaskProgress::complete()
{
    m_percent = 100;
}

bool longTaskRunning()
{
    return g_running.load();
}

bool runLongTask(const std::string& firstStage, const std::function<void(TaskProgress&)>& work,
                 std::string* error, bool* cancelled)
{
    bool expected = false;
    if (!g_running.compare_exchange_strong(expected, true))
        return false;
    // Without a first stage the job shows its own messages and progress.
    const bool reported = !firstStage.empty();
    TaskProgress progress;
    progress.set(firstStage, 0);
    if (reported)
        show(progress);
    QApplication::setOverrideCursor(Qt::BusyCursor);

    CancelFlag cancel;
    InputGate gate;
    if (cancelled) {
        *cancelled = false;
        StatusBarController::instance()->showCancelButton(
            QCoreApplication::translate("TreeViewController", "Cancel"), [&cancel]() {
                cancel.cancel();
                if (QPushButton* button = StatusBarController::instance()->cancelButton())
                    button->setEnabled(false);
            });
        qApp->installEventFilter(&gate);
    }

    QEventLoop loop;
    std::string failure;
    std::thread worker([&]() {
        try {
            CancelScope scope(&cancel);
            work(progress);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown failure";
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&progress]() { show(progress); });
    if (reported)
        ticker.start(kShowIntervalMs);
    loop.exec(cancelled ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    worker.join();
    ticker.stop();
    if (cancelled) {
        qApp->removeEventFilter(&gate);
        StatusBarController::instance()->hideCancelButton();
        *cancelled = cancel.cancelled();
    }

    // The bar ends full, its stored value back at 0 for the next job; it empties when the last
    // message fades, unless another job has taken it meanwhile.
    if (reported) {
        progress.complete();
        show(progress);
        auto bar = StatusBarController::instance();
        bar->setProgress(0);
        bar->addProgress(100);
        QTimer::singleShot(kLastMessageMs, qApp, []() {
            auto shown = StatusBarController::instance();
            if (!g_running && shown->shownProgress() == 100)
                shown->setProgress(0);
        });
    }
    QApplication::restoreOverrideCursor();
    g_running = false;
    if (!failure.empty()) {
        mxTrace("long job failed: %s\n", failure.c_str());
        if (error)
            *error = failure;
    }
    if (g_closeAfter) {
        QPointer<QWidget> window = g_closeAfter;
        g_closeAfter = nullptr;
        QTimer::singleShot(0, window, [window]() {
            if (window)
                window->close();
        });
    }
    return true;
}

void tellLongTaskRunning()
{
    mxTrace("refused: a long job is running\n");
    StatusBarController::instance()->showMessage(
        QCoreApplication::translate("TreeViewController", "Please wait: an import is running").toStdString(), 3000);
}

bool deferCloseDuringLongTask(QWidget* window)
{
    if (!g_running.load())
        return false;
    g_closeAfter = window;
    return true;
}

} // namespace mx
