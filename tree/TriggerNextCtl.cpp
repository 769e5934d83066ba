/*
 * Runs the dialog that edits one item's trigger-next names. setupData fills the left list through
 * candidateNames over the project's items, and the right list from the item's stored links. Add
 * and remove move names between the lists, and m_nextNames mirrors the right list. accepted writes
 * m_nextNames back, sorted and without duplicates because it is a std::set, and emits itemModified
 * only when the stored list differs. Until setupData is given an item, m_item stays null and Ok
 * ends the dialog as Rejected.
 */
#include "tree/TriggerNextCtl.h"

#include <cstdio>

#include <QIcon>
#include <QListWidget>

#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "tree/ProjectConsent.h"
#include "ui_TriggerNextCtl.h"

TriggerNextCtl::TriggerNextCtl() : QDialog(nullptr), m_ui(new Ui_TriggerNextDialog)
{
    m_ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/MxEditor/data/qt/icon.ico")));
    setWindowTitle(tr("Trigger Next"));
    mxTrace("TriggerNextCtl sutup\n");
    m_item = nullptr;
    connect(m_ui->p_btn_add, &QPushButton::clicked, this, &TriggerNextCtl::addBtnClick);
    connect(m_ui->p_btn_remove, &QPushButton::clicked, this, &TriggerNextCtl::removeBtnClick);
    // &TriggerNextCtl::accepted and &TriggerNextCtl::rejected name this class's slots, which hide
    // QDialog's signals of the same names.
    connect(m_ui->p_btn_ok, &QPushButton::clicked, this, &TriggerNextCtl::accepted);
    connect(m_ui->p_btn_cancel, &QPushButton::clicked, this, &TriggerNextCtl::rejected);
    // Both lists share one slot, which tells them apart by the entry's listWidget().
    connect(m_ui->p_lst_items, &QListWidget::itemClicked, this, &TriggerNextCtl::itemClicked);
    connect(m_ui->p_lst_triggernext, &QListWidget::itemClicked, this, &TriggerNextCtl::itemClicked);
    mxTrace("connectSlots\n");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
}

TriggerNextCtl::~TriggerNextCtl() { delete m_ui; }

std::vector<std::string> TriggerNextCtl::candidateNames(const Item* item, const std::vector<Item*>& items)
{
    std::vector<std::string> names;
    if (!item)
        return names;
    // For an anim item, every candidate except 2d and 3d items is kept, so other anim items stay.
    // For any other item, anim candidates are dropped, and so are 2d member/lastMember nodes and
    // 3d global/file nodes. Example: a 2d item with [anim A, 2d member B, 2d C] gives [C].
    const bool anim = item->getType() == ItemType_anim;
    for (const Item* cand : items) {
        if (!cand)
            continue;
        const int type = cand->getType();
        bool keep = true;
        if (anim) {
            keep = type != ItemType_2d && type != ItemType_3d;
        } else if (type == ItemType_anim) {
            keep = false;
        } else if (type == ItemType_2d) {
            // The cast relies on getType() matching the item's class.
            const int node = static_cast<const Item_2d*>(cand)->getNodeType();
            keep = node != Item2dNodeType_member && node != Item2dNodeType_lastMember;
        } else if (type == ItemType_3d) {
            const int node = static_cast<const Item_3d*>(cand)->getNodeType();
            keep = node != Item3dNodeType_global && node != Item3dNodeType_file;
        }
        if (keep)
            names.push_back(cand->getName());
    }
    return names;
}

void TriggerNextCtl::setupData(Item* p2d)
{
    m_item = p2d;
    if (!p2d)
        return;
    // A null item returns before this, so the previous lists stay filled while m_item becomes
    // null.
    m_candidateNames.clear();
    m_nextNames.clear();
    m_ui->p_lst_items->clear();
    m_ui->p_lst_triggernext->clear();
    mxTrace("items_lst sutup\n");
    for (const std::string& name : candidateNames(p2d, MainDataHolder::getInstance()->m_lst_items)) {
        m_ui->p_lst_items->addItem(QString::fromLocal8Bit(name.c_str()));
        m_candidateNames.insert(name);
    }
    mxTrace("trigger_items_lst sutup\n");
    // A link to an entry left out at open stays: the entry is still the project's, unread.
    const ProjectConsent& consent = ProjectConsent::instance();
    for (const std::string& name : p2d->m_triggerNextNodes) {
        // A name is shown only if it is offered or held by ProjectConsent, and it is shown once.
        // This keeps m_nextNames equal to the right list.
        if ((!m_candidateNames.count(name) && !consent.isHeldName(name)) || m_nextNames.count(name))
            continue;
        m_ui->p_lst_triggernext->addItem(QString::fromLocal8Bit(name.c_str()));
        m_nextNames.insert(name);
    }
}

void TriggerNextCtl::addBtnClick()
{
    for (QListWidgetItem* entry : m_ui->p_lst_items->selectedItems()) {
        // The local 8-bit round trip matches the keys that setupData made with fromLocal8Bit.
        // Names already linked are skipped, and the left list keeps its entries.
        const std::string name = entry->text().toLocal8Bit().toStdString();
        if (m_nextNames.count(name))
            continue;
        m_ui->p_lst_triggernext->addItem(entry->text());
        m_nextNames.insert(name);
    }
}

void TriggerNextCtl::removeBtnClick()
{
    const QList<QListWidgetItem*> selected = m_ui->p_lst_triggernext->selectedItems();
    for (QListWidgetItem* entry : selected) {
        m_nextNames.erase(entry->text().toLocal8Bit().toStdString());
        // takeItem hands the entry to the caller, so it is deleted here.
        delete m_ui->p_lst_triggernext->takeItem(m_ui->p_lst_triggernext->row(entry));
    }
    m_ui->p_lst_triggernext->update();
}

void TriggerNextCtl::itemClicked(QListWidgetItem* entry)
{
    if (!entry)
        return;
    // Focus moves to the button that acts on the clicked list.
    if (entry->listWidget() == m_ui->p_lst_items)
        m_ui->p_btn_add->setFocus(Qt::OtherFocusReason);
    else if (entry->listWidget() == m_ui->p_lst_triggernext)
        m_ui->p_btn_remove->setFocus(Qt::OtherFocusReason);
}

void TriggerNextCtl::accepted()
{
    mxTrace("accepted\n");
    if (m_item) {
        std::vector<std::string> names(m_nextNames.begin(), m_nextNames.end());
        // The set's order is compared with the stored order. A stored [b, a] becomes [a, b] and
        // counts as changed although the names are the same.
        const bool changed = names != m_item->m_triggerNextNodes;
        m_item->m_triggerNextNodes = std::move(names);
        // The dialog's result is set before itemModified handlers run.
        done(QDialog::Accepted);
        if (changed)
            emit itemModified();
        return;
    }
    // With no item, Ok acts like Cancel.
    done(QDialog::Rejected);
}

void TriggerNextCtl::rejected() { done(QDialog::Rejected); }
