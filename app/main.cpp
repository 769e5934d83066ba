// Entry point of the editor: plugin search paths, the application with its default font, the
// hidden main window, the project chooser, the event loop.
#include <clocale>

#include <malloc.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include "app/MxEditor.h"
#include "app/PreChoiceController.h"
#include "app/Resources.h"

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
    // Imports allocate and free large scenes in bursts; keeping freed memory in the heap instead
    // of handing it back to the system after every load saves the page faults of the next one.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    initBuiltInResources();
    for (const char* path :
         {"./", "./bins", "./bins/platforms", "../", "../bins", "../bins/platforms"})
        QCoreApplication::addLibraryPath(QString::fromLatin1(path));

    QApplication app(argc, argv);
    // Numbers in every file the editor writes use '.', whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    setDefaultFont(app);

    // The main window is built hidden; the chooser shows it once a project is opened or
    // created. Closing the chooser before that ends the editor (it is the only window).
    MxEditor editor;
    // The chooser and every dialog start in the language the user chose last.
    editor.applyStoredLanguage();
    PreChoiceController chooser(&editor);
    chooser.show();
    return app.exec();
}
