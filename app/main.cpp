// Entry point of the editor. Until the main window exists this prepares the working folder
// (the start marker and the log file) and shows an empty window.
#include <clocale>
#include <fstream>

#include <QApplication>
#include <QDir>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const std::string root = QDir::currentPath().toLocal8Bit().toStdString();
    QDir().mkpath(QStringLiteral("log"));
    std::ofstream(root + "/log/state.txt", std::ios::trunc) << "1";
    std::ofstream(root + "/log/log.txt", std::ios::trunc) << "open log\n";
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("MxEditor"));
    window.resize(1280, 800);
    window.show();
    const int rc = app.exec();
    std::ofstream(root + "/log/state.txt", std::ios::trunc) << "2";
    return rc;
}
