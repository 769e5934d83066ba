// Entry point of the editor: plugin search paths, the application with its default font, the
// project chooser, the main window built when the chooser first needs it, the event loop.
#include <clocale>

#include <functional>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include "app/Language.h"
#include "app/MxEditor.h"
#include "app/PreChoiceController.h"
#include "app/Resources.h"
#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "pack/PackMemory.h"

namespace {

/// The interface font: SimHei where installed, else the first CJK family found, else Qt's own.
void setDefaultFont(QApplication& app)
{
    QFont font = QApplication::font();
    const QStringList installed = QFontDatabase().families();
    for (const char* family : {"SimHei", "WenQuanYi Zen Hei", "Noto Sans CJK SC"}) {
        if (installed.contains(QString::fromLatin1(family), Qt::CaseInsensitive)) {
            font.setFamily(QString::fromLatin1(family));
            break;
        }
    }
    font.setPointSize(9);
    app.setFont(font);
}

} // namespace

int main(int argc, char* argv[])
{
    // Imports and packs allocate and free large blocks in bursts: they stay in the heap while the
    // work goes on, and what a pack's worker threads free goes back to the system (see PackMemory).
    mxpack::configureHeap();
    initBuiltInResources();
    for (const char* path :
         {"./", "./bins", "./bins/platforms", "../", "../bins", "../bins/platforms"})
        QCoreApplication::addLibraryPath(QString::fromLatin1(path));

    QApplication app(argc, argv);
    // Numbers in every file the editor writes use '.', whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    setDefaultFont(app);

    // The chooser comes first and alone: the main window (its GL views, the reference meshes, the
    // release check) is built when the chooser first needs it, once a project is opened or
    // created, so the editor is quiet as soon as the chooser is on screen. Closing the chooser
    // before that ends the editor (it is the only window). The chooser needs the working folder's
    // paths and the language the user chose last; the main window sets up the same again when it
    // is built.
    const std::string root = QDir::currentPath().toLocal8Bit().toStdString();
    auto holder = MainDataHolder::getInstance();
    holder->m_rootPath = root;
    holder->m_dataPath = root + "/data";
    holder->m_projectsPath = root + "/Projects";
    const int stored = language::stored(joinPath(holder->m_dataPath, "config/mxconfig.json"));
    language::install(root, stored == language::English ? language::English : language::Chinese);

    std::unique_ptr<MxEditor> editor;
    auto mainWindow = [&editor]() {
        if (!editor) {
            editor = std::make_unique<MxEditor>();
            // Every dialog goes on in the language the user chose last.
            editor->applyStoredLanguage();
        }
        return editor.get();
    };
    PreChoiceController chooser(mainWindow);
    chooser.show();
    return app.exec();
}
