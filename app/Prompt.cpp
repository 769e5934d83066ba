/*
 * Sends the editor's message boxes and its file, text and color dialogs through one Prompt object.
 * instance() returns the prompt given to setInstance, or else a static QtPrompt that shows real Qt
 * dialogs. warn is built on ask with a single button. Each QtPrompt method blocks until the dialog
 * is closed and then returns what the user picked.
 */
#include "app/Prompt.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

namespace {

// Not owned; while it is null, instance() falls back to the QtPrompt.
Prompt* g_prompt = nullptr;

} // namespace

Prompt::~Prompt() = default;

void Prompt::warn(QWidget* parent, const QString& title, const QString& text)
{
    // Default and escape are both index 0, so Enter and Escape both pick Ok.
    ask(parent, QMessageBox::Warning, title, text, {QStringLiteral("Ok")}, 0, 0);
}

Prompt& Prompt::instance()
{
    // Built on the first call and kept for the rest of the run, even while another prompt is
    // installed.
    static QtPrompt qtPrompt;
    return g_prompt ? *g_prompt : qtPrompt;
}

Prompt* Prompt::setInstance(Prompt* prompt)
{
    // The old prompt is handed back so the caller can put it back with a second call.
    Prompt* old = g_prompt;
    g_prompt = prompt;
    return old;
}

int QtPrompt::ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                  const QString& text, const QStringList& buttons, int defaultIndex,
                  int escapeIndex)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QList<QPushButton*> made;
    for (const QString& label : buttons) {
        // ActionRole keeps QMessageBox from guessing an escape button on its own: with no escape
        // button, Escape and the close box do nothing.
        made.append(box.addButton(label, QMessageBox::ActionRole));
    }
    // An index out of range is skipped, which leaves the box with no default or no escape button.
    if (defaultIndex >= 0 && defaultIndex < made.size())
        box.setDefaultButton(made[defaultIndex]);
    if (escapeIndex >= 0 && escapeIndex < made.size())
        box.setEscapeButton(made[escapeIndex]);
    box.exec();
    // Gives -1 when the clicked button is not one of made, for example when clickedButton() is
    // null.
    return made.indexOf(static_cast<QPushButton*>(box.clickedButton()));
}

QMessageBox::StandardButton QtPrompt::askStandard(QWidget* parent, QMessageBox::Icon icon,
                                                  const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    // For standard buttons, exec() returns the clicked button's StandardButton value, so the cast
    // keeps it.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString QtPrompt::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtPrompt::saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString QtPrompt::existingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QString QtPrompt::text(QWidget* parent, const QString& title, const QString& label,
                       const QString& initial, bool* ok)
{
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, ok);
}

QColor QtPrompt::color(QWidget* parent, const QColor& initial, const QString& title)
{
    return QColorDialog::getColor(initial, parent, title);
}
