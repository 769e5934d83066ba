// Entry point of the editor: plugin search paths, the application with its default font, the
// session's start and the project chooser (StartUp), the event loop.
#include <clocale>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include "app/PreChoiceController.h"
#include "app/Resources.h"
#include "app/StartUp.h"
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

    // The chooser comes first and alone; closing it before a project is opened or created ends
    // the editor (it is the only window).
    StartUp start;
    start.chooser().show();
    return app.exec();
}
