// Texts as the status bar and the boxes show them: any bytes decoded as a carried text, and any
// bytes put into composed texts and reasons as values. The decoding never crashes, and a value
// never changes the text around it: a composed text reads as its sentence with each value shown
// as that value alone is shown, and no control character of a value reaches the screen.
#include "FuzzTarget.h"

#include "core/gui/ReasonText.h"
#include "platform/os/Reason.h"

#include <QString>

#include <cstdlib>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

/// True when text holds no control character (every one of a value is shown as a visible code).
bool noControls(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Any bytes as a carried text, through both ways in.
    mx::shownText(bytes);
    mx::shownText(QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())));
    mx::shownText(QStringLiteral("x %1 y").arg(mx::reasonArg(bytes)));

    // The bytes as two values: split where the first byte says.
    const std::size_t at = size == 0 ? 0 : data[0] % size;
    const std::string name = bytes.substr(0, at);
    const std::string other = bytes.substr(at);
    const QString nameShown = mx::shownText(mx::verbatim(name));
    const QString otherShown = mx::shownText(mx::verbatim(other));
    check(noControls(nameShown) && noControls(otherShown));

    const QString composed =
        QStringLiteral("renamed \"%1\"\nto \"%2\"").arg(mx::verbatim(name)).arg(mx::verbatim(other));
    check(mx::shownText(composed) == QStringLiteral("renamed \"") + nameShown + QStringLiteral("\"\nto \"") +
                                         otherShown + QStringLiteral("\""));
    check(mx::shownText(composed.toStdString()) == mx::shownText(composed));

    // A value in a reason, and that reason in a composed text, read alike.
    const std::string carried = mx::Reason(mx::reasons::CannotRead).arg(name).argCarried(mx::systemReason(ENOENT));
    const QString reasonShown =
        QStringLiteral("cannot read '") + nameShown + QStringLiteral("': No such file or directory");
    check(mx::shownText(carried) == reasonShown);
    check(mx::shownText(QStringLiteral("%1 / %2").arg(mx::verbatim(other)).arg(mx::reasonArg(carried))) ==
          otherShown + QStringLiteral(" / ") + reasonShown);
    return 0;
}
