#pragma once

// A prompt that answers the editor's modal questions by script and records what was asked, for
// every layer at once (the project tree, the packer, the preview and the main window ask through
// the one installed prompt).
#include <functional>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QPixmap>
#include <QSize>
#include <QStringList>

#include "core/gui/GuiThread.h"
#include "core/gui/Prompt.h"

namespace mxtest {

class FakePrompt final : public Prompt
{
public:
    /// One message box as it would have been shown.
    struct Asked
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QStringList buttons;
        int defaultIndex = 0;
        int escapeIndex = -1;
        QSize picture;  ///< size of the picture shown in place of the icon (empty: none)
    };

    std::vector<Asked> asked;        ///< every message box, in order
    std::vector<QString> texts;      ///< the text of every box and the label of every text question
    std::vector<int> answers;        ///< ask(): button indexes, front first
    int answerWhenExhausted = -1;    ///< ask() once answers is empty (-1: closed without a button)
    std::vector<QMessageBox::StandardButton> standardAnswers;  ///< askStandard(); then the default
    std::vector<QString> files;      ///< openFileName(), front first; then fileAnswer
    QString fileAnswer;
    std::vector<QWidget*> fileParents;  ///< the parent of every openFileName(), in order
    QStringList fileListAnswer;      ///< openFileNames()
    QString answerText;              ///< text() and textWithButtons()
    bool answerOk = false;
    QStringList textButtons;         ///< accept and cancel texts of the last textWithButtons()
    int offGuiThread = 0;            ///< questions asked from another thread than the window's


    /// Runs while a message box is shown, as the window's events do under a real box (the focus
    /// leaves the field that was edited, timers fire).
    std::function<void()> whileShown;

protected:
    int showBox(QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text,
                const QStringList& buttons, int defaultIndex, int escapeIndex) override
    {
        noteThread();
        if (whileShown)
            whileShown();
        asked.push_back({icon, title, text, buttons, defaultIndex, escapeIndex, {}});
        texts.push_back(text);
        return next(answers, answerWhenExhausted);
    }
    int showBoxWithPicture(QWidget* parent, const QPixmap& picture, const QString& title, const QString& text,
                           const QStringList& buttons, int defaultIndex, int escapeIndex) override
    {
        const int answer = showBox(parent, QMessageBox::Information, title, text, buttons, defaultIndex, escapeIndex);
        asked.back().picture = picture.size();
        return answer;
    }
    QMessageBox::StandardButton showStandardBox(QWidget*, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons,
                                                QMessageBox::StandardButton defaultButton) override
    {
        noteThread();
        asked.push_back({icon, title, text, {}, 0, -1, {}});
        texts.push_back(text);
        return next(standardAnswers, defaultButton);
    }

public:
    QString openFileName(QWidget* parent, const QString&, const QString&, const QString&) override
    {
        noteThread();
        fileParents.push_back(parent);
        return next(files, fileAnswer);
    }
    QStringList openFileNames(QWidget*, const QString&, const QString&, const QString&) override
    {
        return fileListAnswer;
    }
    QString text(QWidget*, const QString&, const QString& label, const QString&, bool* ok) override
    {
        noteThread();
        texts.push_back(label);
        if (ok)
            *ok = answerOk;
        return answerText;
    }
    QString textWithButtons(QWidget* parent, const QString& title, const QString& label,
                            const QString& initial, const QString& okText, const QString& cancelText,
                            bool* ok) override
    {
        textButtons = QStringList{okText, cancelText};
        return text(parent, title, label, initial, ok);
    }

    /// Titles of the boxes, in order.
    QStringList titles() const
    {
        QStringList t;
        for (const Asked& a : asked)
            t << a.title;
        return t;
    }
    /// The boxes as "title|text|button,button", in order.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const Asked& a : asked)
            out.push_back((a.title + "|" + a.text + "|" + a.buttons.join(",")).toStdString());
        return out;
    }

private:
    /// A box belongs to the window's thread; a worker showing one is a fault of the caller.
    void noteThread()
    {
        if (!mx::onGuiThread())
            ++offGuiThread;
    }

    template <class T>
    static T next(std::vector<T>& queue, const T& otherwise)
    {
        if (queue.empty())
            return otherwise;
        const T value = queue.front();
        queue.erase(queue.begin());
        return value;
    }
};

/// Installs a prompt for the lifetime of the guard and puts the previous one back.
class PromptGuard
{
public:
    explicit PromptGuard(Prompt* prompt) : m_old(Prompt::setInstance(prompt)) {}
    ~PromptGuard() { Prompt::setInstance(m_old); }
    PromptGuard(const PromptGuard&) = delete;
    PromptGuard& operator=(const PromptGuard&) = delete;

private:
    Prompt* m_old;
};

} // namespace mxtest
