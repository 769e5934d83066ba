#include "app/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerTree()
{
    Q_INIT_RESOURCE(MxEditor);
}

void initBuiltInResources()
{
    static const bool done = (registerTree(), true);
    (void)done;
}
