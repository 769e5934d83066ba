#pragma once

#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QWidget;

/// The one way the editor asks the user something modally: message boxes, file dialogs and a
/// line of text. Every layer asks through instance(); the default shows the Qt dialogs, and tests
/// install their own with setInstance() to answer without a person.
class Prompt
{
public:
    virtual ~Prompt();

    /// Shows a modal message box with custom buttons (texts in order; defaultIndex is the
    /// default button). escapeIndex names the button that Escape and the close box press; with -1
    /// neither Escape nor the close box does anything (a box with a single button still closes
    /// with it). Returns the index of the pressed button, -1 when closed without one. The reasons
    /// carried in text (platform/os/Reason.h) are shown in the interface language (mx::shownText).
    int ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            const QStringList& buttons, int defaultIndex = 0, int escapeIndex = -1);
    /// ask() with a picture in place of the standard icon (an information box when the picture
    /// is null).
    int askWithPicture(QWidget* parent, const QPixmap& picture, const QString& title,
                       const QString& text, const QStringList& buttons, int defaultIndex = 0,
                       int escapeIndex = -1);
    /// Shows a modal box with standard buttons; returns the pressed one.
    QMessageBox::StandardButton askStandard(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton);
    /// A file to open; empty when cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    /// Several files to open; empty when cancelled. The default asks for one file.
    virtual QStringList openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter);
    /// A line of text; *ok tells whether the user accepted.
    virtual QString text(QWidget* parent, const QString& title, const QString& label,
                         const QString& initial, bool* ok) = 0;
    /// A line of text whose accept and cancel buttons read okText and cancelText; the default
    /// asks through text().
    virtual QString textWithButtons(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial, const QString& okText,
                                    const QString& cancelText, bool* ok);

    /// A warning box with the single button `button` (okButton() when empty), which Escape
    /// presses too.
    void warn(QWidget* parent, const QString& title, const QString& text, const QString& button = QString());

    /// The button text that backs out of a question, in the interface language. A box that only
    /// tells something (a warning, a refusal) has okButton().
    static QString cancelButton();
    /// The button text of a box that only tells something, in the interface language.
    static QString okButton();

    /// The prompt in use (the Qt dialogs unless a test installed another).
    static Prompt& instance();
    /// Installs prompt (not owned; nullptr restores the Qt dialogs) and returns the previous one.
    static Prompt* setInstance(Prompt* prompt);

protected:
    /// The box of ask(), its text already in the interface language.
    virtual int showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                        const QStringList& buttons, int defaultIndex, int escapeIndex) = 0;
    /// The box of askWithPicture(); the default ignores the picture.
    virtual int showBoxWithPicture(QWidget* parent, const QPixmap& picture, const QString& title,
                                   const QString& text, const QStringList& buttons, int defaultIndex,
                                   int escapeIndex);
    /// The box of askStandard().
    virtual QMessageBox::StandardButton showStandardBox(QWidget* parent, QMessageBox::Icon icon,
                                                        const QString& title, const QString& text,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton) = 0;
};

/// The Qt dialogs behind Prompt.
class QtPrompt final : public Prompt
{
public:
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QStringList openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) override;
    QString text(QWidget* parent, const QString& title, const QString& label,
                 const QString& initial, bool* ok) override;
    QString textWithButtons(QWidget* parent, const QString& title, const QString& label,
                            const QString& initial, const QString& okText, const QString& cancelText,
                            bool* ok) override;

protected:
    int showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                const QStringList& buttons, int defaultIndex, int escapeIndex) override;
    int showBoxWithPicture(QWidget* parent, const QPixmap& picture, const QString& title,
                           const QString& text, const QStringList& buttons, int defaultIndex,
                           int escapeIndex) override;
    QMessageBox::StandardButton showStandardBox(QWidget* parent, QMessageBox::Icon icon,
                                                const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) override;
};
