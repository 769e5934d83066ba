#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace mx {

/// text as the user reads it: every reason carried in it (platform/os/Reason.h) in the interface
/// language, its names, paths and numbers as they stand. Text outside a reason is already in
/// the interface language and stays as it is. The status bar and the prompts show their texts
/// through it.
///
/// Values (verbatim text) are shown byte for byte: a character that would change how the text
/// reads (a control character, a line break, a direction override) as a visible code ("\xHH" for
/// C0 and DEL, "\uXXXX" for the others), a byte that is no UTF-8 as "\xHH" too. A frame
/// that does not decode is shown as such a value.
QString shownText(const QString& text);

/// The reason given in the carried form, in the interface language (shownText of it); the bytes
/// are decoded as they stand, so that a byte of a value that is no UTF-8 is shown too.
QString shownText(const std::string& carried);

/// value (a name, a path, a number's text, a tool's words; UTF-8 bytes where they are valid) as
/// it goes into a shown text, by QString::arg or by joining: shownText then shows it byte for
/// byte, whatever it holds, and nothing in it changes what the text around it says. No frame,
/// line break or direction override of it counts, and no "%1" in it is taken for a place by a
/// later QString::arg. Every value of a text that a box, the status bar or the pack's problems
/// show goes in through it.
QString verbatim(std::string_view value);
QString verbatim(const std::string& value);
QString verbatim(const char* value);
QString verbatim(const QString& value);

/// An error text of a lower layer in the carried form (it may hold reasons; text outside them is
/// already in words) as it goes into a shown text, by QString::arg or by joining: shownText then
/// shows its reasons in the interface language and their values byte for byte, and no "%1" in it
/// is taken for a place by a later QString::arg.
QString reasonArg(const std::string& carried);

} // namespace mx
