// The last look at a pack's bundle: the zip the archiver made is read by the preview's own bundle
// reader (platform/tavo/Bundle.h), in this process and without a GL context. The pack keeps the
// bundle only when that reader takes it, and a refusal carries the reader's own reason.
#include "pack/PackSteps.h"

#include "core/ImageBuffer.h"
#include "core/Log.h"
#include "core/gui/ReasonText.h"
#include "pack/PackController.h"
#include "platform/tavo/Bundle.h"
#include "platform/tavo/BundleLimits.h"
#include "platform/os/Reason.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

// The editor reads no picture that the preview would refuse on its own.
static_assert(ImageBuffer::kMaxSide == tavo::kMaxImageSide && ImageBuffer::kMaxPixels == tavo::kMaxImagePixels,
              "the editor's picture limits are the preview's");

namespace {

/// A reason fit for a status bar and a box: a name in it may be as long as the project made it.
constexpr int kMaxReasonChars = 600;

/// The reader's reason as the status bar and the box show it. A long one (a name may be as long as
/// the project made it) is cut as the user reads it: a cut in the carried form would break its frames.
QString shownReason(const std::string &reason)
{
    const QString shown = mx::shownText(reason);
    if (shown.size() <= kMaxReasonChars)
        return mx::reasonArg(reason);
    return mx::verbatim(shown.left(kMaxReasonChars) + QStringLiteral("…"));
}

PackResult refused(const QString &why)
{
    mxTrace("bundle check: %s\n", why.toUtf8().constData());
    return PackResult::failure(PackController::tr("The bundle was not written: the preview could not load it.") +
                               QStringLiteral("\n") + why);
}

} // namespace

PackResult mxpack::checkZippedBundle(const std::string &zipPath)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(fs::path(zipPath), ec);
    if (ec)
        return refused(PackController::tr("%1 could not be read: %2")
                           .arg(mx::verbatim(zipPath), mx::verbatim(ec.message())));
    // The preview is handed a bundle's bytes with an int for their count.
    if (size == 0 || size > std::uintmax_t(INT_MAX))
        return refused(PackController::tr("The bundle holds %1 bytes; the preview reads bundles of 1 to %2 bytes.")
                           .arg(qulonglong(size))
                           .arg(INT_MAX));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::ifstream in(fs::path(zipPath), std::ios::binary);
    if (!in.read(&bytes[0], static_cast<std::streamsize>(bytes.size())))
        return refused(PackController::tr("%1 could not be read.").arg(mx::verbatim(zipPath)));
    in.close();
    std::string error;
    // Read as the preview reads it, without keeping the pictures the preview would hold.
    if (!tavo::checkBundle(bytes.data(), bytes.size(), error))
        return refused(shownReason(error.empty() ? mx::Reason(mx::reasons::UnknownFormat).carried() : error) +
                       PackController::usersNamedIn(error));
    return PackResult::success();
}
