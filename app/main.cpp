// Entry point of the editor: plugin search paths, the application with its default font, the
// main window, the event loop.
#include <clocale>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include "app/MxEditor.h"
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
    initBuiltInResources();
    for (const char* path :
         {"./", "./bins", "./bins/platforms", "../", "../bins", "../bins/platforms"})
        QCoreApplication::addLibraryPath(QString::fromLatin1(path));

    QApplication app(argc, argv);
    // Numbers in every file the editor writes use '.', whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    setDefaultFont(app);

    // The main window is shown directly until the project chooser takes over that role.
    MxEditor editor;
    editor.showWithoutProject();
    return app.exec();
}
