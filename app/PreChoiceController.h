#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QPoint>

class MxEditor;
class QTreeWidgetItem;
class Ui_PreChoiceClass;

/// One project of the chooser's list (Projects/proj.json).
struct ProjectListEntry
{
    /// The project file's path, relative to the working folder in backslash form (".\Projects\a\a.mxproj")
    /// or absolute when no relative path exists.
    std::string path;
    std::int32_t type = 3;
    /// Why the editor does not open the project (its file is over the cap of project files);
    /// empty when it does. Such an entry is shown but kept in no list.
    std::string refusal;
};

/// One Avix project row, kept for the repack.
struct AvixProjectRecord
{
    std::string name;    ///< the project file's name without folder and extension
    std::string folder;  ///< the project file's folder with its trailing separator
    QTreeWidgetItem* row = nullptr;  ///< not owned
};

/// The first window: lists the known projects and opens, creates, deletes or repacks them in
/// the (hidden) main window.
class PreChoiceController : public QDialog
{
    Q_OBJECT

public:
    /// mainWindow must outlive the chooser.
    explicit PreChoiceController(MxEditor* mainWindow);
    /// mainWindow returns the main window, building it on its first call (the first time a
    /// project is opened or created here, unless the caller built it before); the window must
    /// outlive the chooser.
    explicit PreChoiceController(std::function<MxEditor*()> mainWindow);
    ~PreChoiceController() override;

    Ui_PreChoiceClass* form() const { return m_ui; }
    /// The list in its current order (most recently opened first once a row was clicked).
    std::vector<ProjectListEntry> projectList() const;
    std::size_t avixRecordCount() const { return m_avix.size(); }

    /// Fills the list (proj.json first, then projects found below Projects/), the rows and the
    /// Avix records. Never writes proj.json.
    void loadProjectList();
    /// Writes the list to Projects/proj.json (compact JSON).
    bool saveProjectList();

public slots:
    void OnCreateProject();
    void OnOpenProject();
    void onTreeViewAction(QTreeWidgetItem* it, int c);
    void OnCustomContextMenu(const QPoint& p);
    void onDeleteProject();
    void OnRepackAvix();

private:
    void connectSlots();
    /// The entry bound to a project row; null for the top-level row and for unknown rows.
    ProjectListEntry* entryOf(QTreeWidgetItem* row);
    void removeEntryOf(QTreeWidgetItem* row);
    /// Opens the row's project; false when nothing was opened (the row may be gone afterwards).
    bool openRow(QTreeWidgetItem* row, int column);
    /// Shows the main window and opens path in it; on a refusal the window is hidden again
    /// unless it was shown before, and the chooser stays. False when nothing was opened.
    bool openInMainWindow(const std::string& path);
    /// Runs the filter-project tool with an option and a project file name, waiting for it.
    /// False when the tool is missing or could not be started.
    bool runFilterTool(const char* option, const std::string& fileName);
    std::string projectListPath() const;
    void warnToolMissing();

    /// The main window, asked for from m_mainWindowSource on first use.
    MxEditor* mainWindow();

    std::function<MxEditor*()> m_mainWindowSource;
    MxEditor* m_mainWindow = nullptr;
    Ui_PreChoiceClass* m_ui = nullptr;
    std::vector<std::shared_ptr<ProjectListEntry>> m_projects;
    std::vector<std::unique_ptr<AvixProjectRecord>> m_avix;
    /// Which entry each project row stands for; rows keep their entry when entries move.
    std::vector<std::pair<QTreeWidgetItem*, std::shared_ptr<ProjectListEntry>>> m_rows;
};

/// Appends the path of every regular file below folder (sorted by path) to files; returns the
/// number of paths in the list, negative when the folder does not exist.
int collectFilesRecursive(const std::string& folder, std::vector<std::string>& files);

/// What the chooser learns of a project file.
struct ProjectFileScan
{
    enum class Outcome
    {
        Project,     ///< a project the editor opens: type holds its kind
        TooLarge,    ///< over the cap the editor opens project files with: listed as not openable
        Unreadable,  ///< not read (missing, a pipe, a link out of its folder)
        NotJson,     ///< no valid JSON
    };
    Outcome outcome = Outcome::NotJson;
    /// "projecttype" (3 when the file has none or is no JSON object).
    std::int32_t type = 3;
    /// Why the file was not read (TooLarge, Unreadable), as the door says it.
    std::string refusal;
};

/// Reads the project file at path as the editor opens one (through its folder's door, under the
/// cap of project files) from beginning to end as a stream, in memory that does not grow with
/// the file, and keeps its "projecttype". A file that holds more than the cap, whatever its size
/// said at open, is TooLarge after cap + 1 bytes.
ProjectFileScan scanProjectFile(const std::string& path);
