// Test entry point: creates the Qt application the tests need before running them.
// With an X display (the test command runs everything under xvfb-run) a QApplication is made, so
// widget and GL tests get a real context; without one a QCoreApplication is enough for the rest.
#include <clocale>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QCoreApplication> app;
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    // Numbers in files are always written with a '.', whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
