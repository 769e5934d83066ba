#pragma once

// What the status bar and the boxes show of a value's bytes, worked out independently of the
// editor's own conversion, for tests that compare what the screen says with what a name holds;
// and carried texts written by hand for them.
#include <cstdio>
#include <string>

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QVector>

namespace mxtest {

/// How a value's bytes read on the screen, decided with Qt's own UTF-8 decoder: each well-formed
/// character as itself, each byte that is no UTF-8 as "\xHH", control characters, line and
/// paragraph separators and direction controls as visible codes ("\xHH" for C0 and DEL, "\uXXXX"
/// for the others).
inline std::string onScreen(const std::string& bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = 0;
        uint code = 0;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            n = 1;
            code = static_cast<unsigned char>(bytes[i]);
        }
        for (std::size_t k = 1; k <= 4 && i + k <= bytes.size() && n == 0; ++k) {
            const QByteArray piece(bytes.data() + i, int(k));
            const QString decoded = QString::fromUtf8(piece.constData(), piece.size());
            const QVector<uint> codes = decoded.toUcs4();
            if (codes.size() == 1 && decoded.toUtf8() == piece && (codes[0] != 0xfffd || piece == "\xef\xbf\xbd")) {
                n = k;
                code = codes[0];
            }
        }
        char hex[16];
        if (n == 0) {
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(static_cast<unsigned char>(bytes[i])));
            out += hex;
            ++i;
            continue;
        }
        if (code < 0x20 || code == 0x7f) {
            std::snprintf(hex, sizeof hex, "\\x%02X", code);
            out += hex;
        } else if ((code >= 0x80 && code <= 0x9f) || code == 0x2028 || code == 0x2029 ||
                   (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069)) {
            std::snprintf(hex, sizeof hex, "\\u%04X", code);
            out += hex;
        } else {
            out.append(bytes, i, n);
        }
        i += n;
    }
    return out;
}

/// The carried form of "missing " reasons nested depth deep, each in the place of the one around
/// it, inner in the innermost place (written by hand, not by the editor's reasons).
inline std::string nestedReasons(int depth, const std::string& inner)
{
    std::string out;
    for (int i = 0; i < depth; ++i)
        out += "\x02" "missing \x0e" "1";
    out += inner;
    for (int i = 0; i < depth; ++i)
        out += "\x0f\x03";
    return out;
}

} // namespace mxtest
