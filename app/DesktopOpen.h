#pragma once

#include <string>

class QWidget;

/// Opens a local file or folder with the program the desktop names for it. When the desktop has
/// none (no launcher is installed), the user is told so in a warning box over parent that shows
/// the path, so it can be opened by hand. what names the thing for the message ("The manual").
/// True when the desktop took it.
bool openWithDesktop(QWidget* parent, const std::string& path, const char* what);
