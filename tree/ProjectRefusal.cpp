#include "tree/ProjectRefusal.h"

#include <QCoreApplication>

QString mxproj::translated(const Refusal& refusal)
{
    const QString text = QCoreApplication::translate("ProjectFile", refusal.text);
    const QString a1 = QString::fromLocal8Bit(refusal.arg1.c_str());
    const QString a2 = QString::fromLocal8Bit(refusal.arg2.c_str());
    switch (refusal.args) {
    case 0: return text;
    case 1: return text.arg(a1);
    default: return text.arg(a1, a2);
    }
}
