#pragma once

#include <string>

#include <QDialog>
#include <QString>

class Ui_CreateProjectUI;

/// Asks for the name, type and template of a new project. Leaves its results in the data holder
/// (project type, 0 when cancelled; template folder; use-cache flag) and in projectName(), and
/// stores the choice in the editor configuration. Creates nothing itself.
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
    /// names that start or end with a blank or a dot.
    static QString checkProjectName(const QString& name);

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
    /// Leaves the cancelled state in the data holder (project type 0, template name restored).
    void applyCancel();

    bool m_accepted = false;
    bool m_cancelled = false;
    std::string m_projectName;
    std::string m_savedTemplateName;
    std::string m_templatePath;
    Ui_CreateProjectUI* m_ui = nullptr;
};
