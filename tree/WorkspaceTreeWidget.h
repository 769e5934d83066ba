#pragma once

#include <QTreeWidget>

/// MINIMAL STAND-IN for the project item tree widget: a plain QTreeWidget with the signal the
/// main window connects. The full widget (drop handling) replaces this file.
class WorkspaceTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit WorkspaceTreeWidget(QWidget* parent = nullptr);
    ~WorkspaceTreeWidget() override;

signals:
    /// Emitted after rows were dropped inside the tree.
    void WorkspaceDropEvent();
};
