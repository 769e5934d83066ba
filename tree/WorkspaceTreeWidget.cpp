#include "tree/WorkspaceTreeWidget.h"

WorkspaceTreeWidget::WorkspaceTreeWidget(QWidget* parent)
    : QTreeWidget(parent)
{
}

WorkspaceTreeWidget::~WorkspaceTreeWidget() = default;
