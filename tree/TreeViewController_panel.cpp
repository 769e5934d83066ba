// Slots of the tree controller that forward to the attribute panel, its dialogs and the preview.
#include "tree/TreeViewController.h"

#include <cstdio>

#include <QAction>
#include <QString>

#include "core/MainDataHolder.h"
#include "core/gui/Prompt.h"
#include "tree/ArFaceTool.h"
#include "tree/TriggerNextCtl.h"
#include "ui_MxEditor.h"
#include "views/mxtavowidget.h"

void TreeViewController::onItemUpdateAttr()
{
    attrUpdateUI();
}

void TreeViewController::onARTextureChanged()
{
    auto holder = MainDataHolder::getInstance();
    const QString start =
        QString::fromLocal8Bit((holder->m_projectsPath + "/" + holder->m_projectName + "/res/").c_str());
    const QString file = core::Prompt::instance().openFileName(
        nullptr, tr("Select Texture"), start, QStringLiteral("allfiles (*.png *.jpg *.tga)"));
    if (file.isEmpty())
        return;
    const std::string path = file.toLocal8Bit().toStdString();
    changeFace(path);
    m_attr.onItemChangeFace(path);
    m_attr.updateUI();
    setModified(true);
}

void TreeViewController::onTriggerNextBtn()
{
    // The dialog edits the item of the row the user selected in the tree.
    Item* item = itemOf(selectedRow());
    if (!item)
        return;
    TriggerNextCtl dialog;
    connect(&dialog, &TriggerNextCtl::itemModified, this, [this] { setModified(true); });
    dialog.setupData(item);
    dialog.exec();
    m_attr.updateUI();
}

void TreeViewController::changeResolution()
{
    std::printf("changeResolution\n");
    auto *action = qobject_cast<QAction *>(sender());
    int width = 0;
    int height = 0;
    if (!action || !m_form || !m_form->p_tavoView
        || !ArFaceTool::resolutionForText(action->text(), width, height))
        return;
    m_form->p_tavoView->changeResolution(width, height);
}

void TreeViewController::toggleLandmark()
{
    std::printf("toggleLandmark\n");
    if (m_form && m_form->p_tavoView)
        m_form->p_tavoView->m_showLandmarks = !m_form->p_tavoView->m_showLandmarks;
}

void TreeViewController::togglePreview()
{
    std::printf("togglePreview\n");
    if (m_form && m_form->p_tavoView)
        m_form->p_tavoView->m_showInset = !m_form->p_tavoView->m_showInset;
}
