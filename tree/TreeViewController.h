#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <rapidjson/document.h>

#include "tree/ArFaceTool.h"
#include "tree/AttrController.h"
#include "tree/ParamBoard.h"
#include "tree/ProjectConsent.h"
#include "tree/ProjectCopies.h"
#include "tree/ProjectFile.h"
#include "tree/TreeWidgets.h"
#include "views/TavoViewController.h"

namespace cv {
class Mat;
}

namespace mxproj {
struct Entry2d;
struct Entry3d;
struct Project;
}

class FBXLoader;
class ImageBuffer;
class Item;
class Item_3d;
class MainDataHolder;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;
class SceneContorller;

/// One queued animation export: the loaded FBX scene and the animation item it fills.
struct AnimPair
{
    std::shared_ptr<FBXLoader> loader;
    Item* item = nullptr;
};

/// Top-level rows of the item tree, identified by position.
enum TreeGroup : int
{
    TreeGroup_2D = 0,
    TreeGroup_AR = 1,
    TreeGroup_3D = 2,
    TreeGroup_Anim = 3,
    TreeGroup_Sarvik = 4,
};

/// Controller of the open project's item tree (p_tree_scene): the link between tree rows and the
/// project's items, unique item names, tree editing, the project file and the template cache.
/// The window's form may not be set up when the controller is constructed; widgets are reached
/// only when an operation runs.
class TreeViewController : public QObject
{
    Q_OBJECT

public:
    /// readWidgets gives the window's widgets (called when they are first needed and until the
    /// central widget exists; empty: no window); attr: the attribute panel's widgets.
    TreeViewController(std::function<TreeWidgets()> readWidgets, AttrWidgetsRef attr);
    /// Takes the widgets from the main window's generated form (not owned).
    template <class Form>
    explicit TreeViewController(Form* form)
        : TreeViewController(form ? std::function<TreeWidgets()>([form] { return TreeWidgets::fromForm(*form); })
                                  : std::function<TreeWidgets()>(),
                             AttrWidgetsRef(static_cast<const Form*>(form)))
    {
    }
    ~TreeViewController() override;

    // --- state ---------------------------------------------------------------------------------
    /// True when the project has been changed since construction or since a project was read.
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    /// Marks the project as changed (every edit of an item calls it).
    void markModified() { m_modified = true; }

    const std::set<std::string>& usedNames() const { return m_usedNames; }
    /// The row-to-item map. An entry's item may be absent (null): a row entered into the map
    /// before it had an item (see enterRow). Every reader checks.
    const std::map<QTreeWidgetItem*, Item*>& itemMap() const { return m_itemMap; }
    const std::string& projectName() const { return m_projectName; }
    const std::vector<AnimPair*>& animQueue() const { return m_animQueue; }
    TavoViewController& tavoController() { return m_tavo; }
    AttrController& attrController() { return m_attr; }
    SceneContorller& sceneController();
    /// The item of a row; null for group rows, "+" rows, rows not in the tree's map and
    /// entries whose item is absent.
    Item* itemOf(QTreeWidgetItem* row) const;
    /// Enters an item row that is missing from the map: with the project's item of the row's
    /// name that no other row holds, or, when there is none, with its item absent. Group and
    /// "+" rows are never entered. Returns the row's item (null when absent).
    Item* enterRow(QTreeWidgetItem* row);
    /// The top-level row at a TreeGroup index (null when the form has fewer rows).
    QTreeWidgetItem* groupRow(int group) const;
    /// Texts of the warnings of the last project read (entries that could not be restored).
    const QStringList& openWarnings() const { return m_openWarnings; }
    /// The project's copies that the last save refreshed from their changed originals (res/...).
    const QStringList& refreshedCopies() const { return m_refreshedCopies; }
    /// Files outside the open project's folder that its file names and the user did not let the
    /// editor read when it was opened: their entries are kept as they were read, unread.
    QStringList heldFiles() const;

    // --- project -------------------------------------------------------------------------------
    /// Writes the current project file (through a temporary file; the previous file is kept as
    /// <name>.mxproj.bak). False when it could not be written.
    bool saveProject();
    /// Reads a project file into the tree. False (with a message) when the file cannot be read,
    /// does not parse or is not a project of that name; nothing is changed then.
    bool openProject(const std::string& path);
    /// Empties the tree, the scene, the preview's items and the caches of the open project.
    void clearCurrentProject();
    /// Shows the selected row's item in the attribute panel and selects its mesh.
    void showSelectedItem();
    /// Links the items of every 2D group into a ring (group -> first -> ... -> last -> group).
    void reCalRelationship();
    /// Gives the AR meshes increasing depths in row order.
    void reOrderArMeshes();
    /// Puts the items in the data holder's list in the order of their rows (a row moved up or
    /// down or dropped elsewhere): packs and the edit views stack items of one depth by it.
    void listItemsInRowOrder();

    // --- tree ----------------------------------------------------------------------------------
    QTreeWidgetItem* findItemByName(const std::string& name);
    void selectItemByName(const std::string& name);
    /// A name not in use yet, made from base (base, or base_<n> with a run-wide counter); the
    /// result is recorded as used.
    std::string makeUniqueName(const std::string& base);
    /// Rebuilds the "+" rows of the groups the project type offers.
    void setupTreeGroups();
    /// Says "Forbidden" on the group rows the open project's type does not offer, in the
    /// interface language, and nothing on the others.
    void retranslateGroups();
    /// The Avix component menu (see the add); the placeholder action when no menu is needed.
    QAction* showAvixCreateMenu();
    /// Clears the selection of the tree and of the edit views.
    void clearSelection();
    /// Moves rows under parent (null: the top level) before index when the tree's rules allow
    /// it (2D items within the 2D group and its groups); false, with nothing changed, otherwise.
    /// Node types follow the new places and groups left empty go.
    bool dropRows(const QList<QTreeWidgetItem*>& rows, QTreeWidgetItem* parent, int index);

    /// Checks a frame-sequence file's base name "<name>_<5 digits>": 0 valid, 1 no "_", 2 the
    /// part after the last "_" is not five characters, 3 they are not all decimal digits.
    static int checkFrameName(const std::string& baseName);
    /// The Sarvik region of interest of an image of cols x rows: the scaled size (at least
    /// 380 x 670, so the crop stays inside) and the crop's left edge.
    static void sarvikRoi(int cols, int rows, int& scaledCols, int& scaledRows, int& cropX);
    /// The 380 x 670 region of interest of a top-first picture, as sarvikRoi places it, made
    /// without the scaled picture in memory.
    static cv::Mat sarvikCrop(const cv::Mat& source);
    /// Applies an image file to the selected item by its kind (what onTextureChanged does after
    /// the dialog). sender: the name of the button that asked (weight map, "_<param>").
    void applyTextureFile(const std::string& file, const QString& senderName);

    // --- mesh and animation import (TreeViewController_import.cpp) -----------------------------
    /// The lower-case copy of text (character by character).
    static std::string toLowerCopy(const std::string& text);
    /// Fills the project bone-name list from the Avix template's boneMap.json of the body type.
    static void loadAvixBoneMap();
    /// Thread bodies of the animation export: one pair, or a list of pairs in order. Each lowers
    /// the running-export count (raised by its launcher) as its last action.
    static void exportAnimPairThread(AnimPair pair);
    static void exportAnimQueueThread(std::vector<AnimPair> pairs);

signals:
    /// Emitted after a live repack, so that the preview reloads the bundle.
    void synBundle();

public slots:
    void onTreeViewAction(QTreeWidgetItem* it, int c);
    QTreeWidgetItem* onTreeViewAddItem(int index = -1);
    void onTreeViewDeleteItem(bool isgroup = false, bool isclear = false);
    void onTreeViewMoveUpItem();
    void onTreeViewMoveDownItem();
    void onTreeViewInsertGroupItem();
    void onItemUpdateName(std::string pnewname = std::string());
    void onReflesh();
    void onNotifySelection();
    void onTextureChanged();
    void onOpenProject(std::string path = std::string());
    void recursiveSave2DItem(rapidjson::Value& item2ds,
                             rapidjson::Document::AllocatorType& allocator, QTreeWidgetItem* it);
    void onSaveProject();
    void onSaveTemplateCache();
    void onSaveAsProject();
    void onNewProject();
    /// Makes Projects/<name> the open project. carryConsent: a Save As, whose project keeps what
    /// the user agreed to and refused for the one it came from.
    bool createProject(std::string name, bool carryConsent = false);
    /// True when Projects/<name> is taken: a file or folder of that name exists there. The
    /// default project's folder, which the main window makes for itself, is free for a project
    /// named "default" while it holds no project file.
    static bool projectFolderTaken(const std::string& name);
    void OnCustomContextMenu(QPoint p);
    void OnWorkspaceDropEvent();
    void on3dMeshChanged(std::string path = std::string());
    void onAvixCreateHairItem();
    void onAvixCreateGlassesItem();
    void onAvixCreateClothesItem();
    void onAvixCreateBodyItem();
    void onAvixCreateAnimItem();
    void onAnimationChanged(std::string path = std::string());
    void pushAnimation2Queue(std::string path = std::string());
    void exportAnimFrames();
    void OrientationChange();
    /// AR face image of the selected AR item (the mask tool), and the high-resolution head's
    /// texture; the animation item's head node name.
    void changeFace(std::string sspath);
    void changeHighResTexture(std::string sspath);
    void onAnimUpdateHead(std::string pnewname = std::string());
    /// Makes the "Global Params" row with the template's global records and rebuilds the
    /// parameter board; the single Sarvik row of a Sarvik project.
    void setup3dParam();
    void setupSarvParam();
    void onColorShow();
    void onChangeColor(QColor color);
    /// Refreshes the attribute panel from the current item (an edit view moved or scaled it).
    void onItemUpdateAttr();
    /// Asks for a face image for the selected AR item and runs the face change.
    void onARTextureChanged();
    /// Edits the current item's Trigger Next list in its dialog.
    void onTriggerNextBtn();
    /// The preview's context-menu actions: capture size by the action's text, landmarks, inset.
    void changeResolution();
    void toggleLandmark();
    void togglePreview();

private:
    /// A warning box with the project tree's single "Cancel" button.
    static void showWarning(QWidget* parent, const QString& title, const QString& text);
    /// The window's widgets; null without a window.
    const TreeWidgets* ui() const;
    QTreeWidget* tree() const;
    /// The widgets a face change updates (all null without a window).
    ArFaceWidgets faceWidgets() const;
    /// The item of the selected row when it has the given type code (row in rowOut); else null,
    /// after showing what is selected (or an empty panel without a selection).
    Item* selectedItemOfType(int type, QTreeWidgetItem** rowOut = nullptr);
    QWidget* mainWindow() const;
    QTreeWidgetItem* selectedRow() const;
    void selectOnly(QTreeWidgetItem* row);
    /// The group index of a top-level row, -1 for other rows.
    int groupIndexOf(QTreeWidgetItem* row) const;
    /// The group a row belongs to (its top-level ancestor's index), -1 for none.
    int groupOfRow(QTreeWidgetItem* row) const;
    bool isPlusRow(QTreeWidgetItem* row) const;
    /// Item rows of a group row (its children without a "+" row at the end).
    int itemRowCount2D(QTreeWidgetItem* g) const;
    /// Adds a row to a group as the reader does: selects the group row and adds.
    QTreeWidgetItem* addRowToGroup(int group);
    /// The starting attributes of an item just made for a row of group (inGroup: a member of a
    /// 2D group row).
    void setUpNewItem(Item* item, int group, bool inGroup);
    /// Removes item from the next lists, trigger-next names and group links of every other item.
    void forgetItemLinks(Item* item, const std::string& name);
    /// The image of applyTextureFile by the item's kind. The 2D and Sarvik forms return false
    /// (after a warning where the user must hear of it) when the image is refused; the 3D form
    /// fills the parameter named by the sender (or the weight map) and repacks a playing preview.
    bool apply2dTextureFile(Item* item, const std::string& file, const std::string& base);
    void apply3dTextureFile(Item_3d* it, const std::string& file, const std::string& base,
                            const QString& senderName);
    bool applySarvikTextureFile(Item* item, const std::string& file, const std::string& base);
    /// True, after a warning, when a side of the image reaches 2048 pixels.
    bool refuseTooLarge(const ImageBuffer& image, const std::string& file);
    /// Applies a texture path to an item and to its selected mesh.
    void applyTexture(Item* item, const std::string& path);
    /// Deletes every row of the map, those with an item first (isclear: also "Global Params").
    void deleteMappedRows(bool isclear);
    /// Gives a "Global Params" row that lacks one a new 3D item of that name.
    Item* makeGlobalParamsItem(QTreeWidgetItem* row);
    /// Resets the tree and edit views' selection and hides the attribute panel.
    void resetViews();
    /// Writes the project document to the project file; false on failure.
    bool writeProjectFile(const std::string& text);

    // Mesh and animation import.
    void importMeshFile(std::string path);
    /// path, or the mesh file the user chooses when it is empty (empty when none); a file the
    /// user imports is agreed to with the files it brings.
    std::string chooseMeshFile(const std::string& path);
    /// The entry of a sub-mesh row as the project file keeps it.
    mxproj::EntryChild childRecord(Item_3d* sub) const;
    /// The textures (named by mesh's material or scene) that are not among the files the user
    /// left out at the open: those are no news.
    std::vector<std::string> notHeld(const std::vector<std::string>& textures, const std::string& mesh) const;
    /// startNow: export at once on its own thread (the animation button), else queue the pair.
    void importAnimationFile(std::string path, bool startNow);
    void startQueuedExport();

    // Attribute panel call sites.
    void attrShowUI(Item* item);
    void attrUpdateUI();

    // Project file: the tree to a record and back (the bytes are ProjectFile's).
    mxproj::Project projectRecord();
    void collect2D(QTreeWidgetItem* it, std::vector<mxproj::Entry2d>& out);
    void read2DEntries(const mxproj::Project& p);
    void readArEntries(const mxproj::Project& p);
    void readSarvikEntries(const mxproj::Project& p);
    void read3DEntries(const mxproj::Project& p);
    /// Applies a 3D entry's sub-mesh entries to the rows the import made under r, matching them
    /// by mesh node name; rows the saved project no longer had are removed.
    void restoreSubMeshes(QTreeWidgetItem* r, const mxproj::Entry3d& e);
    void readAnimEntries(const mxproj::Project& p);
    /// Copies the files the items use into the project's res folder (a frame sequence whole)
    /// and points the items at the copies; files already inside the project stay, copies whose
    /// original changed are refreshed. Returns one line per file that could not be copied.
    QStringList makeProjectSelfContained();
    std::string ownCopy(const std::string& path, ProjectCopies::Kind kind, QStringList& failures);
    /// The folder of the open project: where it was opened or created.
    /// After a save-as: copies the files of the project at oldFolder (named oldName) that no
    /// item names into the new project: fcopy/ and the Sarvik photo zip/<oldName>.jpg.
    void carryProjectFiles(const std::string& oldFolder, const std::string& oldName);
    std::string projectFolder() const;

    std::function<TreeWidgets()> m_readWidgets;
    mutable TreeWidgets m_widgets;
    std::set<std::string> m_usedNames;
    std::map<QTreeWidgetItem*, Item*> m_itemMap;
    std::string m_projectName = "default";
    int m_group2D = TreeGroup_2D;
    int m_groupAR = TreeGroup_AR;
    int m_group3D = TreeGroup_3D;
    int m_groupAnim = TreeGroup_Anim;
    int m_groupSarvik = TreeGroup_Sarvik;
    std::vector<AnimPair*> m_animQueue;
    TavoViewController m_tavo;
    AttrController m_attr;
    ParamBoard m_board;
    std::unique_ptr<SceneContorller> m_scene;
    bool m_modified = false;
    /// True while setup3dParam adds the "Global Params" row.
    bool m_addingGlobalRow = false;
    /// True while a project file is being read: renames then do not rewrite trigger links.
    bool m_reading = false;
    /// Set while a rename runs: a box it shows takes the focus from the name field, whose
    /// editingFinished must not start a second rename.
    bool m_renaming = false;
    /// Set once the Avix parameter board was built for the project being read.
    bool m_boardBuiltWhileReading = false;
    QStringList m_openWarnings;
    QStringList m_refreshedCopies;
    /// What the user has been told of the open project's files in a box: the files missing (at
    /// the open or by a save) and the copies that failed (by a save). A later save (a pack's
    /// among them) repeats it in the status bar only.
    QStringList m_toldMissing;
    QStringList m_toldFailures;
    /// The sub-mesh entries of 3D items whose mesh file was missing when the project was read,
    /// with the file they name: a save writes them back unchanged, so nothing of such an item is
    /// lost while its file is away.
    struct KeptSubMeshes
    {
        std::string objPath;
        /// The entry as read (its sub-mesh entries are written back).
        std::shared_ptr<const mxproj::Entry3d> entry;
    };
    std::map<const Item*, KeptSubMeshes> m_keptSubMeshes;
    /// After a save made the project's own copies: the meshes show the pictures their items name
    /// now, and the copies refreshed (absolute paths) are read again.
    void showOwnCopies(const std::vector<std::string>& refreshed);
    /// The files the items name that do not exist (their entries are saved all the same).
    QStringList missingItemFiles() const;

    /// The entries of the open project held back (the project's consent keeps them).
    static ProjectConsent::Held& held() { return ProjectConsent::instance().held(); }
    /// Tells the data holder (and so the pack and the Trigger Next dialog) which entries of the
    /// open project were left out and which items show a placeholder in place of a picture left out.
    void publishLeftOut();
    /// The "Global Params" entry e without the paths left out, which are noted in held().
    mxproj::Entry3d holdGlobalPaths(const mxproj::Entry3d& e);
    /// Notes what the row got in place of each path left out, once the entry is read into it.
    void noteGlobalPlaceholders(const Item_3d* row);
    /// Writes back into the row's entry e each stored path left out that the row still has
    /// the placeholder of.
    void keepGlobalPaths(const Item_3d* row, mxproj::Entry3d& e) const;
    /// Runs change (which may move the row's files into the project) keeping the placeholders
    /// of the "Global Params" row in step with it.
    void followGlobalPlaceholders(const std::function<void()>& change);
    /// What the entries of p name, their stored paths resolved as the reader resolves them.
    ProjectConsent::Named namedFiles(const mxproj::Project& p) const;
    /// Works out with the project's consent which files outside its folder the project would read
    /// (signed: its record is this user's, kept in record) and asks about those its record
    /// neither covers nor refused. True when the question came.
    bool askAboutOutsideFiles(const mxproj::Project& p, bool signedByUser, const ConsentRecord& record);
    /// The mesh file a 3D entry's stored path leads to, as the reader looks for it (the sender's
    /// file of that name in res/ when it is not where the entry says).
    std::string meshFileOf(const std::string& stored) const;
    bool isHeld(const std::string& storedPath) const;
    bool namesHeld(const mxproj::Entry3d& e) const;
    /// The stored path of a held picture of item, when its path is still the default it got.
    const ProjectConsent::Held::Picture* heldPicture(const Item* item, const std::string& path) const;
};
