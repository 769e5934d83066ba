// The reference of the start-up benchmark: a bare Qt widgets program that shows one window with a
// few ordinary widgets and waits.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Bare Qt widgets program")));
    layout->addWidget(new QPushButton(QStringLiteral("OK")));
    window.resize(640, 400);
    window.show();
    return app.exec();
}
