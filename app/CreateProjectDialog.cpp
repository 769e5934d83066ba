#include "app/CreateProjectDialog.h"

#include <cstdio>

#include <QCloseEvent>
#include <QDir>
#include <QStandardPaths>

#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "platform/os/ProcessRunner.h"
#include "tree/TreeViewController.h"
#include "ui_CreateProjectUI.h"
#include "core/Log.h"
#include "core/SafeWrite.h"

namespace {

const char* const kType2d3d = "2D&3D";
const char* const kTypeFilter = "Filter";
const char* const kTypeSarvik = "Sarvik";

int projectTypeOfEntry(const QString& text)
{
    if (text == QLatin1String(kTypeFilter))
        return ProjectType_Filter;
    if (text == QLatin1String(kTypeSarvik))
        return ProjectType_Sarvik;
    return ProjectType_2D3D;
}

/// Longest wait for one git call; git answers these at once unless something is wrong.
constexpr int kGitTimeoutMs = 10000;

/// The saved choice changes the configuration file on every new project. Where the editor runs
/// from a git work tree, tell git to leave that file out of the changes it reports.
void keepConfigOutOfGit(const std::string& root)
{
    const std::string git = QStandardPaths::findExecutable(QStringLiteral("git")).toLocal8Bit().toStdString();
    if (git.empty())
        return;
    const mxos::ProcessResult inside =
        mxos::ProcessRunner::run(git, {"rev-parse", "--is-inside-work-tree"}, root, kGitTimeoutMs);
    if (!inside.succeeded() || inside.stdOut.rfind("true", 0) != 0)
        return;
    mxos::ProcessRunner::run(git, {"update-index", "--assume-unchanged", "./data/config/mxconfig.json"}, root,
                             kGitTimeoutMs);
}

void selectByData(QComboBox* combo, int code)
{
    const int index = combo->findData(code);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

std::string configPath()
{
    return joinPath(MainDataHolder::getInstance()->m_dataPath, "config/mxconfig.json");
}

} // namespace

ProjectSettings ProjectSettings::capture()
{
    auto holder = MainDataHolder::getInstance();
    ProjectSettings s;
    s.projectType = holder->m_projectType;
    s.bundleType = holder->m_bundleType;
    s.bodyType = holder->m_bodyType;
    s.templ = holder->m_template;
    s.templateName = holder->m_templateName;
    s.templatePath = holder->m_templatePath;
    s.useCache = holder->m_useCache;
    s.globalParams = holder->m_globalParams;
    s.modelParams = holder->m_modelParams;
    s.paramFile = holder->m_paramFile;
    s.hadConfig = readFileBytes(configPath(), s.config);
    return s;
}

void ProjectSettings::restore() const
{
    auto holder = MainDataHolder::getInstance();
    holder->m_projectType = projectType;
    holder->m_bundleType = bundleType;
    holder->m_bodyType = bodyType;
    holder->m_template = templ;
    holder->m_templateName = templateName;
    holder->m_templatePath = templatePath;
    holder->m_useCache = useCache;
    holder->m_globalParams = globalParams;
    holder->m_modelParams = modelParams;
    holder->m_paramFile = paramFile;
}

void ProjectSettings::restoreConfig() const
{
    if (!hadConfig)
        return;
    std::vector<char> now;
    if (readFileBytes(configPath(), now) && now == config)
        return;
    std::string error;
    if (!mx::writeFileSafely(configPath(), std::string(config.begin(), config.end()), false, &error))
        mxTrace("the configuration could not be put back: %s\n", error.c_str());
}

CreateProjectDialog::CreateProjectDialog(bool withFilter)
    : QDialog(nullptr)
    , m_before(ProjectSettings::capture())
    , m_ui(new Ui_CreateProjectUI)
{
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("MxEditor"));
    auto holder = MainDataHolder::getInstance();

    m_ui->p_combo_type->addItem(QString::fromLatin1(kType2d3d), int(ProjectType_2D3D));
    if (withFilter && fileExists(joinPath(holder->m_rootPath, g_dorrikExe)))
        m_ui->p_combo_type->addItem(QString::fromLatin1(kTypeFilter), int(ProjectType_Filter));
    m_ui->p_combo_type->addItem(QString::fromLatin1(kTypeSarvik), int(ProjectType_Sarvik));

    holder->m_template = holder->m_templatesPath + "/default";

    // Templates: "default" first, then every other visible subfolder by name, ignoring case.
    m_ui->p_combo_temp->addItem(QStringLiteral("default"));
    const QDir templates(QString::fromStdString(holder->m_templatesPath));
    for (const QString& name : templates.entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                   QDir::Name | QDir::IgnoreCase)) {
        if (name != QLatin1String("default"))
            m_ui->p_combo_temp->addItem(name);
    }
    m_templatePath = chosenTemplatePath();

    // Body type and component belong to Avix projects, which this dialog does not create.
    for (QWidget* w : std::initializer_list<QWidget*>{m_ui->p_lebel_bodytype, m_ui->p_combo_bodytype,
                                                      m_ui->label_5, m_ui->p_combo_component})
        w->hide();
    const struct { const char* text; int code; } bodies[] = {
        {"Male", BodyType_Male}, {"Female", BodyType_Female},
        {"MaleArt", BodyType_MaleArt}, {"FemaleArt", BodyType_FemaleArt}};
    for (const auto& b : bodies)
        m_ui->p_combo_bodytype->addItem(tr(b.text), b.code);
    const struct { const char* text; int code; } components[] = {
        {"body", BundleType_body}, {"hair", BundleType_hair}, {"clothes", BundleType_clothes},
        {"glass", BundleType_glass}, {"hat", BundleType_hat}, {"anim", BundleType_anim},
        {"decoration", BundleType_decoration}, {"facebeauty", BundleType_facebeauty},
        {"camera", BundleType_camera}};
    for (const auto& c : components)
        m_ui->p_combo_component->addItem(tr(c.text), c.code);
    for (QWidget* w : std::initializer_list<QWidget*>{m_ui->p_lebel_bodytype, m_ui->p_combo_bodytype,
                                                      m_ui->label_5, m_ui->p_combo_component})
        w->setEnabled(false);

    OnInitUI();
    connectSlots();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
}

CreateProjectDialog::~CreateProjectDialog()
{
    delete m_ui;
}

void CreateProjectDialog::connectSlots()
{
    connect(m_ui->p_combo_type, SIGNAL(currentIndexChanged(int)), this,
            SLOT(OnCurrentIndexChanged(int)));
    connect(m_ui->p_combo_temp, SIGNAL(currentIndexChanged(int)), this,
            SLOT(OnCurrentIndexChanged(int)));
    connect(m_ui->p_lineEdit_name, SIGNAL(textChanged(QString)), this, SLOT(OnTextChanged(QString)));
    connect(m_ui->p_btn_ok, SIGNAL(clicked()), this, SLOT(accepted()));
    connect(m_ui->p_btn_cancel, SIGNAL(clicked()), this, SLOT(rejected()));
}

void CreateProjectDialog::OnInitUI()
{
    auto holder = MainDataHolder::getInstance();
    if (!holder->loadConfig()) {
        mxTrace("config load failed!\n");
        return;
    }
    // The list shows the stored template whatever the type: it is the one a switch to 2D&3D
    // offers, and Ok keeps it as the stored name (only a choice in the list changes that).
    const int stored = m_ui->p_combo_temp->findText(QString::fromStdString(holder->m_templateName));
    if (stored >= 0)
        m_ui->p_combo_temp->setCurrentIndex(stored);
    switch (holder->m_projectType) {
    default:
        // A stored type the list does not offer: its first entry, with the stored template.
        mxTrace("config error! code%d\n", holder->m_projectType);
        [[fallthrough]];
    case ProjectType_2D3D: {
        selectByData(m_ui->p_combo_type, ProjectType_2D3D);
        // A stored template that is no longer installed leaves the list on "default".
        m_templatePath = chosenTemplatePath();
        holder->m_template = m_templatePath;
        break;
    }
    case ProjectType_Avix: {
        // There is no Avix entry: the type list stays on its first entry.
        for (QWidget* w : std::initializer_list<QWidget*>{m_ui->p_lebel_bodytype, m_ui->p_combo_bodytype,
                                                          m_ui->label_5, m_ui->p_combo_component})
            w->setEnabled(true);
        m_ui->p_combo_temp->setEnabled(false);
        const int body = holder->m_bodyType;
        if (m_ui->p_combo_bodytype->findData(body) >= 0)
            selectByData(m_ui->p_combo_bodytype, body);
        else
            mxTrace("body config error! code%d\n", body);
        const int bundle = holder->m_bundleType;
        if (bundle >= BundleType_hair && bundle <= BundleType_decoration)
            selectByData(m_ui->p_combo_component, bundle);
        else
            mxTrace("bundle config error! code%d\n", bundle);
        break;
    }
    case ProjectType_Filter:
    case ProjectType_Sarvik:
        // The last type chosen is offered again, shown as a choice made in the dialog would be:
        // a type without templates has no template list to choose from.
        selectByData(m_ui->p_combo_type, holder->m_projectType);
        m_ui->p_combo_temp->setEnabled(projectTypeOfEntry(m_ui->p_combo_type->currentText()) == ProjectType_2D3D);
        break;
    }
}

void CreateProjectDialog::OnCurrentIndexChanged(int idx)
{
    auto holder = MainDataHolder::getInstance();
    if (sender() == m_ui->p_combo_type) {
        const int type = projectTypeOfEntry(m_ui->p_combo_type->currentText());
        holder->m_projectType = type;
        m_ui->p_combo_temp->setEnabled(type == ProjectType_2D3D);
        for (QWidget* w : std::initializer_list<QWidget*>{m_ui->p_lebel_bodytype, m_ui->p_combo_bodytype,
                                                          m_ui->label_5, m_ui->p_combo_component})
            w->setEnabled(false);
    } else if (sender() == m_ui->p_combo_temp && idx >= 0) {
        if (m_savedTemplateName.empty())
            m_savedTemplateName = holder->m_templateName;
        holder->m_templateName = m_ui->p_combo_temp->itemText(idx).toStdString();
        m_templatePath = holder->m_templatesPath + "/" + holder->m_templateName;
    }
}

std::string CreateProjectDialog::chosenTemplatePath() const
{
    const QString entry = m_ui->p_combo_temp->currentText();
    return MainDataHolder::getInstance()->m_templatesPath + "/" +
           (entry.isEmpty() ? std::string("default") : entry.toStdString());
}

void CreateProjectDialog::OnTextChanged(QString text)
{
    m_projectName = text.toLocal8Bit().toStdString();
}

QString CreateProjectDialog::checkProjectName(const QString& name)
{
    if (name.isEmpty())
        return tr("Project name is empty, Please try again.");
    bool bad = name == QLatin1String(".") || name.contains(QLatin1String(".."));
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\:*?\"<>|").contains(c))
            bad = true;
    }
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char(' ')) ||
        name.endsWith(QLatin1Char('.')))
        bad = true;
    if (bad)
        return tr("Project name '%1' can not be used as a folder name (no / \\ : * ? \" < > |, "
                  "no \"..\", no control characters). Please try again.")
            .arg(mx::verbatim(name));
    if (name.toLocal8Bit().size() > kMaxNameBytes)
        return tr("Project name is too long (at most %1 bytes). Please try again.").arg(kMaxNameBytes);
    return QString();
}

void CreateProjectDialog::accepted()
{
    mxTrace("accepted\n");
    auto holder = MainDataHolder::getInstance();
    // The template is the list's current entry, whatever type the dialog opened on: a project
    // always has a template folder to read its parameters from.
    // The stored template name changes only by a choice in the list (OnCurrentIndexChanged).
    m_templatePath = chosenTemplatePath();
    holder->m_template = m_templatePath;
    holder->m_templatePath = m_templatePath;
    holder->m_projectType = projectTypeOfEntry(m_ui->p_combo_type->currentText());

    const QString nameText = m_ui->p_lineEdit_name->text();
    m_projectName = nameText.toLocal8Bit().toStdString();
    if (nameText.isEmpty()) {
        mxTrace("project name is empty!");
        Prompt::instance().warn(this, tr("Warning!"), tr("Project name is empty, Please try again."));
        return;
    }
    // The name becomes a folder and a file name: refuse anything that would leave Projects/.
    const QString problem = checkProjectName(nameText);
    if (!problem.isEmpty()) {
        mxTrace("project name refused: %s\n", m_projectName.c_str());
        Prompt::instance().warn(this, tr("Warning!"), problem);
        return;
    }
    if (TreeViewController::projectFolderTaken(m_projectName)) {
        mxTrace("project already exist!\n");
        Prompt::instance().ask(this, QMessageBox::Warning, tr("Warning!"),
                               tr("Project '") + mx::verbatim(nameText) + tr("' already exist! Please try again."),
                               {tr("Cancel")}, 0, 0);
        return;
    }
    holder->m_useCache = m_ui->useCache->isChecked();
    m_accepted = true;
    holder->saveConfig();
    keepConfigOutOfGit(holder->m_rootPath);
    close();
}

void CreateProjectDialog::rejected()
{
    mxTrace("rejected\n");
    applyCancel();
    close();
}

void CreateProjectDialog::applyCancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    // Everything the dialog changed goes back: the project that stays open keeps its type, body,
    // bundle, template and parameters (its next save or pack must not turn it into another).
    m_before.restore();
    m_projectName.clear();
}

void CreateProjectDialog::done(int result)
{
    // Escape and the close box end here without passing the Cancel button: same outcome.
    if (!m_accepted) {
        if (!m_cancelled)
            mxTrace("rejected\n");
        applyCancel();
    }
    QDialog::done(m_accepted ? QDialog::Accepted : QDialog::Rejected);
    (void)result;
}

void CreateProjectDialog::closeEvent(QCloseEvent* event)
{
    if (!m_accepted && !m_cancelled) {
        mxTrace("rejected\n");
        applyCancel();
    }
    QDialog::closeEvent(event);
}
