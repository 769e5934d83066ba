/*
 * Routes every dialog through one replaceable Prompt: instance() returns the one given to
 * setInstance, or else a static QtPrompt. The base ask methods pass their text through
 * mx::shownText and then to showBox, showBoxWithPicture or showStandardBox. The base class also
 * gives fallbacks: a picture box without the picture, a text prompt without custom button labels,
 * and a single-file pick where several files are asked for. QtPrompt builds these with
 * QMessageBox, QFileDialog and QInputDialog, and every message box is first shortened by fitText.
 */
#include "core/gui/Prompt.h"

#include "core/gui/ReasonText.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

namespace {

// Set by setInstance and not owned here; while it is null, instance() returns its static QtPrompt.
Prompt* g_prompt = nullptr;

/// Lines and characters a line a box shows in its text; the rest is in its details.
constexpr int kBoxLines = 20;
constexpr int kBoxLineChars = 200;

/// Keeps the box within the screen: a text of more lines than fit (a long list of files) shows its
/// first lines, and the whole text goes into the box's details, which scroll.
void fitText(QMessageBox& box)
{
    const QString text = box.text();
    QStringList lines = text.split(QLatin1Char('\n'));
    // cut records whether anything was shortened; only then are the text replaced and the details
    // set, so a text that fits leaves the box untouched.
    bool cut = lines.size() > kBoxLines;
    if (cut)
        lines = lines.mid(0, kBoxLines);
    for (QString& line : lines) {
        if (line.size() > kBoxLineChars) {
            // Example: a 250-character line keeps its first 200 characters followed by an ellipsis
            // character.
            line = line.left(kBoxLineChars) + QChar(0x2026);
            cut = true;
        }
    }
    if (!cut)
        return;
    // Counts the dropped lines as the original line count (newlines + 1) minus the kept lines: a
    // 35-line text gives 35 - 20 = 15. When only overlong lines were cut, this is 0 and no note is
    // added.
    const int more = text.count(QLatin1Char('\n')) + 1 - lines.size();
    if (more > 0)
        lines << QCoreApplication::translate("Prompt", "... and %n more line(s): see Show Details.", "", more);
    box.setText(lines.join(QLatin1Char('\n')));
    box.setDetailedText(text);
}

/// Adds the buttons, runs the box and returns the index of the pressed button.
int runBox(QMessageBox& box, const QStringList& buttons, int defaultIndex, int escapeIndex)
{
    // Plain text is set before fitText reads box.text(), so markup in the text is shown literally.
    box.setTextFormat(Qt::PlainText);
    fitText(box);
    QList<QPushButton*> made;
    for (const QString& label : buttons) {
        // ActionRole keeps QMessageBox from guessing an escape button on its own: with no escape
        // button, Escape and the close box do nothing.
        made.append(box.addButton(label, QMessageBox::ActionRole));
    }
    // Out-of-range indices such as -1 leave the box without a default or escape button.
    if (defaultIndex >= 0 && defaultIndex < made.size())
        box.setDefaultButton(made[defaultIndex]);
    if (escapeIndex >= 0 && escapeIndex < made.size())
        box.setEscapeButton(made[escapeIndex]);
    box.exec();
    // Gives the position of the pressed button in buttons, or -1 when the clicked button is not
    // one of those added here.
    return made.indexOf(static_cast<QPushButton*>(box.clickedButton()));
}

} // namespace

Prompt::~Prompt() = default;

void Prompt::warn(QWidget* parent, const QString& title, const QString& text, const QString& button)
{
    // An empty label falls back to okButton(), and that single button is both the default and the
    // escape button.
    ask(parent, QMessageBox::Warning, title, text, {button.isEmpty() ? okButton() : button}, 0, 0);
}

QString Prompt::cancelButton()
{
    return QCoreApplication::translate("Prompt", "Cancel");
}

QString Prompt::okButton()
{
    return QCoreApplication::translate("Prompt", "Ok");
}

int Prompt::ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                const QStringList& buttons, int defaultIndex, int escapeIndex)
{
    // The text is passed through mx::shownText first, so every implementation of showBox receives
    // the shown form.
    return showBox(parent, icon, title, mx::shownText(text), buttons, defaultIndex, escapeIndex);
}

int Prompt::askWithPicture(QWidget* parent, const QPixmap& picture, const QString& title, const QString& text,
                           const QStringList& buttons, int defaultIndex, int escapeIndex)
{
    return showBoxWithPicture(parent, picture, title, mx::shownText(text), buttons, defaultIndex,
                              escapeIndex);
}

QMessageBox::StandardButton Prompt::askStandard(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton)
{
    return showStandardBox(parent, icon, title, mx::shownText(text), buttons, defaultButton);
}

// Fallback for implementations without pictures: the picture is dropped and a plain Information
// box is shown.
int Prompt::showBoxWithPicture(QWidget* parent, const QPixmap&, const QString& title, const QString& text,
                               const QStringList& buttons, int defaultIndex, int escapeIndex)
{
    return showBox(parent, QMessageBox::Information, title, text, buttons, defaultIndex, escapeIndex);
}

// Fallback that ignores the custom OK and Cancel labels and uses the plain text prompt.
QString Prompt::textWithButtons(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial, const QString&, const QString&, bool* ok)
{
    return text(parent, title, label, initial, ok);
}

QStringList Prompt::openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter)
{
    // Fallback that offers a single file. An empty name, as from a cancelled dialog, gives an
    // empty list rather than a list holding one empty string.
    const QString one = openFileName(parent, caption, dir, filter);
    return one.isEmpty() ? QStringList() : QStringList{one};
}

Prompt& Prompt::instance()
{
    // A function-local static, built on the first call and used whenever no instance has been set.
    static QtPrompt qtPrompt;
    return g_prompt ? *g_prompt : qtPrompt;
}

Prompt* Prompt::setInstance(Prompt* prompt)
{
    // Returns the previous instance so the caller can put it back; passing null returns to
    // QtPrompt.
    Prompt* old = g_prompt;
    g_prompt = prompt;
    return old;
}

int QtPrompt::showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                  const QString& text, const QStringList& buttons, int defaultIndex,
                  int escapeIndex)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    return runBox(box, buttons, defaultIndex, escapeIndex);
}

int QtPrompt::showBoxWithPicture(QWidget* parent, const QPixmap& picture, const QString& title,
                             const QString& text, const QStringList& buttons, int defaultIndex,
                             int escapeIndex)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    // With a null picture, the box keeps its standard Information icon.
    if (!picture.isNull())
        box.setIconPixmap(picture);
    return runBox(box, buttons, defaultIndex, escapeIndex);
}

QMessageBox::StandardButton QtPrompt::showStandardBox(QWidget* parent, QMessageBox::Icon icon,
                                                  const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    fitText(box);
    box.setDefaultButton(defaultButton);
    // For a box of standard buttons, exec() returns the value of the pressed standard button.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString QtPrompt::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList QtPrompt::openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString QtPrompt::text(QWidget* parent, const QString& title, const QString& label,
                       const QString& initial, bool* ok)
{
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, ok);
}

QString QtPrompt::textWithButtons(QWidget* parent, const QString& title, const QString& label,
                                  const QString& initial, const QString& okText,
                                  const QString& cancelText, bool* ok)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(okText);
    dialog.setCancelButtonText(cancelText);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // ok is written only when given; a rejected dialog returns an empty string whatever was typed.
    if (ok)
        *ok = accepted;
    return accepted ? dialog.textValue() : QString();
}
