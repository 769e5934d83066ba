#include "tree/WorkspaceTreeWidget.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>

#include "core/Log.h"

WorkspaceTreeWidget::WorkspaceTreeWidget(QWidget* parent)
    : QTreeWidget(parent)
{
}

WorkspaceTreeWidget::~WorkspaceTreeWidget() = default;

void WorkspaceTreeWidget::mousePressEvent(QMouseEvent* event)
{
    MX_LOG_INFO("wt:mousePressEvent");
    m_pressedItem = event->button() == Qt::LeftButton ? itemAt(event->pos()) : nullptr;
    QTreeWidget::mousePressEvent(event);
}

void WorkspaceTreeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    MX_LOG_INFO("wt:mouseReleaseEvent");
    setItemsExpandable(true);
    QTreeWidget::mouseReleaseEvent(event);
}

void WorkspaceTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    setItemsExpandable(false);
    expandAll();
    QTreeWidget::dragMoveEvent(event);
    MX_LOG_INFO("dragMoveEvent");
}

void WorkspaceTreeWidget::dropEvent(QDropEvent* event)
{
    MX_LOG_INFO("wt:dropEvent");
    // The rows are moved by the standard handling; the controller then tidies up the groups.
    QTreeWidget::dropEvent(event);
    setItemsExpandable(true);
    emit WorkspaceDropEvent();
}

bool WorkspaceTreeWidget::dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data,
                                       Qt::DropAction action)
{
    QTreeWidget::dropMimeData(parent, index, data, action);
    return true;
}
