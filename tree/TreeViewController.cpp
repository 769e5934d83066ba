#include "tree/TreeViewController.h"

#include <cstdio>

TreeViewController::TreeViewController(Ui_MxEditorClass* form)
    : m_form(form)
{
}

TreeViewController::~TreeViewController() = default;

bool TreeViewController::saveProject()
{
    std::printf("TreeViewController::onSaveProject\n");
    return true;
}

void TreeViewController::clearSelection()
{
}

void TreeViewController::onSaveProject()
{
    saveProject();
}

void TreeViewController::onSaveAsProject()
{
}
