#include "views/ScriptDebugDialog.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>

#include <duktape.h>

#include "core/Helpers.h"
#include "core/Log.h"
#include "platform/script/ScriptBudget.h"
#include "views/TavoLibrary.h"
#include "views/Highlighter.h"

namespace {

const char* const kHelpText =
    "/*\nThis a JavaScript context for debugging\nAvailable API:\n"
    "\t1.mxItemSetParamd(itemid,str_name,float_value);\n"
    "\t2.mxItemSetParamdv(itemid,str_name,float_value_arr);\n"
    "\t3.mxItemSetParams(itemid,str_name,str_value);\n"
    "Example:\nmxItemSetParamd(0,'isAndroid',1);\n"
    "var ret1 = mxItemGetParamd(1,\"hasFinish\");\n"
    "var ret2 = mxItemGetParamd(1, \"allFinish\");\n"
    "console.log(ret1, ret2);\n */ \n\n"
    "try{ \n\t//Test your code here\n\n\n\n}catch(err){\n\tconsole.log(err.stack);\n}\n";

const char* const kSeparator = "\n==========\n";

/// Longest name or text value a trace line shows, and most values of a list it shows.
constexpr int kTraceText = 1000;
constexpr int kTraceValues = 64;
/// Longest error text shown in the output.
constexpr std::size_t kErrorText = 1000;
/// Most text one evaluation prints into the output (more would keep the window busy laying the
/// output pane out); what it printed so far, and whether it printed more.
constexpr std::size_t kOutputLimit = std::size_t(1) << 20;
std::size_t g_printed = 0;
bool g_outputCut = false;

// Natives are registered with a variable argument count and check it themselves; a wrong
// count throws a TypeError in the script. Each reads the clock first (a loop of calls that each
// cost the host more than an instruction ends at the time limit too), and what it hands out of
// the heap (printed text, values passed to the preview) counts against the heap's memory for
// the rest of the evaluation. The engine may throw out of any call that converts or reads a
// script's value, without running destructors: those calls come before any C++ object lives.

mx::ScriptBudget& budget(duk_context* ctx)
{
    duk_memory_functions funcs;
    duk_get_memory_functions(ctx, &funcs);
    return *static_cast<mx::ScriptBudget*>(funcs.udata);
}

/// False (the native then throws a RangeError) when the time is up or the host's copy of bytes
/// does not fit.
bool enter(duk_context* ctx, std::size_t bytes = 0)
{
    mx::ScriptBudget& b = budget(ctx);
    return !b.timeIsUp() && b.reserve(bytes);
}

duk_ret_t jsPrint(duk_context* ctx)
{
    if (!enter(ctx))
        return DUK_RET_RANGE_ERROR;
    const duk_idx_t n = duk_get_top(ctx);
    duk_push_string(ctx, " ");
    duk_insert(ctx, 0);
    duk_join(ctx, n);
    duk_size_t length = 0;
    const char* text = duk_to_lstring(ctx, -1, &length);
    if (g_printed + length + 1 > kOutputLimit) {
        g_outputCut = true;
        return 0;
    }
    if (!budget(ctx).reserve(length + 1))
        return DUK_RET_RANGE_ERROR;
    g_printed += length + 1;
    ScriptDebugDialog::printBuffer().append(text, length);
    ScriptDebugDialog::printBuffer() += '\n';
    return 0;
}

duk_ret_t jsItemGetParamd(duk_context* ctx)
{
    if (!enter(ctx))
        return DUK_RET_RANGE_ERROR;
    if (duk_get_top(ctx) != 2)
        return DUK_RET_TYPE_ERROR;
    const int item = duk_to_int(ctx, 0);
    const char* name = duk_to_string(ctx, 1);
    mxTrace("mxItemGetParamd(%d %.*s)\n", item, kTraceText, name);
    const double value = mxtavo::mxItemGetParamd(item, name);
    mxTrace("==>%f\n", value);
    duk_push_number(ctx, value);
    return 1;
}

duk_ret_t jsItemGetParams(duk_context* ctx)
{
    if (!enter(ctx))
        return DUK_RET_RANGE_ERROR;
    if (duk_get_top(ctx) != 2)
        return DUK_RET_TYPE_ERROR;
    const int item = duk_to_int(ctx, 0);
    const char* name = duk_to_string(ctx, 1);
    mxTrace("mxItemGetParams(%d %.*s)\n", item, kTraceText, name);
    // The answer lives in an engine buffer: the engine may throw (out of memory) past this frame
    // without running destructors, so no C++ allocation may be alive across its calls.
    const int size = 512;
    auto* buffer = static_cast<char*>(duk_push_fixed_buffer(ctx, size));
    const int ret = mxtavo::mxItemGetParams(item, name, buffer, size);
    buffer[size - 1] = '\0';
    mxTrace("==>%s %d\n", buffer, ret);
    if (ret <= 0)
        return 0;  // undefined
    duk_push_string(ctx, buffer);
    return 1;
}

duk_ret_t jsItemSetParamd(duk_context* ctx)
{
    mxTrace("js call mxItemSetParamd\n");
    if (!enter(ctx))
        return DUK_RET_RANGE_ERROR;
    if (duk_get_top(ctx) != 3)
        return DUK_RET_TYPE_ERROR;
    const int item = duk_to_int(ctx, 0);
    const char* name = duk_to_string(ctx, 1);
    const double value = static_cast<float>(duk_to_number(ctx, 2));
    if (!budget(ctx).reserve(std::strlen(name) + sizeof value))
        return DUK_RET_RANGE_ERROR;
    mxTrace("mxItemSetParamd(%d %.*s %f)\n", item, kTraceText, name, value);
    const int ret = mxtavo::mxItemSetParamd(item, name, value);
    mxTrace("==>%d\n", ret);
    duk_push_number(ctx, ret);
    return 1;
}

duk_ret_t jsItemSetParamdv(duk_context* ctx)
{
    if (!enter(ctx))
        return DUK_RET_RANGE_ERROR;
    if (duk_get_top(ctx) != 3)
        return DUK_RET_TYPE_ERROR;
    const int item = duk_to_int(ctx, 0);
    const char* name = duk_to_string(ctx, 1);
    // Reading an element may run a getter that throws; the engine then unwinds past this frame
    // without destructors. The values are gathered into an engine buffer (collected with the
    // heap) and C++ strings are made only after the last call that can throw.
    duk_size_t length = duk_is_array(ctx, 2) ? duk_get_length(ctx, 2) : 0;
    auto* values = static_cast<double*>(duk_push_dynamic_buffer(ctx, 0));
    int count = 0;
    int capacity = 0;
    for (duk_size_t i = 0; i < length; ++i) {
        duk_get_prop_index(ctx, 2, static_cast<duk_uarridx_t>(i));
        if (duk_get_type(ctx, -1) == DUK_TYPE_NUMBER) {
            const double v = duk_get_number(ctx, -1);
            if (count == capacity) {
                capacity = std::max(16, capacity * 2);
                values = static_cast<double*>(duk_resize_buffer(ctx, 3, sizeof(double) * std::size_t(capacity)));
            }
            values[count++] = v;
        }
        duk_pop(ctx);
        length = std::min<duk_size_t>(length, duk_get_length(ctx, 2));  // a getter may shrink it
    }
    if (!budget(ctx).reserve(std::strlen(name) + sizeof(double) * std::size_t(count)))
        return DUK_RET_RANGE_ERROR;
    int ret = 0;
    {
        // The trace shows the first values of a long list.
        std::string list = "[";
        for (int k = 0; k < std::min(count, kTraceValues); ++k)
            list += doubleToString(values[k]) + ",";
        if (count > kTraceValues)
            list += "...,";
        if (count > 0)
            list.back() = ']';
        mxTrace("mxItemSetParamdv(%d %.*s %s %d)\n", item, kTraceText, name, list.c_str(), count);
        ret = mxtavo::mxItemSetParamdv(item, name, count > 0 ? values : nullptr, count);
        mxTrace("==>%d\n", ret);
    }
    duk_push_number(ctx, ret);
    return 1;
}

duk_ret_t jsItemSetParams(duk_context* ctx)
{
    if (!enter(ctx))
        return DUK_RET_RANGE_ERROR;
    if (duk_get_top(ctx) != 3)
        return DUK_RET_TYPE_ERROR;
    const int item = duk_to_int(ctx, 0);
    const char* name = duk_to_string(ctx, 1);
    const char* value = duk_to_string(ctx, 2);
    if (!budget(ctx).reserve(std::strlen(name) + std::strlen(value)))
        return DUK_RET_RANGE_ERROR;
    mxTrace("mxItemSetParams(%d %.*s %.*s)\n", item, kTraceText, name, kTraceText, value);
    const int ret = mxtavo::mxItemSetParams(item, name, value);
    mxTrace("==>%d\n", ret);
    duk_push_number(ctx, ret);
    return 1;
}

duk_ret_t jsSetFocalLengthScale(duk_context* ctx)
{
    mxTrace("js call mxSetFocalLengthScale\n");
    if (!enter(ctx))
        return DUK_RET_RANGE_ERROR;
    if (duk_get_top(ctx) != 1)
        return DUK_RET_TYPE_ERROR;
    const float value = static_cast<float>(duk_to_number(ctx, 0));
    mxTrace("mxSetFocalLengthScale(%f)\n", static_cast<double>(value));
    mxtavo::mxSetFocalLengthScale(value);
    mxTrace("==>%d\n", 1);
    duk_push_number(ctx, 1);
    return 1;
}

void registerFunction(duk_context* ctx, const char* name, duk_c_function fn)
{
    duk_push_c_function(ctx, fn, DUK_VARARGS);
    duk_put_global_string(ctx, name);
}

QPushButton* makeButton(QWidget* parent, const char* objectName)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setMinimumWidth(80);
    return button;
}

QFrame* makeFiller(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

} // namespace

/// The console's form: a framed column of the script editor with its line numbers, the run and
/// clear buttons, and the output pane.
struct ScriptDebugDialog::Form
{
    QLabel* label_2 = nullptr;
    QTextEdit* p_tedt_linenum = nullptr;
    QTextEdit* p_tedt_script = nullptr;
    QPushButton* p_btn_run_all = nullptr;
    QPushButton* p_btn_run_selected = nullptr;
    QPushButton* p_btn_clearjs = nullptr;
    QPushButton* p_btn_clear_context = nullptr;
    QLabel* label = nullptr;
    QTextEdit* p_tedt_output = nullptr;
    QPushButton* p_btn_clear_output = nullptr;

    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName(QStringLiteral("ScriptDialogUI"));
        dialog->resize(599, 650);
        dialog->setWindowIcon(QIcon(QStringLiteral(":/MxEditor/data/qt/icon.ico")));

        auto* outer = new QHBoxLayout(dialog);
        auto* frame = new QFrame(dialog);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        frame->setMinimumWidth(200);
        outer->addWidget(frame);

        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(0, 0, 0, 0);

        label_2 = new QLabel(frame);
        label_2->setObjectName(QStringLiteral("label_2"));
        label_2->setMinimumHeight(20);
        column->addWidget(label_2);

        auto* editorFrame = new QFrame(frame);
        editorFrame->setFrameShape(QFrame::StyledPanel);
        editorFrame->setFrameShadow(QFrame::Sunken);
        auto* editorRow = new QHBoxLayout(editorFrame);
        editorRow->setSpacing(0);
        editorRow->setContentsMargins(0, 0, 0, 0);
        p_tedt_linenum = new QTextEdit(editorFrame);
        p_tedt_linenum->setObjectName(QStringLiteral("p_tedt_linenum"));
        p_tedt_linenum->setFixedWidth(40);
        p_tedt_linenum->setFrameShape(QFrame::NoFrame);
        p_tedt_linenum->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        p_tedt_linenum->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        p_tedt_linenum->setTextInteractionFlags(Qt::NoTextInteraction);
        p_tedt_linenum->setLayoutDirection(Qt::LeftToRight);
        editorRow->addWidget(p_tedt_linenum);
        p_tedt_script = new QTextEdit(editorFrame);
        p_tedt_script->setObjectName(QStringLiteral("p_tedt_script"));
        p_tedt_script->setFrameShape(QFrame::NoFrame);
        p_tedt_script->setAcceptRichText(false);
        editorRow->addWidget(p_tedt_script);
        column->addWidget(editorFrame, 1);

        auto* runRowWidget = new QWidget(frame);
        runRowWidget->setMinimumHeight(30);
        auto* runRow = new QHBoxLayout(runRowWidget);
        runRow->setSpacing(6);
        runRow->setContentsMargins(0, 0, 0, 0);
        p_btn_run_all = makeButton(runRowWidget, "p_btn_run_all");
        p_btn_run_selected = makeButton(runRowWidget, "p_btn_run_selected");
        p_btn_clearjs = makeButton(runRowWidget, "p_btn_clearjs");
        p_btn_clear_context = makeButton(runRowWidget, "p_btn_clear_context");
        runRow->addWidget(p_btn_run_all);
        runRow->addWidget(p_btn_run_selected);
        runRow->addWidget(p_btn_clearjs);
        runRow->addWidget(p_btn_clear_context);
        runRow->addWidget(makeFiller(runRowWidget), 1);
        column->addWidget(runRowWidget);

        label = new QLabel(frame);
        label->setObjectName(QStringLiteral("label"));
        label->setMinimumHeight(20);
        column->addWidget(label);

        p_tedt_output = new QTextEdit(frame);
        p_tedt_output->setObjectName(QStringLiteral("p_tedt_output"));
        p_tedt_output->setMinimumHeight(80);
        p_tedt_output->setMaximumHeight(150);
        column->addWidget(p_tedt_output);

        auto* clearRowWidget = new QWidget(frame);
        clearRowWidget->setMinimumHeight(30);
        auto* clearRow = new QHBoxLayout(clearRowWidget);
        clearRow->setContentsMargins(0, 0, 0, 0);
        p_btn_clear_output = makeButton(clearRowWidget, "p_btn_clear_output");
        clearRow->addWidget(p_btn_clear_output);
        clearRow->addWidget(makeFiller(clearRowWidget), 1);
        column->addWidget(clearRowWidget);
        retranslateUi(dialog);
    }

    /// The texts in the interface language: at set-up and whenever the catalogue changes.
    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(QCoreApplication::translate("ScriptDialogUI", "JavaScript Console"));
        label_2->setText(QCoreApplication::translate("ScriptDialogUI", "JavaScript"));
        label->setText(QCoreApplication::translate("ScriptDialogUI", "Output:"));
        p_btn_run_all->setText(QCoreApplication::translate("ScriptDialogUI", "Run All"));
        p_btn_run_selected->setText(QCoreApplication::translate("ScriptDialogUI", "Run Selected"));
        p_btn_clearjs->setText(QCoreApplication::translate("ScriptDialogUI", "Clear JS Code"));
        p_btn_clear_context->setText(QCoreApplication::translate("ScriptDialogUI", "Clear JS Context"));
        p_btn_clear_output->setText(QCoreApplication::translate("ScriptDialogUI", "Clear Output"));
    }
};

std::string& ScriptDebugDialog::printBuffer()
{
    static std::string buffer;
    return buffer;
}

ScriptDebugDialog::ScriptDebugDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Form>())
{
    m_ui->setupUi(this);
    connect(m_ui->p_btn_clear_context, &QPushButton::clicked, this, &ScriptDebugDialog::OnClearContext);
    connect(m_ui->p_btn_clear_output, &QPushButton::clicked, this, &ScriptDebugDialog::OnClearOutput);
    connect(m_ui->p_btn_run_all, &QPushButton::clicked, this, &ScriptDebugDialog::OnRunAll);
    connect(m_ui->p_btn_run_selected, &QPushButton::clicked, this, &ScriptDebugDialog::OnRunSelected);
    connect(m_ui->p_btn_clearjs, &QPushButton::clicked, this, &ScriptDebugDialog::OnClearJS);
    connect(m_ui->p_tedt_script, &QTextEdit::textChanged, this, &ScriptDebugDialog::OnScriptChanged);
    connect(m_ui->p_tedt_script->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ScriptDebugDialog::OnScrollvalueChanged);

    printBuffer().clear();
    m_helpText = kHelpText;

    QFont font;
    font.setPointSize(9);
    m_ui->p_tedt_script->setFont(font);
    m_ui->p_tedt_script->setPlainText(QString::fromLocal8Bit((m_helpText + m_userCode).c_str()));
    m_ui->p_tedt_script->setTabStopDistance(24);
    m_highlighter = new Highlighter(m_ui->p_tedt_script->document());
    OnClearContext();

    m_ui->p_tedt_linenum->setFont(font);
    QTextOption option = m_ui->p_tedt_linenum->document()->defaultTextOption();
    option.setAlignment(Qt::AlignRight);
    m_ui->p_tedt_linenum->document()->setDefaultTextOption(option);
    m_ui->p_tedt_linenum->setStyleSheet(QStringLiteral(
        "QTextEdit {background: #EEEEEE;border: 1px solid #DDDDDD;border - radius: 3px;}"));
    m_ui->p_tedt_linenum->setPlainText(m_lineNumText);
    OnScriptChanged();
}

ScriptDebugDialog::~ScriptDebugDialog()
{
    if (m_ctx)
        duk_destroy_heap(m_ctx);
    delete m_highlighter;
}

void ScriptDebugDialog::OnClearContext()
{
    mxTrace("clear js context\n");
    if (m_ctx) {
        duk_destroy_heap(m_ctx);
        m_ctx = nullptr;
    }
    // The budget is the heap's user data: the engine asks it for time between instructions and
    // in its built-ins, and for memory on every allocation.
    m_budget = std::make_unique<mx::ScriptBudget>(kMemoryLimit);
    m_ctx = duk_create_heap(mx::ScriptBudget::alloc, mx::ScriptBudget::realloc, mx::ScriptBudget::free, m_budget.get(),
                            nullptr);
    if (!m_ctx) {
        mxTrace("JS context create failed!!!\n");
        return;
    }
    registerFunction(m_ctx, "print", jsPrint);
    if (duk_peval_string(m_ctx, "var console={log:print};") != 0)
        mxTrace("console set-up failed: %s\n", duk_safe_to_string(m_ctx, -1));
    duk_pop(m_ctx);
    registerFunction(m_ctx, "mxItemSetParamd", jsItemSetParamd);
    registerFunction(m_ctx, "mxItemSetParamdv", jsItemSetParamdv);
    registerFunction(m_ctx, "mxItemSetParams", jsItemSetParams);
    registerFunction(m_ctx, "mxItemGetParamd", jsItemGetParamd);
    registerFunction(m_ctx, "mxItemGetParams", jsItemGetParams);
    registerFunction(m_ctx, "mxSetFocalLengthScale", jsSetFocalLengthScale);
}

void ScriptDebugDialog::evaluate(const std::string& code)
{
    std::string utf8;
    try {
        utf8 = wideToUtf8(ansiToWide(code));
    } catch (const std::exception&) {
        mxTrace("script text conversion failed\n");
    }
    if (m_ctx && utf8.size() > kSourceLimit) {
        // The compiler's work and memory grow with the text: such a script is not compiled.
        const QString text = QCoreApplication::translate("ScriptDialogUI", "Script not run: it is longer than %1 MB.");
        const std::string message = text.arg(kSourceLimit >> 20).toUtf8().toStdString();
        mxTrace("%s\n", message.c_str());
        printBuffer() += message + "\n";
    } else if (m_ctx) {
        // Protected evaluation: a syntax error or an uncaught exception ends this run only, and
        // a script that runs past the time limit or the heap's memory is stopped (an endless
        // loop or a runaway allocation would otherwise freeze the editor with the user's
        // unsaved work). Reading the error may run the script's code: within the same time.
        m_budget->clearRefused();
        g_printed = 0;
        g_outputCut = false;
        m_budget->arm(m_timeLimit);
        const bool failed = duk_peval_string(m_ctx, utf8.c_str()) != 0;
        std::string error;
        if (failed && !m_budget->expired()) {
            duk_size_t length = 0;
            const char* text = duk_safe_to_lstring(m_ctx, -1, &length);
            error.assign(text, std::min<std::size_t>(length, kErrorText));
            if (length > kErrorText)
                error += "...";
        }
        // The reason is the limit reached first, as for the preview's scripts: a script refused
        // memory may run out of time on its error, one out of time may be refused memory for it.
        const bool outOfMemory = m_budget->hostRefused() || (failed && m_budget->refused());
        const bool stopped = m_budget->expired() &&
                             !(outOfMemory && m_budget->firstReached() == mx::ScriptBudget::Limit::Memory);
        const bool full = !stopped && outOfMemory;
        m_budget->disarm();
        // What the natives handed out was counted for this run only.
        m_budget->release(m_budget->hostBytes());
        if (g_outputCut) {
            const QString text = QCoreApplication::translate("ScriptDialogUI",
                                                             "Output cut: the script printed more than %1 MB.");
            printBuffer() += text.arg(kOutputLimit >> 20).toUtf8().toStdString() + "\n";
        }
        if (stopped) {
            const long long ms = static_cast<long long>(m_timeLimit.count());
            const QString text = QCoreApplication::translate("ScriptDialogUI",
                                                             "Script stopped: it ran longer than %1 s.");
            const std::string message = text.arg(QString::number(ms / 1000.0, 'g', 3)).toUtf8().toStdString();
            mxTrace("%s\n", message.c_str());
            printBuffer() += message + "\n";
        } else if (full) {
            const QString text = QCoreApplication::translate("ScriptDialogUI",
                                                             "Script stopped: it needed more than %1 MB of memory.");
            const std::string message = text.arg(kMemoryLimit >> 20).toUtf8().toStdString();
            mxTrace("%s\n", message.c_str());
            printBuffer() += message + "\n";
        } else if (failed) {
            mxTrace("js error: %s\n", error.c_str());
            printBuffer() += "Uncaught " + error + "\n";
        }
        duk_pop(m_ctx);
    }
    m_outputText += kSeparator;
    showOutput();
    OnCalJSResult();
}

void ScriptDebugDialog::OnRunAll()
{
    mxTrace("Run all script\n");
    OnClearContext();
    const std::string code = m_ui->p_tedt_script->toPlainText().toLocal8Bit().toStdString();
    const QTextCursor cursor = m_ui->p_tedt_script->textCursor();
    mxTrace("sel:[%d,%d] size:%d\n", cursor.selectionStart(), cursor.selectionEnd(),
            static_cast<int>(code.size()));
    evaluate(code);
}

void ScriptDebugDialog::OnRunSelected()
{
    mxTrace("Run selected script\n");
    const QTextCursor cursor = m_ui->p_tedt_script->textCursor();
    const std::string selected = cursor.selectedText().toLocal8Bit().toStdString();
    if (selected.empty()) {
        mxTrace("No Text seleceted\n");
        return;
    }
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    mxTrace("selectedtext:%s\n", selected.c_str());
    mxTrace("sel:[%d,%d] size:%d\n", start, end, static_cast<int>(selected.size()));
    // The plain text keeps ordinary line breaks where the selection has paragraph separators.
    const std::string code =
        m_ui->p_tedt_script->toPlainText().mid(start, end - start).toLocal8Bit().toStdString();
    mxTrace("eval utf-8[%s]\n", code.c_str());
    evaluate(code);
}

bool ScriptDebugDialog::takePrinted()
{
    m_lastBatch.swap(printBuffer());
    printBuffer().clear();
    if (m_lastBatch.empty())
        return false;
    m_outputText += m_lastBatch;
    return true;
}

void ScriptDebugDialog::showOutput()
{
    try {
        m_displayText = wideToAnsi(utf8ToWide(m_outputText));
    } catch (const std::exception&) {
        // Text the engine produced that is not valid UTF-8 (a lone surrogate): nothing to show
        // until the output is cleared.
        m_displayText.clear();
    }
    m_ui->p_tedt_output->setPlainText(QString::fromLocal8Bit(m_displayText.c_str()));
}

void ScriptDebugDialog::OnCalJSResult()
{
    if (!isVisible())
        return;
    if (takePrinted())
        showOutput();
}

void ScriptDebugDialog::changeEvent(QEvent* event)
{
    // The console is made once, before the user picks a language: it follows every switch.
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
    QDialog::changeEvent(event);
}

void ScriptDebugDialog::paintEvent(QPaintEvent* event)
{
    if (takePrinted())
        showOutput();
    QScrollBar* bar = m_ui->p_tedt_output->verticalScrollBar();
    bar->setValue(bar->maximum());
    QDialog::paintEvent(event);
}

void ScriptDebugDialog::OnClearOutput()
{
    mxTrace("clear output\n");
    m_outputText.clear();
    m_lastBatch.clear();
    m_displayText.clear();
    m_ui->p_tedt_output->clear();
}

void ScriptDebugDialog::OnClearJS()
{
    mxTrace("clear js\n");
    m_userCode.clear();
    m_ui->p_tedt_script->setPlainText(QString::fromLocal8Bit(m_helpText.c_str()));
}

void ScriptDebugDialog::OnScriptChanged()
{
    const int n = m_ui->p_tedt_script->document()->blockCount();
    int m = m_ui->p_tedt_linenum->document()->blockCount();
    while (m < n) {
        ++m;
        m_lineNumText += QLatin1Char('\n') + QString::number(m);
    }
    for (int i = 0; i < m - n; ++i) {
        const int cut = m_lineNumText.lastIndexOf(QLatin1Char('\n'));
        if (cut > 0)
            m_lineNumText.truncate(cut);
    }
    m_ui->p_tedt_linenum->setPlainText(m_lineNumText);
    OnScrollvalueChanged();
}

void ScriptDebugDialog::OnScrollvalueChanged()
{
    m_ui->p_tedt_linenum->verticalScrollBar()->setValue(
        m_ui->p_tedt_script->verticalScrollBar()->value());
}
