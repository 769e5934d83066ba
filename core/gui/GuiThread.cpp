/*
 * Decides whether the caller is on the application's thread and runs or queues functions there
 * through the application object.
 */
#include "core/gui/GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace mx {

bool onGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object every thread counts as the GUI thread, so both run functions
    // call fn directly.
    return !app || QThread::currentThread() == app->thread();
}

void runOnGuiThread(const std::function<void()>& fn)
{
    if (onGuiThread()) {
        fn();
        return;
    }
    // Blocks until the queued fn has run; the application's thread must be processing events.
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

void postToGuiThread(std::function<void()> fn)
{
    if (onGuiThread()) {
        fn();
        return;
    }
    // Queued without waiting; fn is moved into the event.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

} // namespace mx
