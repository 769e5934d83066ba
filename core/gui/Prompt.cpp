#include "core/gui/Prompt.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

namespace core {

namespace {
Prompt* g_installed = nullptr;
}

Prompt::~Prompt() = default;

void Prompt::warn(QWidget* parent, const QString& title, const QString& text, const QString& button)
{
    ask(parent, QMessageBox::Warning, title, text, QStringList{button}, 0);
}

Prompt& Prompt::instance()
{
    static QtPrompt qtPrompt;
    return g_installed ? *g_installed : qtPrompt;
}

Prompt* Prompt::setInstance(Prompt* prompt)
{
    Prompt* old = g_installed;
    g_installed = prompt;
    return old;
}

int QtPrompt::ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                  const QString& text, const QStringList& buttons, int defaultIndex)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    std::vector<QPushButton*> added;
    for (const QString& b : buttons)
        added.push_back(box.addButton(b, QMessageBox::ActionRole));
    if (defaultIndex >= 0 && defaultIndex < static_cast<int>(added.size()))
        box.setDefaultButton(added[static_cast<std::size_t>(defaultIndex)]);
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (box.clickedButton() == added[i])
            return static_cast<int>(i);
    }
    return -1;
}

QString QtPrompt::text(QWidget* parent, const QString& title, const QString& label,
                       const QString& initial, bool* ok)
{
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, ok);
}

QString Prompt::textWithButtons(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial, const QString&, const QString&, bool* ok)
{
    return text(parent, title, label, initial, ok);
}

QString QtPrompt::textWithButtons(QWidget* parent, const QString& title, const QString& label,
                                  const QString& initial, const QString& okText,
                                  const QString& cancelText, bool* ok)
{
    return inputTextWithButtons(parent, title, label, initial, okText, cancelText, ok);
}

QString inputTextWithButtons(QWidget* parent, const QString& title, const QString& label,
                             const QString& initial, const QString& okText, const QString& cancelText,
                             bool* ok)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(okText);
    dialog.setCancelButtonText(cancelText);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (ok)
        *ok = accepted;
    return accepted ? dialog.textValue() : QString();
}

QColor QtPrompt::color(QWidget* parent, const QColor& initial, const QString& title)
{
    return QColorDialog::getColor(initial, parent, title);
}

QString Prompt::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

} // namespace core
