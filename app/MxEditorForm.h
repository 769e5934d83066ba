#pragma once

// The main window's generated form (Ui_MxEditorClass), for code outside the app library that
// reaches its widgets by member name, such as the tests.
#include "ui_MxEditor.h"
