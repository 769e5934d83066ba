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

/// Names each animation of the bundle that the preview does not play on every part of its mesh
/// (it plays an animation on the drawcalls of its mesh file that have a skin, one animation a
/// mesh): such parts are drawn standing still.
void nameStillAnimations(const tavo::Bundle &bundle)
{
    for (std::size_t a = 0; a < bundle.animations.size(); ++a) {
        const tavo::Animation &animation = bundle.animations[a];
        const QString name = mx::verbatim(animation.name), mesh = mx::verbatim(animation.mesh);
        QStringList still;
        int parts = 0, moved = 0, other = -1;
        for (const tavo::Mesh &m : bundle.meshes) {
            if (m.file != animation.mesh)
                continue;
            ++parts;
            if (m.animation == static_cast<int>(a))
                ++moved;
            else if (m.animation >= 0)
                other = m.animation;
            else
                still << mx::verbatim(m.name);
        }
        still.removeDuplicates();
        if (parts == 0)
            PackController::addProblem(PackController::tr("The animation %1 moves nothing: the bundle has no mesh %2.")
                                           .arg(name, mesh));
        else if (moved == 0 && other >= 0)
            PackController::addProblem(PackController::tr("The animation %1 does not move %2: %2 plays the animation "
                                                          "%3 (a mesh plays one animation).")
                                           .arg(name, mesh, mx::verbatim(bundle.animations[std::size_t(other)].name)));
        else if (moved == 0)
            PackController::addProblem(PackController::tr("The animation %1 does not move %2: no part of %2 has a skin "
                                                          "of its skeleton. The mesh is drawn standing still.")
                                           .arg(name, mesh));
        else if (!still.isEmpty())
            PackController::addProblem(PackController::tr("The animation %1 does not move these parts of %2, which "
                                                          "have no skin of its skeleton: %3. They are drawn standing "
                                                          "still.")
                                           .arg(name, mesh, still.join(QStringLiteral(", "))));
    }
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
    const std::unique_ptr<tavo::Bundle> read = tavo::checkedBundle(bytes.data(), bytes.size(), error);
    if (!read)
        return refused(shownReason(error.empty() ? mx::Reason(mx::reasons::UnknownFormat).carried() : error) +
                       PackController::usersNamedIn(error));
    // What the preview will not move, it says here.
    nameStillAnimations(*read);
    return PackResult::success();
}
