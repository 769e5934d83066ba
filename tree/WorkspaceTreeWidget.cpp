/*
 * A project tree that keeps rows expanded while dragging and can hand drops to a handler.
 * dragMoveEvent blocks collapsing and expands every row; mouseReleaseEvent and dropEvent lift the
 * block. dropEvent asks m_dropHandler with the place found by dropTarget, or falls back to
 * QTreeWidget's own move. WorkspaceDropEvent follows the fallback move and each accepted handler
 * drop.
 */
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
    // A press of another button clears the row.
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
    // This runs at every move, so rows that come into view during the drag open too.
    expandAll();
    QTreeWidget::dragMoveEvent(event);
    MX_LOG_INFO("dragMoveEvent");
}

void WorkspaceTreeWidget::dropTarget(const QPoint& pos, QTreeWidgetItem*& parent, int& index) const
{
    QTreeWidgetItem* row = itemAt(pos);
    parent = nullptr;
    // A drop on empty space appends at the top level.
    index = topLevelItemCount();
    if (!row)
        return;
    const QRect rect = visualItemRect(row);
    // The row height divided by 5.5, kept between 2 and 12 pixels. Example: a 22-pixel row gives
    // 4, so its top 4 pixels insert before it, its bottom 4 after it, and the middle makes the
    // rows its last children.
    const int margin = qBound(2, qRound(qreal(rect.height()) / 5.5), 12);
    QTreeWidgetItem* up = row->parent();
    const int at = up ? up->indexOfChild(row) : indexOfTopLevelItem(row);
    if (pos.y() - rect.top() < margin) {
        parent = up;
        index = at;
    } else if (rect.bottom() - pos.y() < margin) {
        parent = up;
        index = at + 1;
    } else {
        parent = row;
        index = row->childCount();
    }
}

void WorkspaceTreeWidget::dropEvent(QDropEvent* event)
{
    MX_LOG_INFO("wt:dropEvent");
    setItemsExpandable(true);
    if (m_dropHandler) {
        // Only rows of this tree are moved, and only where the handler allows it.
        QTreeWidgetItem* parent = nullptr;
        int index = 0;
        dropTarget(event->pos(), parent, index);
        // The handler gets the selected rows, not the dragged data; drops from other sources are
        // refused.
        if (event->source() != this || !m_dropHandler(selectedItems(), parent, index)) {
            event->ignore();
            return;
        }
        // The rows have been moved: the drag source must not remove them afterwards.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        emit WorkspaceDropEvent();
        return;
    }
    QTreeWidget::dropEvent(event);
    emit WorkspaceDropEvent();
}

bool WorkspaceTreeWidget::dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data,
                                       Qt::DropAction action)
{
    QTreeWidget::dropMimeData(parent, index, data, action);
    // The base result is dropped, and the drop is always reported as handled.
    return true;
}
