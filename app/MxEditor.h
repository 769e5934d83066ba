#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPoint>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include "tree/TreeViewController.h"

class CameraController;
struct PackResult;
class QAction;
class SyncServerDialogController;
struct Vec3f;
namespace mxproj {
struct Project;
}
class QDialog;
class QMenu;
class Ui_MxEditorClass;

/// The editor's working folder: the process's current folder when the session started
/// (MxEditor::startSession); every other path derives from it.
extern std::string g_currentPath;

/// The main window: builds the generated form, brings up logging, the data holder, the status
/// bar and the default project, and on close offers to save and writes the exit marker.
class MxEditor : public QMainWindow
{
    Q_OBJECT

public:
    explicit MxEditor(QWidget* parent = nullptr);
    ~MxEditor() override;

    /// Starts the editor's session in the process's current folder: the working folder, the start
    /// marker "1" in log/state.txt, a fresh log/log.txt and the data holder's paths (no reference
    /// meshes: init loads them with the main window). main runs it before the chooser is shown;
    /// the main window runs it again when built, which then keeps the log and marker of a
    /// session already started in the same folder.
    static void startSession();

    /// The generated form (every action and widget by member name).
    Ui_MxEditorClass* form() const { return m_ui.get(); }
    TreeViewController& treeController() { return m_treeController; }
    /// The camera submenu of actionCameraList.
    QMenu* cameraMenu() const { return m_cameraMenu; }
    /// The toolbar's phone-view action.
    QAction* phoneViewAction() const { return m_phoneViewAction; }

    /// Shows the window with no project open: the attribute pages stay hidden until an item is
    /// selected, so the views get the room. Used while the window is shown directly at start.
    void showWithoutProject();

    /// The project file last handed to the tree controller (opened or created); empty before.
    const std::string& lastProjectPath() const { return m_lastProjectPath; }

    /// Outcome of comparing the stored release answer with the editor's version.
    struct VersionCheck
    {
        bool valid = false;    ///< both files read; the fields below are set
        bool ignored = false;  ///< the release is the one the user chose to skip
        bool newer = false;    ///< the release is newer than this editor
        std::string local, tag, release, downloadUrl;
    };
    /// Compares data/config/gitversion.json with version.json (and, when isAsync, the skipped
    /// version of ignoreversion.json). Sends nothing.
    VersionCheck compareVersions(bool isAsync) const;

    /// The template folder for the "template" member of a project file: a folder below
    /// data/tools/templates. Absolute, drive or escaping paths are refused and an empty one
    /// gives "default"; message (when given) then says why.
    static std::string resolveTemplateFolder(const std::string& stored, std::string* message);

    /// Reads and checks the project file at path (slash form) into record; a file that is refused
    /// is said in a warning box (why, and the path) and gives false. Needs no main window: the
    /// chooser checks a file before it builds or shows the window.
    static bool readProjectFile(const std::string& path, mxproj::Project& record);

    /// The 7-Zip program: data/tools/7z when present, else 7zz or 7z from the search path;
    /// empty when none is installed.
    static std::string sevenZipProgram();

    /// One connection the window made at start-up, as the wiring table lists it.
    struct Wire
    {
        QObject* sender;
        QString signal;
        QObject* receiver;
        QString slot;
        bool connected;
    };
    const std::vector<Wire>& wiring() const { return m_wiring; }

    /// Switches the interface to the language stored in the configuration (Chinese when none
    /// was chosen yet), as if the user picked it from the Language menu.
    void applyStoredLanguage();

    /// Re-applies the translated texts of the form. Every combo box with fixed entries shows
    /// its first entry afterwards, as after a fresh fill.
    void retranslateForm();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    /// Saves the open project when the user answered "Yes" to the question asked before closing,
    /// opening or creating a project; false when the project could not be written (the window
    /// then stays open and the open project stays).
    virtual bool saveProjectBeforeExit();

public slots:
    void on_Btn_Maximize();
    void On_zsortUpdate();
    void onOpenFileExplorer();
    void onPackBundle(int typeSelect);
    void onPackBundle();
    void onPackDebug();
    void onPackFull();
    void onPackAnim();
    void onExportBone();
    void onReloadFaceActions();
    void onLanguageChange();
    void OnChangeLangTimer();
    void OnViewHelp();
    void OnViewOnlineHelp();
    void OnAbout();
    void OnTextureFormatWebp();
    void OnTextureFormatEtc();
    void OnTextureFormatEtcSlow();
    void OnGetTextureFormat();
    /// Opens a project file. The file is checked completely first: a refused or broken file
    /// leaves the open project as it was, says why in a message box and gives false. Unsaved
    /// edits of the open project are offered for saving first (Cancel: false, nothing changes).
    bool openProject(std::string path);
    bool openProject();
    /// Creates a project of type t named name (t 0: asks with the create-project dialog). Unsaved
    /// edits are offered for saving first. True when the project was created; a cancelled dialog
    /// or question, a refused name or a folder that cannot be made leave the open project, the
    /// data holder and every file as they were (the last two say why).
    bool createProject(uint t, std::string name);
    bool createProject(uint t);
    bool createProject();
    void onScriptDebug();
    void onCapturefile();
    void onReleaseCapture();
    void onCaptureFrame();
    void onSwitchCoord();
    void onSyncServerStart();
    void onSyncServerHovered();
    void onEnlargeQuantize();
    void onSyncServer();
    void OnCustomContextMenu(const QPoint& p);
    void setPreviews2Portraint();
    void setPreviews2Landscape();
    void setTavoPreviews2Portraint();
    void setTavoPreviews2Landscape();
    void checkversion(bool isAsync);
    void checkversion();
    void onCaptureCamera();
    void onUpdateCameraList();

private:
    /// Tells the user how a pack in mode (PackType) ended: where this pack put the bundle, what
    /// it built without zipping (Step 1), what it left out (the problems it met), or why it
    /// failed. bundleBefore is the bundle file's stamp before the pack (bundleStamp), so that an
    /// earlier pack's bundle is never announced as this pack's.
    /// The problems of the last pack (or bone export, animation bundle) for the status bar: the
    /// first few and how many there are; empty when there were none.
    static QString packProblemsText();
    /// The outcome of a bone export or an animation bundle in the status bar: done, or failed
    /// with %1 the reason (stopped, when the job stopped, else its problems); a failure also in
    /// a box.
    void showToolOutcome(bool ok, const QString& done, const QString& failed, const QString& stopped);
    /// Runs a bone export or animation bundle beside the window, then shows its outcome.
    void runTool(const std::function<bool()>& job, const QString& done, const QString& failed);
    void showPackOutcome(const PackResult& result, const std::string& bundle, int mode,
                         const std::string& bundleBefore);
    /// What identifies the state of a file: empty when it is missing, else its size and time.
    static std::string bundleStamp(const std::string& path);
    /// Runs job on a worker while the window goes on painting and input waits (with the busy
    /// message instead when another long job runs). An exception that ends the job is shown in a
    /// warning; its text is returned (empty otherwise).
    QString runBesideWindow(const std::function<void()>& job);
    void setupTreeViews();
    /// Lays the window out for the data holder's project type.
    void setupViews();
    /// Removes the parameter board of the project before from a project type that has none.
    void dropParameterBoard();
    /// The closed project's pictures leave the views' texture cache, their pixels and each view's
    /// GL textures of them; the reference meshes' (in the data folder) stay.
    void releaseClosedProjectTextures();
    /// The editor's picture shown in the About and release boxes (null when the file is missing).
    static QPixmap boxPicture();
    /// Widens the attribute pages' row labels that their text would overflow (after each
    /// translation), so no caption is cut.
    void fitAttributeLabels();
    /// After a mesh import: frames the meshes of the items the import added in the three edit
    /// views, each keeping its direction (an import keeps the file's own scale, which may be far
    /// smaller or larger than the reference meshes).
    void frameImportedMeshes();
    /// Replaces the camera submenu: one entry per capture device, then the refresh entry.
    void rebuildCameraMenu();
    /// The preview's camera controller (null before the preview made it).
    CameraController* cameraController() const;
    /// The phone-sync dialog, made on first use.
    SyncServerDialogController* syncDialog();
    /// A running phone-sync server serves the project now open (and its code advertises it).
    void followProjectWithSyncServer();
    /// Turns the phone frame about z, places it and records the orientation.
    void setPhoneFrame(float angle, const Vec3f& translation, int orientation);
    /// Connects by signature and records the connection in m_wiring.
    void wire(QObject* sender, const char* signal, QObject* receiver, const char* slot);
    void checkDefaultProject();
    /// Before another project replaces the open one: when it has unsaved edits, asks whether to
    /// save them. True to go on (saved, or discarded by "No"); false for Cancel or a failed save,
    /// after which nothing may change.
    bool settleUnsavedEdits();
    void setupStatusBar();
    /// Shows MainDataHolder::configError() in the status bar.
    void showConfigError();
    void setupConnections();
    void connectActions();
    /// Connects the attribute panel's widgets to its controller.
    void connectAttributePanel(QObject* attr);
    static void writeStateMarker(const char* state);
    /// The open project's name as the data holder keeps it.
    std::string projectName() const;

    std::unique_ptr<Ui_MxEditorClass> m_ui;
    TreeViewController m_treeController;
    /// The phone-sync dialog; made on first use.
    QPointer<QDialog> m_syncDialog;
    /// The script console; made by the constructor, hidden until asked for.
    QPointer<QDialog> m_scriptConsole;
    QAction* m_phoneViewAction = nullptr;
    QWidget* m_qrPopup = nullptr;
    QMenu* m_cameraMenu = nullptr;
    std::string m_lastProjectPath;
    /// Items of the project before the mesh button's import ran.
    std::size_t m_itemsBeforeImport = 0;
    std::vector<Wire> m_wiring;
};
