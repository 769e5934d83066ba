#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <QDialog>
#include <QString>

namespace mx { class ScriptBudget; }

class Highlighter;
class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
struct duk_hthread;

/// The JavaScript console: scripts typed here run in an embedded engine whose globals print,
/// console.log and the item-parameter functions reach the live preview's items directly. What
/// scripts print is collected into the output pane. Non-modal; closing only hides it.
class ScriptDebugDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ScriptDebugDialog(QWidget* parent = nullptr);
    ~ScriptDebugDialog() override;

    /// Everything shown in the output pane (UTF-8).
    const std::string& outputText() const { return m_outputText; }
    /// True while a script heap exists.
    bool hasContext() const { return m_ctx != nullptr; }

    /// The process-wide print buffer that print() and console.log() append to.
    static std::string& printBuffer();

    /// How long one evaluation may run (inside the engine's built-ins and the natives too)
    /// before it is stopped with a message in the output.
    static constexpr std::chrono::seconds kTimeLimit{3};
    /// Memory of the heap together with what the natives hand out in one evaluation; a script
    /// that needs more is stopped with a message.
    static constexpr std::size_t kMemoryLimit = std::size_t(32) << 20;
    /// Longest script one evaluation compiles (UTF-8 bytes); a longer one is not run.
    static constexpr std::size_t kSourceLimit = std::size_t(1) << 20;
    /// Changes the limit for this console (kTimeLimit unless set).
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

public slots:
    void OnRunAll();
    void OnRunSelected();
    void OnClearContext();
    void OnClearOutput();
    void OnClearJS();
    void OnCalJSResult();
    void OnScriptChanged();
    void OnScrollvalueChanged();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Form;

    /// Runs code (local 8-bit text) in the current heap, protected: an error that escapes the
    /// script is reported as one output line and ends only this evaluation.
    void evaluate(const std::string& code);
    /// Moves the print buffer into the output text; false when it held nothing.
    bool takePrinted();
    void showOutput();

    std::unique_ptr<Form> m_ui;
    Highlighter* m_highlighter = nullptr;
    std::string m_helpText;
    std::string m_userCode;
    std::string m_lastBatch;
    std::string m_outputText;
    std::string m_displayText;
    duk_hthread* m_ctx = nullptr;
    std::unique_ptr<mx::ScriptBudget> m_budget;
    std::chrono::milliseconds m_timeLimit = kTimeLimit;
    QString m_lineNumText = QStringLiteral("1");
};
