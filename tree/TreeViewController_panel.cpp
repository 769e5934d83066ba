// Slots of the tree controller that forward to the attribute panel, its dialogs and the preview.
#include "tree/TreeViewController.h"

#include <cstdio>

#include <QAction>
#include <QString>

#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ProjectReads.h"
#include "core/gui/Prompt.h"
#include "tree/ArFaceTool.h"
#include "tree/TriggerNextCtl.h"
#include "views/mxtavowidget.h"

// The panel reads the attributes of the item it shows again; nothing else changes here.
void TreeViewController::onItemUpdateAttr()
{
    attrUpdateUI();
}

void TreeViewController::onARTextureChanged()
{
    // The dialog opens in the open project's res folder, built from the root path and project name
    // in MainDataHolder. A cancelled dialog gives an empty name, and nothing changes.
    auto holder = MainDataHolder::getInstance();
    const QString start =
        QString::fromLocal8Bit((holder->m_projectsPath + "/" + holder->m_projectName + "/res/").c_str());
    const QString file = Prompt::instance().openFileName(
        nullptr, tr("Select Texture"), start, QStringLiteral("allfiles (*.png *.jpg *.tga)"));
    if (file.isEmpty())
        return;
    const std::string path = file.toLocal8Bit().toStdString();
    // While a project is being read (m_reading), no consent is recorded for the chosen file.
    // Otherwise the user's own pick counts as agreed to.
    if (!m_reading)
        ProjectConsent::instance().agreeToChosenFile(path);
    // The face changes first, then the panel's item record and its widgets, and only then is the
    // project marked modified.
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
    // The project becomes modified only when the dialog reports an edit. Closing it without a
    // change leaves the flag as it was.
    connect(&dialog, &TriggerNextCtl::itemModified, this, [this] { setModified(true); });
    dialog.setupData(item);
    dialog.exec();
    // The dialog is modal, so this refresh runs after it closes and shows whatever it changed.
    m_attr.updateUI();
}

void TreeViewController::changeResolution()
{
    mxTrace("changeResolution\n");
    // The resolution comes from the text of the QAction that sent the signal. A call that is not
    // from an action, a missing view, or a text ArFaceTool does not recognise leaves the view
    // unchanged.
    auto *action = qobject_cast<QAction *>(sender());
    int width = 0;
    int height = 0;
    if (!action || !ui() || !ui()->p_tavoView
        || !ArFaceTool::resolutionForText(action->text(), width, height))
        return;
    ui()->p_tavoView->changeResolution(width, height);
}

void TreeViewController::toggleLandmark()
{
    mxTrace("toggleLandmark\n");
    // Each call flips the flag, so two calls restore it; without a view nothing happens.
    if (ui() && ui()->p_tavoView)
        ui()->p_tavoView->m_showLandmarks = !ui()->p_tavoView->m_showLandmarks;
}

void TreeViewController::togglePreview()
{
    mxTrace("togglePreview\n");
    // Same flip as the landmarks flag, for the inset preview.
    if (ui() && ui()->p_tavoView)
        ui()->p_tavoView->m_showInset = !ui()->p_tavoView->m_showInset;
}
