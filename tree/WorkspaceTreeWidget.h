#pragma once

#include <functional>

#include <QList>
#include <QTreeWidget>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QMouseEvent;

/// The item tree of the main window: a tree that keeps every row expanded while rows are dragged
/// over it (collapsing is blocked until the mouse is released), moves dropped rows with the
/// standard behaviour and then reports the drop with WorkspaceDropEvent().
class WorkspaceTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit WorkspaceTreeWidget(QWidget* parent = nullptr);
    ~WorkspaceTreeWidget() override;

    /// Decides a drop of rows under parent (null: the top level) before index, and makes the
    /// move itself when it accepts. Without a handler drops move rows the standard way.
    using DropHandler = std::function<bool(const QList<QTreeWidgetItem*>& rows,
                                           QTreeWidgetItem* parent, int index)>;
    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }
    /// Where a drop at pos (viewport coordinates) would put rows: the new parent (null for the
    /// top level) and the index before which they would go.
    void dropTarget(const QPoint& pos, QTreeWidgetItem*& parent, int& index) const;

    /// The row under the last left-button press; null after a press of another button.
    QTreeWidgetItem* m_pressedItem = nullptr;

signals:
    /// Emitted after rows were dropped inside the tree.
    void WorkspaceDropEvent();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data,
                      Qt::DropAction action) override;

private:
    DropHandler m_dropHandler;
};
