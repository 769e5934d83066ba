#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>

#include "core/MainDataHolder.h"

class Ui_CreateProjectUI;

/// The data holder's project settings that choosing a new project changes (type, body, bundle,
/// template, use-cache flag, the template's parameters) and the bytes of the editor
/// configuration, taken at one moment. A cancelled or failed creation puts them back, so the
/// project that stays open is saved and packed as it was.
struct ProjectSettings
{
    std::int32_t projectType = 0;
    std::int32_t bundleType = 0;
    std::int32_t bodyType = 0;
    std::string templ;
    std::string templateName;
    std::string templatePath;
    bool useCache = false;
    std::vector<TemplateParam> globalParams;
    std::vector<TemplateParam> modelParams;
    std::string paramFile;
    bool hadConfig = false;
    std::vector<char> config;

    static ProjectSettings capture();
    /// Puts the settings back into the data holder; the configuration file is written only when
    /// its bytes differ from the ones taken.
    void restore() const;
};

/// Asks for the name, type and template of a new project. When accepted, leaves its results in the
/// data holder (project type, template folder, use-cache flag) and in projectName(), and stores
/// the choice in the editor configuration. Left without Ok (Cancel, Escape, the close box) it
/// puts the data holder back as it was before the dialog was built: callers ask isAccepted().
/// Creates nothing itself.
class CreateProjectDialog : public QDialog
{
    Q_OBJECT

public:
    /// withFilter offers the Filter type when the filter-project tool is installed.
    explicit CreateProjectDialog(bool withFilter);
    ~CreateProjectDialog() override;

    /// The name typed in the name field (valid once the dialog was accepted).
    const std::string& projectName() const { return m_projectName; }
    /// The chosen template's folder, empty until a template was chosen or preselected.
    const std::string& templatePath() const { return m_templatePath; }
    bool isAccepted() const { return m_accepted; }
    Ui_CreateProjectUI* form() const { return m_ui; }

    /// An empty text when name can be a project (folder and file) name, otherwise why not:
    /// empty names, path separators, "..", control characters and :*?"<>| are refused, as are
    /// names that start or end with a blank or a dot and names longer than kMaxNameBytes.
    static QString checkProjectName(const QString& name);
    /// Longest project name in bytes: the project's files (its .mxproj beside a backup and a
    /// temporary copy, the packed bundles) add up to 30 bytes to the name, and a file name may
    /// hold 255.
    static constexpr int kMaxNameBytes = 200;

public slots:
    void OnCurrentIndexChanged(int idx);
    void OnInitUI();
    void OnTextChanged(QString text);
    void accepted();
    void rejected();

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void connectSlots();
    /// Puts the data holder back as it was before the dialog (once).
    void applyCancel();
    /// The template folder of the template list's current entry.
    std::string chosenTemplatePath() const;

    bool m_accepted = false;
    bool m_cancelled = false;
    std::string m_projectName;
    std::string m_savedTemplateName;
    std::string m_templatePath;
    /// The data holder's settings before the dialog changed any of them.
    ProjectSettings m_before;
    Ui_CreateProjectUI* m_ui = nullptr;
};
