#include "app/PreChoiceController.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QThread>
#include <QTreeWidget>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "app/CreateProjectDialog.h"
#include "app/MxEditor.h"
#include "core/Log.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "core/SafeWrite.h"
#include "core/ExportCount.h"
#include "core/Helpers.h"
#include "core/ProjectReads.h"
#include "platform/io/JsonParse.h"
#include "platform/os/Reason.h"
#include "core/MainDataHolder.h"
#include "platform/os/ProcessRunner.h"
#include "tree/ProjectFile.h"
#include "ui_MxEditor.h"
#include "ui_PreChoice.h"

namespace fs = std::filesystem;

namespace {

QString categoryLabel(std::int32_t type)
{
    QString label = QStringLiteral("2D&3D");
    if (type & ProjectType_Avix)
        label = QStringLiteral("Avix");
    if (type & ProjectType_Filter)
        label = QStringLiteral("Filter");
    if (type & ProjectType_Sarvik)
        label = QStringLiteral("Sarvik");
    return label;
}

/// Parses the project list in Projects/ (read inside that folder, under the cap of JSON files);
/// false when it cannot be read or does not parse.
bool parseProjectList(const std::string& projects, rapidjson::Document& doc)
{
    std::string text, why;
    if (!mx::FolderRoot(projects).readFile("proj.json", &text, &why, mx::readCapOf(mx::ReadKind::Json))) {
        mxTrace("project list not read: %s\n", mx::plainText(why).c_str());
        return false;
    }
    return static_cast<bool>(mx::parseJson(text.data(), text.size(), doc));
}

/// Buffer of the streaming read of a project file: the chooser's memory does not grow with the
/// files below Projects, however large.
constexpr std::size_t kTypeScanBuffer = 64 * 1024;

/// The bytes of an open file for the JSON reader, a block at a time and no more than cap + 1 of
/// them: a file that holds more than cap (whatever its size said at open) ends the parse.
class CappedStream
{
public:
    using Ch = char;
    CappedStream(int fd, std::uintmax_t cap) : m_fd(fd), m_cap(cap), m_buffer(kTypeScanBuffer) {}

    Ch Peek()
    {
        fill();
        return m_pos < m_len ? m_buffer[m_pos] : '\0';
    }
    Ch Take()
    {
        fill();
        return m_pos < m_len ? m_buffer[m_pos++] : '\0';
    }
    std::size_t Tell() const { return static_cast<std::size_t>(m_before) + m_pos; }
    // The reader never writes into a stream it parses from.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

    /// Reads what the parse left, up to the cap and one byte more: the cap bounds the whole file,
    /// as when the editor opens it.
    void drain()
    {
        for (m_pos = m_len; !m_end; m_pos = m_len)
            fill();
    }
    /// More than cap bytes came.
    bool overCap() const { return m_over; }
    /// A read failed; errno of it.
    int readError() const { return m_error; }

private:
    void fill()
    {
        while (m_pos == m_len && !m_end) {
            m_before += m_len;
            m_pos = m_len = 0;
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uintmax_t>(m_buffer.size(), m_cap + 1 - m_before));
            const ssize_t n = ::read(m_fd, m_buffer.data(), want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                m_error = errno;
            if (n <= 0) {
                m_end = true;
                return;
            }
            if (m_before + static_cast<std::uintmax_t>(n) > m_cap) {
                // One byte past the cap: nothing further is read, nor parsed.
                m_over = m_end = true;
                return;
            }
            m_len = static_cast<std::size_t>(n);
        }
    }

    int m_fd;
    std::uintmax_t m_cap;
    std::vector<char> m_buffer;
    std::uintmax_t m_before = 0;  ///< bytes of the blocks before the current one
    std::size_t m_pos = 0, m_len = 0;
    bool m_end = false, m_over = false;
    int m_error = 0;
};

/// Follows a whole project file and keeps the value of its first top-level "projecttype" when
/// that is an integer (as the parsed document would give it). Holds nothing else.
struct TypeScan : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TypeScan>
{
    unsigned depth = 0;
    bool expect = false;  ///< the next value is the one of the first top-level "projecttype"
    bool seen = false;    ///< the first top-level "projecttype" was met
    bool object = false;  ///< the file is a JSON object
    std::int32_t type = ProjectType_2D3D;

    bool Default()
    {
        expect = false;
        return true;
    }
    bool take(std::int64_t value)
    {
        if (expect && value >= INT32_MIN && value <= INT32_MAX)
            type = static_cast<std::int32_t>(value);
        expect = false;
        return true;
    }
    bool Int(int v) { return take(v); }
    bool Uint(unsigned v) { return take(static_cast<std::int64_t>(v)); }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        expect = !seen && depth == 1 && length == 11 && std::memcmp(text, "projecttype", 11) == 0;
        seen = seen || expect;
        return true;
    }
    bool StartObject()
    {
        if (depth == 0)
            object = true;
        return StartArray();
    }
    bool StartArray()
    {
        expect = false;
        // Nesting no file of the editor has: the file is refused as the editor's reader refuses it.
        return ++depth <= mx::kMaxJsonDepth;
    }
    bool EndObject(rapidjson::SizeType)
    {
        --depth;
        return true;
    }
    bool EndArray(rapidjson::SizeType n) { return EndObject(n); }
};

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void waitForExports()
{
    while (readExportRunningCount() != 0)
        QThread::msleep(100);
}

/// Opens the project file at path as the editor opens one: through the door of its folder (no
/// link out of it, no pipe), under the cap of project files. The descriptor, or -1 with scan
/// saying why (Unreadable, or TooLarge when its size says so).
int openProjectFile(const std::string& path, ProjectFileScan& scan, std::string& shown)
{
    const std::uintmax_t cap = mx::readCapOf(mx::ReadKind::Project);
    std::error_code ec;
    const fs::path file = fs::absolute(fs::path(toSlashPath(path)), ec).lexically_normal();
    shown = file.string();
    const int fd = ec ? -1 : mx::FolderRoot(file.parent_path().string()).openFile(shown, &scan.refusal);
    if (fd < 0) {
        scan.outcome = ProjectFileScan::Outcome::Unreadable;
        if (scan.refusal.empty())
            scan.refusal = mx::Reason(mx::reasons::CannotOpenFile).arg(path).carried();
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > cap) {
        ::close(fd);
        scan.outcome = ProjectFileScan::Outcome::TooLarge;
        scan.refusal = mx::tooLargeReason(shown, static_cast<std::uintmax_t>(st.st_size), cap);
        return -1;
    }
    return fd;
}

/// What the size of the project file at path says: TooLarge (with why) or Project.
ProjectFileScan projectFileSize(const std::string& path)
{
    ProjectFileScan scan;
    std::string shown;
    const int fd = openProjectFile(path, scan, shown);
    if (fd < 0)
        return scan;
    ::close(fd);
    scan.outcome = ProjectFileScan::Outcome::Project;
    return scan;
}

} // namespace

ProjectFileScan scanProjectFile(const std::string& path)
{
    ProjectFileScan scan;
    std::string shown;
    const int fd = openProjectFile(path, scan, shown);
    if (fd < 0)
        return scan;
    const std::uintmax_t cap = mx::readCapOf(mx::ReadKind::Project);
    mx::readStarting(shown);
    CappedStream stream(fd, cap);
    TypeScan types;
    rapidjson::Reader reader;
    const rapidjson::ParseResult r = reader.Parse<rapidjson::kParseIterativeFlag>(stream, types);
    // The reader stops at the end of the value (or at a NUL byte): the rest counts too.
    stream.drain();
    ::close(fd);
    if (stream.overCap()) {
        scan.outcome = ProjectFileScan::Outcome::TooLarge;
        scan.refusal = mx::tooLargeReason(shown, 0, cap);
    } else if (stream.readError() != 0) {
        scan.outcome = ProjectFileScan::Outcome::Unreadable;
        scan.refusal = mx::Reason(mx::reasons::CannotRead).arg(shown).argCarried(mx::systemReason(stream.readError()));
    } else if (r.IsError()) {
        // Listed only when all of it is valid, as opening it would take it.
        scan.outcome = ProjectFileScan::Outcome::NotJson;
    } else {
        scan.outcome = ProjectFileScan::Outcome::Project;
        scan.type = types.object ? types.type : ProjectType_2D3D;
    }
    return scan;
}

int collectFilesRecursive(const std::string& folder, std::vector<std::string>& files)
{
    return listFilesRecursive(folder, files);
}

PreChoiceController::PreChoiceController(MxEditor* mainWindow)
    : PreChoiceController(std::function<MxEditor*()>([mainWindow] { return mainWindow; }))
{
    m_mainWindow = mainWindow;
}

PreChoiceController::PreChoiceController(std::function<MxEditor*()> mainWindow)
    : QDialog(nullptr)
    , m_mainWindowSource(std::move(mainWindow))
    , m_ui(new Ui_PreChoiceClass)
{
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("MxEditor"));
    m_ui->p_tree_recent->setColumnWidth(0, 190);
    m_ui->p_tree_recent->setColumnWidth(1, 20);
    connectSlots();
    loadProjectList();

    const std::string qss = MainDataHolder::getInstance()->m_rootPath + "/data/qt/scrollbar.qss";
    mxTrace("qsspath:%s\n", qss.c_str());
    QFile file(QString::fromStdString(qss));
    QString style;
    if (file.open(QIODevice::ReadOnly))
        style = QString::fromUtf8(file.readAll());
    m_ui->p_tree_recent->verticalScrollBar()->setStyleSheet(style);

    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
}

PreChoiceController::~PreChoiceController()
{
    m_avix.clear();
    m_projects.clear();
    delete m_ui;
}

MxEditor* PreChoiceController::mainWindow()
{
    if (!m_mainWindow && m_mainWindowSource)
        m_mainWindow = m_mainWindowSource();
    return m_mainWindow;
}

std::vector<ProjectListEntry> PreChoiceController::projectList() const
{
    std::vector<ProjectListEntry> list;
    for (const auto& entry : m_projects)
        list.push_back(*entry);
    return list;
}

void PreChoiceController::connectSlots()
{
    connect(m_ui->p_btn_newproject, SIGNAL(clicked()), this, SLOT(OnCreateProject()));
    connect(m_ui->p_btn_openproject, SIGNAL(clicked()), this, SLOT(OnOpenProject()));
    connect(m_ui->p_btn_repack, SIGNAL(clicked()), this, SLOT(OnRepackAvix()));
    connect(m_ui->p_tree_recent, SIGNAL(itemClicked(QTreeWidgetItem*, int)), this,
            SLOT(onTreeViewAction(QTreeWidgetItem*, int)));
    m_ui->p_tree_recent->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->p_tree_recent, SIGNAL(customContextMenuRequested(const QPoint&)), this,
            SLOT(OnCustomContextMenu(const QPoint&)));
}

std::string PreChoiceController::projectListPath() const
{
    return joinPath(MainDataHolder::getInstance()->m_projectsPath, "/proj.json");
}

void PreChoiceController::loadProjectList()
{
    m_projects.clear();
    std::set<std::string> listed;
    auto holder = MainDataHolder::getInstance();

    rapidjson::Document list;
    if (fileExists(projectListPath()) && parseProjectList(holder->m_projectsPath, list) && list.IsObject() &&
        list.HasMember("Projects") && list["Projects"].IsArray()) {
        for (const auto& element : list["Projects"].GetArray()) {
            // Elements without a string path or an integer type are skipped.
            if (!element.IsObject() || !element.HasMember("path") || !element["path"].IsString() ||
                !element.HasMember("type") || !element["type"].IsInt())
                continue;
            auto entry = std::make_shared<ProjectListEntry>();
            entry->path = element["path"].GetString();
            entry->type = element["type"].GetInt();
            listed.insert(entry->path);
            m_projects.push_back(entry);
        }
    }

    std::vector<std::string> files;
    if (collectFilesRecursive(toBackslashPath(holder->m_projectsPath), files) < 0)
        mxTrace("path does not exist\n");
    QTreeWidgetItem* top = m_ui->p_tree_recent->topLevelItem(0);
    mxTrace("pproj %s\n", top->text(0).toLocal8Bit().constData());

    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = toBackslashPath(files[i]);
        // Only project files themselves: "<name>.mxproj.bak" and the like are no projects.
        if (!endsWith(path, ".mxproj"))
            continue;
        mxTrace("%d %s\n\n", int(i), path.c_str());
        if (listed.count(path))
            continue;
        const ProjectFileScan scan = scanProjectFile(path);
        if (scan.outcome == ProjectFileScan::Outcome::NotJson || scan.outcome == ProjectFileScan::Outcome::Unreadable) {
            mxTrace("%s parse Error %s", path.c_str(), mx::plainText(scan.refusal).c_str());
            continue;
        }
        const std::string relative = MainDataHolder::pathRelativePathTo(holder->m_rootPath, path);
        const bool known = std::any_of(m_projects.begin(), m_projects.end(),
                                       [&](const auto& e) { return e->path == relative; });
        // A file over the cap is listed as one the editor does not open, with the reason.
        if (!known)
            m_projects.push_back(std::make_shared<ProjectListEntry>(ProjectListEntry{relative, scan.type, scan.refusal}));
    }

    for (auto it = m_projects.begin(); it != m_projects.end();) {
        if (!fileExists((*it)->path)) {
            mxTrace("legacy project %s not exist\n", (*it)->path.c_str());
            it = m_projects.erase(it);
        } else {
            ++it;
        }
    }

    for (const auto& entry : m_projects) {
        std::string folder, name, ext;
        splitPath(entry->path, folder, name, ext);
        // A listed project whose file grew over the cap since is not openable either.
        if (entry->refusal.empty()) {
            const ProjectFileScan size = projectFileSize(entry->path);
            if (size.outcome == ProjectFileScan::Outcome::TooLarge)
                entry->refusal = size.refusal;
        }
        auto* row = new QTreeWidgetItem(top);
        row->setText(0, QString::fromLocal8Bit(name.c_str()));
        m_rows.emplace_back(row, entry);
        if (!entry->refusal.empty()) {
            // Shown, with why, but neither opened, repacked nor kept in the list of recent ones.
            row->setText(1, tr("too large"));
            const QString why = mx::shownText(entry->refusal);
            const QBrush grey(QColor(Qt::gray));
            for (int c = 0; c < 2; ++c) {
                row->setToolTip(c, why);
                row->setForeground(c, grey);
            }
            continue;
        }
        row->setText(1, categoryLabel(entry->type));
        if (entry->type == ProjectType_Avix)
            m_avix.push_back(std::make_unique<AvixProjectRecord>(AvixProjectRecord{name, folder, row}));
    }
    m_projects.erase(std::remove_if(m_projects.begin(), m_projects.end(), [](const auto& e) { return !e->refusal.empty(); }),
                     m_projects.end());
    m_ui->p_tree_recent->expandAll();
}

bool PreChoiceController::saveProjectList()
{
    mxTrace("begin saveProjectList\n");
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("Projects");
    writer.StartArray();
    for (const auto& entry : m_projects) {
        writer.StartObject();
        writer.Key("path");
        writer.String(entry->path.c_str(), rapidjson::SizeType(entry->path.size()));
        writer.Key("type");
        writer.Int(entry->type);
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    mxTrace("project list json:\n%s\n", buffer.GetString());

    std::string error;
    if (!mx::writeFileSafely(toSlashPath(projectListPath()),
                             std::string(buffer.GetString(), buffer.GetSize()), false, &error)) {
        mxTrace("project list can not be written: %s\n", error.c_str());
        return false;
    }
    mxTrace("end saveProjectList\n");
    return true;
}

ProjectListEntry* PreChoiceController::entryOf(QTreeWidgetItem* row)
{
    if (!row)
        return nullptr;
    for (const auto& bound : m_rows) {
        if (bound.first == row)
            return bound.second.get();
    }
    return nullptr;
}

void PreChoiceController::removeEntryOf(QTreeWidgetItem* row)
{
    ProjectListEntry* entry = entryOf(row);
    m_projects.erase(std::remove_if(m_projects.begin(), m_projects.end(),
                                    [&](const auto& e) { return e.get() == entry; }),
                     m_projects.end());
}

void PreChoiceController::warnToolMissing()
{
    const std::string tool = g_dorrikExe;
    mxTrace("%s not found, please update your MxEditor.\n", tool.c_str());
    Prompt::instance().warn(nullptr, tr("warning"),
                            tr("Dorrik.exe not found, please update your MxEditor."));
}

bool PreChoiceController::runFilterTool(const char* option, const std::string& fileName)
{
    const std::string root = MainDataHolder::getInstance()->m_rootPath;
    const std::string tool = joinPath(root, g_dorrikExe);
    if (!fileExists(tool)) {
        warnToolMissing();
        return false;
    }
    mxTrace("command: %s %s %s\n", tool.c_str(), option, fileName.c_str());
    const int code = mxos::ProcessRunner::exec(tool, {option, fileName}, root);
    if (code == mxos::ProcessRunner::FailedToStart) {
        mxTrace("create filter project error\n");
        return false;
    }
    return true;
}

bool PreChoiceController::openRow(QTreeWidgetItem* row, int column)
{
    ProjectListEntry* found = entryOf(row);
    if (!found)
        return false;
    const ProjectListEntry entry = *found;
    if (!entry.refusal.empty()) {
        // Listed as not openable: the editor's reader says why (or opens it, when the file has
        // changed since); the list stays as it is.
        const bool opened = openInMainWindow(toSlashPath(entry.path));
        if (opened && column == 0)
            close();
        return opened;
    }
    std::shared_ptr<ProjectListEntry> shared;
    for (const auto& bound : m_rows) {
        if (bound.first == row)
            shared = bound.second;
    }
    mxTrace("begin update list\n");
    const std::size_t place = std::size_t(
        std::find(m_projects.begin(), m_projects.end(), shared) - m_projects.begin());
    removeEntryOf(row);

    if (!fileExists(entry.path)) {
        m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(),
                                    [&](const auto& b) { return b.first == row; }),
                     m_rows.end());
        m_avix.erase(std::remove_if(m_avix.begin(), m_avix.end(),
                                    [&](const auto& r) { return r->row == row; }),
                     m_avix.end());
        delete row;
        Prompt::instance().warn(nullptr, tr("warning"), tr("Project file is not exist!"));
        saveProjectList();
        return false;
    }

    // The entry moves to the front; for a project the editor opens, only once it opened (a
    // refused or cancelled open leaves the list and its file as they were).
    std::vector<std::shared_ptr<ProjectListEntry>> order = m_projects;
    order.insert(order.begin(), shared);
    mxTrace("end update list\n");

    if (entry.type == ProjectType_Filter) {
        m_projects = order;
        saveProjectList();
        std::string folder, name, ext;
        splitPath(entry.path, folder, name, ext);
        if (!fileExists(joinPath(MainDataHolder::getInstance()->m_rootPath, g_dorrikExe))) {
            warnToolMissing();
            return false;
        }
        close();
        if (!runFilterTool("-o", name + ext))
            mxTrace("open filter project error\n");
        return false;
    }
    m_projects.insert(m_projects.begin() + std::ptrdiff_t(std::min(place, m_projects.size())), shared);
    if (!openInMainWindow(toSlashPath(entry.path)))
        return false;
    m_projects = order;
    saveProjectList();
    if (column == 0)
        close();
    return true;
}

bool PreChoiceController::openInMainWindow(const std::string& path)
{
    // A file the editor refuses is said here, before the main window is built or shown: the
    // warning comes alone and the chooser stays.
    mxproj::Project record;
    if (!MxEditor::readProjectFile(toSlashPath(path), record)) {
        show();
        return false;
    }
    // The main window may already hold a project (a row opened from the category column keeps
    // the chooser): a refused open must leave it as it was, shown.
    MxEditor* window = mainWindow();
    const bool wasShown = window->isVisible();
    window->show();
    if (window->openProject(path))
        return true;
    // The reason has been shown; the user picks another project here.
    if (!wasShown)
        window->hide();
    show();
    return false;
}

void PreChoiceController::onTreeViewAction(QTreeWidgetItem* it, int c)
{
    openRow(it, c);
}

void PreChoiceController::OnCreateProject()
{
    const ProjectSettings before = ProjectSettings::capture();
    CreateProjectDialog dialog(true);
    dialog.exec();
    auto holder = MainDataHolder::getInstance();
    // A dialog left without Ok has put the data holder back itself.
    const std::int32_t type = dialog.isAccepted() ? holder->m_projectType : 0;
    mxTrace("type:%d name:%s\n", type, dialog.projectName().c_str());
    if (type == ProjectType_Filter) {
        mxTrace("create filter project\n");
        hide();
        if (!runFilterTool("-c", dialog.projectName() + ".mxproj")) {
            show();
            return;
        }
        close();
    } else if (type != 0) {
        // The first window built here sets the holder's paths up again: the dialog's choice
        // (type, template, its folder) is put back over them.
        const ProjectSettings chosen = ProjectSettings::capture();
        MxEditor* window = mainWindow();
        chosen.restore();
        const bool wasShown = window->isVisible();
        window->show();
        if (!window->createProject(uint(type), dialog.projectName())) {
            // Said why; the open project (if any) and the settings stay as they were.
            before.restore();
            before.restoreConfig();
            if (!wasShown)
                window->hide();
            show();
            return;
        }
        close();
    }
}

void PreChoiceController::OnOpenProject()
{
    auto holder = MainDataHolder::getInstance();
    const std::string start = joinPath(holder->m_rootPath, "Projects/");
    const QString chosen = Prompt::instance().openFileName(
        nullptr, tr("Open Project"), QString::fromLocal8Bit(start.c_str()),
        QStringLiteral("allfiles(*.mxproj)"));
    if (chosen.isEmpty()) {
        mxTrace("canceled\n");
        return;
    }
    const std::string path = chosen.toLocal8Bit().toStdString();
    mxTrace("project path:%s\n", path.c_str());
    const ProjectFileScan scan = scanProjectFile(path);
    if (scan.outcome != ProjectFileScan::Outcome::Project) {
        mxTrace(".mxproj json parse error %s\n", mx::plainText(scan.refusal).c_str());
        // The door's reason names the file; that the text is no JSON does not.
        Prompt::instance().warn(nullptr, tr("warning"),
                                scan.refusal.empty()
                                    ? tr("The project could not be opened: %1\n%2").arg(tr("the file is no valid JSON"), mx::verbatim(chosen))
                                    : tr("The project could not be opened: %1").arg(mx::reasonArg(scan.refusal)));
        return;
    }
    const std::int32_t type = scan.type;
    // The main window sets the project type from the file once it opened it.
    auto openAs = [&] {
        if (openInMainWindow(path))
            close();
    };
    if (type & (ProjectType_2D | ProjectType_3D)) {
        openAs();
    } else if (type & ProjectType_Filter) {
        if (!fileExists(joinPath(holder->m_rootPath, g_dorrikExe))) {
            warnToolMissing();
            return;
        }
        mxTrace("here in !!!!!!!!!!\n");
        std::string folder, name, ext;
        splitPath(path, folder, name, ext);
        hide();
        if (!runFilterTool("-o", name + ext)) {
            show();
            return;
        }
        close();
    } else if (type & (ProjectType_Sarvik | ProjectType_Avix)) {
        openAs();
    } else {
        // No kind this editor knows: say so instead of doing nothing.
        mxTrace("unknown project type %d\n", type);
        Prompt::instance().warn(nullptr, tr("warning"),
                                tr("The project could not be opened: %1\n%2")
                                    .arg(tr("the project type %1 is unknown").arg(type), mx::verbatim(chosen)));
    }
}

void PreChoiceController::OnCustomContextMenu(const QPoint& p)
{
    (void)p;
    QTreeWidgetItem* row = m_ui->p_tree_recent->currentItem();
    if (!row || !row->parent() || !entryOf(row))
        return;
    QMenu menu(this);
    QAction* remove = menu.addAction(QIcon(QStringLiteral(":/MxEditor/data/qt/remove.png")), tr("Delete"));
    connect(remove, SIGNAL(triggered()), this, SLOT(onDeleteProject()));
    menu.exec(QCursor::pos());
}

void PreChoiceController::onDeleteProject()
{
    mxTrace("PreChoiceController::onDeleteProject begin\n");
    const QList<QTreeWidgetItem*> selected = m_ui->p_tree_recent->selectedItems();
    QTreeWidgetItem* row = selected.isEmpty() ? nullptr : selected.first();
    ProjectListEntry* found = entryOf(row);
    if (!found) {
        mxTrace("PreChoiceController::onDeleteProject end\n");
        return;
    }
    const ProjectListEntry entry = *found;
    mxTrace("delete path %s, type:%d\n", entry.path.c_str(), entry.type);

    auto holder = MainDataHolder::getInstance();
    const fs::path file = fs::path(toSlashPath(entry.path));
    std::error_code ec;
    if (!endsWith(file.filename().string(), ".mxproj")) {
        mxTrace("PreChoiceController::onDeleteProject end\n");
        return;
    }
    // The project the main window has open is not deleted under it.
    const std::string open = m_mainWindow ? mainWindow()->lastProjectPath() : std::string();
    if (!open.empty() && fs::exists(fs::path(toSlashPath(open)), ec) &&
        fs::equivalent(fs::path(toSlashPath(open)), file, ec)) {
        Prompt::instance().warn(nullptr, tr("warning"),
                                tr("The project '%1' is open in the editor and cannot be deleted.")
                                    .arg(mx::verbatim(file.stem().string())));
        mxTrace("PreChoiceController::onDeleteProject end\n");
        return;
    }
    // The folder goes only when it is the project's own: a direct child of Projects/ named like
    // the project file. A project file elsewhere would take other projects' files with it.
    const fs::path projects = fs::weakly_canonical(fs::path(holder->m_projectsPath), ec);
    const fs::path folder = fs::weakly_canonical(fs::absolute(file, ec).parent_path(), ec);
    const std::string stem = file.filename().string().substr(0, file.filename().string().find(".mxproj"));
    const bool ownFolder = !projects.empty() && folder.parent_path() == projects &&
                           folder.filename().string() == stem &&
                           !fs::is_symlink(fs::absolute(file, ec).parent_path(), ec);
    const QString name = mx::verbatim(stem);
    const QString question =
        ownFolder ? tr("Delete the project '%1'?\nIts folder %2 will be removed with everything in it.")
                        .arg(name, mx::verbatim(folder.string()))
                  : tr("Delete the project '%1'?\nOnly the project file %2 will be removed; its folder is kept.")
                        .arg(name, mx::verbatim(fs::weakly_canonical(fs::absolute(file, ec), ec).string()));
    const int answer = Prompt::instance().ask(nullptr, QMessageBox::Warning, tr("warning"), question,
                                              {tr("Yes(&Y)"), tr("Cancel")}, 1, 1);
    if (answer != 0) {
        mxTrace("PreChoiceController::onDeleteProject end\n");
        return;
    }
    const bool removed = fs::remove(file, ec);
    if (removed) {
        mxTrace("delete file %s\n", entry.path.c_str());
        removeEntryOf(row);
        m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(),
                                    [&](const auto& b) { return b.first == row; }),
                     m_rows.end());
        m_avix.erase(std::remove_if(m_avix.begin(), m_avix.end(),
                                    [&](const auto& r) { return r->row == row; }),
                     m_avix.end());
        delete row;
        saveProjectList();
    } else if (fileExists(entry.path)) {
        mxTrace("failed delete file %s\n", entry.path.c_str());
    }

    if (ownFolder) {
        mxTrace("remove folder:  \"%s\" \n", folder.string().c_str());
        fs::remove_all(folder, ec);
        if (ec)
            mxTrace("remove folder failed: %s\n", ec.message().c_str());
    } else {
        mxTrace("folder %s kept: not the project's own folder in Projects\n",
                folder.string().c_str());
        Prompt::instance().warn(
            nullptr, tr("warning"),
            tr("The folder '%1' is not the project's own folder in Projects, so it was kept; "
               "only the project file was deleted.")
                .arg(mx::verbatim(folder.string())));
    }
    mxTrace("PreChoiceController::onDeleteProject end\n");
}

void PreChoiceController::OnRepackAvix()
{
    mxTrace("do repack %d\n", int(m_avix.size()));
    // The records change while rows are clicked: walk a copy of the rows.
    std::vector<std::pair<std::string, QTreeWidgetItem*>> rows;
    for (const auto& record : m_avix)
        rows.emplace_back(record->name, record->row);
    for (const auto& [name, row] : rows) {
        mxTrace("cur proj:%s\n", name.c_str());
        waitForExports();
        if (!entryOf(row) || !openRow(row, 1))
            continue;
        waitForExports();
        mainWindow()->form()->p_cmb_pack->setCurrentIndex(0);
        mainWindow()->onPackBundle(-1);
        mainWindow()->close();
    }
}
