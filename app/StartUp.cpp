#include "app/StartUp.h"

#include "app/Language.h"
#include "app/MxEditor.h"
#include "app/PreChoiceController.h"
#include "core/Helpers.h"
#include "core/MainDataHolder.h"

StartUp::StartUp()
{
    // The working folder's paths, the log and the start marker come before anything is shown:
    // the chooser lists the projects and templates below the folder, and a crash in the chooser
    // leaves this run's marker. The main window (its GL views, the reference meshes, the release
    // check) waits until a project is opened or created, so the chooser comes up at once.
    MxEditor::startSession();
    auto holder = MainDataHolder::getInstance();
    const int stored = language::stored(joinPath(holder->m_dataPath, "config/mxconfig.json"));
    language::install(holder->m_rootPath,
                      stored == language::English ? language::English : language::Chinese);

    m_chooser = std::make_unique<PreChoiceController>([this]() {
        if (!m_editor) {
            m_editor = std::make_unique<MxEditor>();
            // Every dialog goes on in the language the user chose last.
            m_editor->applyStoredLanguage();
        }
        return m_editor.get();
    });
}

StartUp::~StartUp() = default;
