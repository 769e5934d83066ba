#pragma once

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace core {

/// Modal questions asked below the application layer (project tree, attribute panel): message
/// boxes with the caller's button texts, a line of text and a colour. The default shows the Qt
/// dialogs; tests install their own with setInstance() to answer without a person.
class Prompt
{
public:
    virtual ~Prompt();

    /// A modal box with the given buttons (first one the default unless defaultIndex says
    /// otherwise); returns the index of the pressed button, -1 when closed without one.
    virtual int ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                    const QString& text, const QStringList& buttons, int defaultIndex = 0) = 0;
    /// A line of text; *ok tells whether the user accepted.
    virtual QString text(QWidget* parent, const QString& title, const QString& label,
                         const QString& initial, bool* ok) = 0;
    /// A line of text whose accept and cancel buttons read okText and cancelText. The default
    /// asks through text(); *ok tells whether the user accepted.
    virtual QString textWithButtons(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial, const QString& okText,
                                    const QString& cancelText, bool* ok);
    /// A colour; invalid when cancelled.
    virtual QColor color(QWidget* parent, const QColor& initial, const QString& title) = 0;
    /// A file to open; empty when cancelled. The default shows the Qt file dialog.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter);

    /// A warning box with one button.
    void warn(QWidget* parent, const QString& title, const QString& text,
              const QString& button = QStringLiteral("Cancel"));

    /// The prompt in use (the Qt dialogs unless another was installed).
    static Prompt& instance();
    /// Installs prompt (not owned; nullptr restores the Qt dialogs); returns the previous one.
    static Prompt* setInstance(Prompt* prompt);
};

/// The Qt input dialog with the given button texts; *ok tells whether the user accepted.
QString inputTextWithButtons(QWidget* parent, const QString& title, const QString& label,
                             const QString& initial, const QString& okText, const QString& cancelText,
                             bool* ok);

/// The Qt dialogs behind Prompt.
class QtPrompt final : public Prompt
{
public:
    int ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            const QStringList& buttons, int defaultIndex) override;
    QString text(QWidget* parent, const QString& title, const QString& label,
                 const QString& initial, bool* ok) override;
    QString textWithButtons(QWidget* parent, const QString& title, const QString& label,
                            const QString& initial, const QString& okText, const QString& cancelText,
                            bool* ok) override;
    QColor color(QWidget* parent, const QColor& initial, const QString& title) override;
};

} // namespace core
