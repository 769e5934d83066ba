#pragma once

#include <set>
#include <string>
#include <vector>

#include <QDialog>

class Item;
class QListWidgetItem;
class Ui_TriggerNextDialog;

/// The modal "Trigger Next" dialog: lists the project's items that the edited item may trigger
/// and the names it triggers now, and lets the user move names between the two. "Ok" replaces the
/// item's trigger-next list (sorted, without duplicates) and ends the dialog with Accepted;
/// "Cancel" and the close box leave the item as it was (Rejected).
class TriggerNextCtl : public QDialog
{
    Q_OBJECT

public:
    TriggerNextCtl();
    ~TriggerNextCtl() override;

    /// The names of items, in list order, that item may trigger next (the item itself included).
    static std::vector<std::string> candidateNames(const Item* item, const std::vector<Item*>& items);

    Item* item() const { return m_item; }
    const std::set<std::string>& candidateNameSet() const { return m_candidateNames; }
    const std::set<std::string>& nextNameSet() const { return m_nextNames; }
    Ui_TriggerNextDialog* form() const { return m_ui; }

signals:
    /// Emitted by "Ok" when the item's trigger-next list changed.
    void itemModified();

public slots:
    void setupData(Item* p2d);
    void addBtnClick();
    void removeBtnClick();
    void itemClicked(QListWidgetItem* entry);
    void accepted();
    void rejected();

private:
    Item* m_item = nullptr;
    Ui_TriggerNextDialog* m_ui = nullptr;
    std::set<std::string> m_candidateNames;
    std::set<std::string> m_nextNames;
};
