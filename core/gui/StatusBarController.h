#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace mx {
class ManualClock;
}

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

/// The process-wide service behind the main window's status bar: timed messages and a progress
/// bar. The main window hands the widgets over once with init(); everyone else calls instance().
/// Every method is safe before init(): values are stored and nothing is shown.
class StatusBarController final : public QObject
{
    Q_OBJECT

public:
    /// Returns the one instance, created on first use (thread-safe). It lives in the application's
    /// thread. showMessage, clearMsg, addProgress and setProgress may be called from a worker
    /// (a pack running beside the window): they are queued to the GUI thread, in order; the
    /// getters are for the GUI thread.
    static std::shared_ptr<StatusBarController> instance();

    StatusBarController();
    ~StatusBarController() override;

    /// Stores the widgets (owned by the main window; the service never deletes them).
    void init(QStatusBar* statusBar, QLabel* messageLabel, QLabel* secondLabel,
              QProgressBar* progressBar);

    /// Shows text (UTF-8) for ms milliseconds (ms <= 0: until the next message); a later message
    /// replaces it and restarts the full interval. The bar shows the first line (the outcome);
    /// the lines after it are details, read in the tooltip with the whole text (each cut to what
    /// a screen holds; message() keeps it whole). Reasons carried in text are shown in the
    /// interface language (mx::shownText), as plain text.
    void showMessage(std::string text, int ms);
    /// Adds step to the progress, capped at 100, and shows it. On reaching 100 the stored value
    /// returns to 0 while the bar keeps showing 100.
    void addProgress(int step);
    /// Stores value as the progress and shows it, without any cap.
    void setProgress(int value);

    /// Shows a button labelled text at the bar's right end while a job that can stop early runs;
    /// onCancel runs on the GUI thread when the button is clicked. GUI thread only.
    void showCancelButton(const QString& text, std::function<void()> onCancel);
    /// Hides the button and forgets its action.
    void hideCancelButton();
    /// The button while it is shown, else null.
    QPushButton* cancelButton() const;

    /// The stored progress value.
    int progress() const { return m_progress; }
    /// The value last handed to the progress bar (kept even without widgets).
    int shownProgress() const { return m_shownProgress; }
    /// The message currently shown (empty once cleared).
    QString message() const { return m_message; }
    /// The timer that clears the message (single-shot).
    const QTimer& clearTimer() const { return m_clearTimer; }

    /// Takes time from clock (not owned; it must outlive the service or be replaced first) in
    /// place of the clear timer: a message is cleared when an advance of the clock reaches its
    /// deadline. nullptr goes back to the timer. Lets tests move time on without waiting.
    void setClock(mx::ManualClock* clock);

public slots:
    /// Empties the message label.
    void clearMsg();

private:
    /// Off the service's thread: queues call to it and returns true; else false (call directly).
    bool queuedFromWorker(std::function<void()> call);

    QTimer m_clearTimer;  // a child, so that it follows the service to the GUI thread
    int m_progress = 0;
    QPointer<QStatusBar> m_statusBar;
    QPointer<QLabel> m_msgLabel;
    QPointer<QLabel> m_secondLabel;
    QPointer<QProgressBar> m_progressBar;
    QPointer<QPushButton> m_cancelButton;
    std::function<void()> m_onCancel;
    QString m_message;
    int m_shownProgress = 0;
    mx::ManualClock* m_clock = nullptr;
    int m_clockListener = -1;
    std::int64_t m_deadlineMs = 0;  // on m_clock; meaningful while a message is shown
};
