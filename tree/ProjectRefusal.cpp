#include "tree/ProjectRefusal.h"

#include <QCoreApplication>

#include "core/gui/ReasonText.h"

QString mxproj::translated(const Refusal& refusal)
{
    const QString text = QCoreApplication::translate("ProjectFile", refusal.text);
    // The values are carried text: names escaped, reasons of the file layer as reasons.
    const QString a1 = mx::reasonArg(refusal.arg1);
    const QString a2 = mx::reasonArg(refusal.arg2);
    switch (refusal.args) {
    case 0: return text;
    case 1: return text.arg(a1);
    default: return text.arg(a1, a2);
    }
}
