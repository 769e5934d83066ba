#include "core/gui/StatusBarController.h"

#include "core/gui/ReasonText.h"

#include "core/Clock.h"

#include <limits>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>

namespace {

/// Characters of a message the bar shows on its line, and in its tooltip: more than a screen holds.
constexpr int kShownLineChars = 1000;
constexpr int kShownTipChars = 20000;

/// text, cut after limit characters with an ellipsis.
QString cutForScreen(const QString& text, int limit)
{
    return text.size() > limit ? text.left(limit) + QChar(0x2026) : text;
}

} // namespace

std::shared_ptr<StatusBarController> StatusBarController::instance()
{
    // A function-local static is created once, thread-safely, on first use.
    static const std::shared_ptr<StatusBarController> service = [] {
        auto created = std::make_shared<StatusBarController>();
        // Its timer must run on the GUI thread, whichever thread asked first.
        if (QCoreApplication* app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        // The service outlives the application object; stop its timer while Qt still runs.
        qAddPostRoutine([] { StatusBarController::instance()->m_clearTimer.stop(); });
        return created;
    }();
    return service;
}

StatusBarController::StatusBarController()
    : m_clearTimer(this)
{
    m_clearTimer.setSingleShot(true);
    connect(&m_clearTimer, &QTimer::timeout, this, &StatusBarController::clearMsg);
}

StatusBarController::~StatusBarController()
{
    setClock(nullptr);
}

void StatusBarController::setClock(mx::ManualClock* clock)
{
    if (m_clock)
        m_clock->removeListener(m_clockListener);
    m_clock = clock;
    m_clockListener = -1;
    if (!m_clock)
        return;
    m_clearTimer.stop();
    m_clockListener = m_clock->addListener([this] {
        if (!m_message.isEmpty() && m_clock->nowMs() >= m_deadlineMs)
            clearMsg();
    });
}

void StatusBarController::init(QStatusBar* statusBar, QLabel* messageLabel, QLabel* secondLabel,
                               QProgressBar* progressBar)
{
    m_statusBar = statusBar;
    m_msgLabel = messageLabel;
    // A name in a message is never taken for markup.
    if (m_msgLabel)
        m_msgLabel->setTextFormat(Qt::PlainText);
    m_secondLabel = secondLabel;
    m_progressBar = progressBar;
}

bool StatusBarController::queuedFromWorker(std::function<void()> call)
{
    if (QThread::currentThread() == thread() || !QCoreApplication::instance())
        return false;
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    return true;
}

void StatusBarController::showMessage(std::string text, int ms)
{
    if (queuedFromWorker([this, text, ms] { showMessage(text, ms); }))
        return;
    m_message = mx::shownText(text);
    if (m_msgLabel) {
        // The bar has room for one line: the outcome. The lines after it (the details) and the
        // whole text are in the tooltip. Neither lays out more than a screen holds: a name of a
        // megabyte would keep the window from painting for seconds.
        m_msgLabel->setText(cutForScreen(m_message.section(QLatin1Char('\n'), 0, 0), kShownLineChars));
        m_msgLabel->setToolTip(cutForScreen(m_message, kShownTipChars));
    }
    m_clearTimer.stop();
    if (ms <= 0) {
        // Stays until the next message.
        m_deadlineMs = std::numeric_limits<std::int64_t>::max();
        return;
    }
    m_clearTimer.setInterval(ms);
    m_clearTimer.setSingleShot(true);
    if (m_clock)
        m_deadlineMs = m_clock->nowMs() + ms;
    else
        m_clearTimer.start();
}

void StatusBarController::clearMsg()
{
    if (queuedFromWorker([this] { clearMsg(); }))
        return;
    m_message.clear();
    if (m_msgLabel) {
        m_msgLabel->setText(QString());
        m_msgLabel->setToolTip(QString());
    }
}

void StatusBarController::addProgress(int step)
{
    if (queuedFromWorker([this, step] { addProgress(step); }))
        return;
    m_progress += step;
    if (m_progress > 100)
        m_progress = 100;
    m_shownProgress = m_progress;
    if (m_progressBar)
        m_progressBar->setValue(m_progress);
    // A finished job leaves the bar full and the next one counts from 0 without a reset call.
    if (m_progress == 100)
        m_progress = 0;
}

void StatusBarController::setProgress(int value)
{
    if (queuedFromWorker([this, value] { setProgress(value); }))
        return;
    m_progress = value;
    m_shownProgress = value;
    if (m_progressBar)
        m_progressBar->setValue(value);
}

void StatusBarController::showCancelButton(const QString& text, std::function<void()> onCancel)
{
    m_onCancel = std::move(onCancel);
    if (!m_statusBar)
        return;
    if (!m_cancelButton) {
        m_cancelButton = new QPushButton(m_statusBar);
        m_cancelButton->setObjectName(QStringLiteral("statusCancelButton"));
        m_cancelButton->setFocusPolicy(Qt::NoFocus);
        m_statusBar->addPermanentWidget(m_cancelButton);
        connect(m_cancelButton, &QPushButton::clicked, this, [this] {
            if (m_onCancel)
                m_onCancel();
        });
    }
    m_cancelButton->setText(text);
    m_cancelButton->setEnabled(true);
    m_cancelButton->show();
}

void StatusBarController::hideCancelButton()
{
    m_onCancel = nullptr;
    if (m_cancelButton)
        m_cancelButton->hide();
}

QPushButton* StatusBarController::cancelButton() const
{
    return m_cancelButton && !m_cancelButton->isHidden() ? m_cancelButton.data() : nullptr;
}
