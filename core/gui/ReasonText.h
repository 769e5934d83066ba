#pragma once

#include <QString>

namespace mx {

/// The reasons the lower layers give in English (the guarded file layer, the copy into a bundle,
/// the preview's layer), in the interface language: every known reason found in text is replaced
/// by its translation under the context "Reason", with its values (names, numbers, the reason it
/// quotes) kept. Text without a known reason, or with no catalogue installed, stays as it is.
/// Message boxes and the status bar pass their texts through it.
QString translatedReasons(const QString& text);

} // namespace mx
