#pragma once

#include <memory>

class MxEditor;
class PreChoiceController;

/// What main does before its event loop: the session's start in the working folder
/// (MxEditor::startSession), the interface language the user chose last, and the project chooser
/// over a main window that is built only when the chooser first needs it (a project opened or
/// created). Shows nothing itself: main shows chooser().
class StartUp
{
public:
    StartUp();
    ~StartUp();
    StartUp(const StartUp&) = delete;
    StartUp& operator=(const StartUp&) = delete;

    PreChoiceController& chooser() { return *m_chooser; }
    /// The main window once the chooser built it; null before.
    MxEditor* mainWindow() const { return m_editor.get(); }

private:
    // The chooser goes first: the window must outlive it.
    std::unique_ptr<MxEditor> m_editor;
    std::unique_ptr<PreChoiceController> m_chooser;
};
