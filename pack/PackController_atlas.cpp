#include "pack/PackController.h"

#include "core/Helpers.h"
#include "core/ImageBuffer.h"
#include "core/MainDataHolder.h"
#include "core/StatusBarController.h"
#include "platform/os/ProcessRunner.h"
#include "tools/etcpack/HandOffPng.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int kAtlasLimit = 2048;
/// One texture of at most 2048 x 2048 pixels takes the ETC tool seconds, in slow mode a few
/// minutes; a tool still running after this is hung.
constexpr int kEtcToolTimeoutMs = 300000;

int floor8(int v)
{
    return v & ~7;
}

bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

} // namespace

bool TexRect::trimToOpaque(bool keepFull)
{
    if (!image) {
        std::printf("Img pointer is null\n");
        return false;
    }
    imageWidth = image->getWidth();
    imageHeight = image->getHeight();
    if (keepFull) {
        minX = 0;
        minY = 0;
        maxX = imageWidth - 1;
        maxY = imageHeight - 1;
    } else {
        minX = imageWidth - 1;
        minY = imageHeight - 1;
        maxX = 0;
        maxY = 0;
        bool any = false;
        const int channels = image->channels;
        if (channels == 4 && image->isValid()) {
            const unsigned char *px = image->data.data();
            for (int y = 0; y < imageHeight; ++y) {
                for (int x = 0; x < imageWidth; ++x) {
                    if (px[(static_cast<size_t>(y) * imageWidth + x) * 4 + 3] == 0)
                        continue;
                    any = true;
                    minX = std::min(minX, x);
                    minY = std::min(minY, y);
                    maxX = std::max(maxX, x);
                    maxY = std::max(maxY, y);
                }
            }
        }
        if (!any) {
            minX = minY = maxX = maxY = 0;
        }
    }
    width = maxX - minX + 1;
    height = maxY - minY + 1;
    return true;
}

PackRect BigTexPacker::insert(int w, int h, bool queryOnly)
{
    PackRect r;
    r.right = floor8(cursorX + w) + 15;
    r.bottom = floor8(rowTop + h) + 15;
    r.left = cursorX;
    r.top = rowTop;
    if (r.right > kAtlasLimit - 1) {
        // A new shelf below everything placed so far.
        r.top = height;
        r.left = 0;
        r.right = floor8(w) + 15;
        r.bottom = floor8(height + h) + 15;
    }
    if (!queryOnly) {
        width = std::max(width, r.right + 1);
        height = std::max(height, r.bottom + 1);
        cursorX = r.right + 1;
        rowTop = r.top;
    }
    return r;
}

std::string PackController::frameSeriesPath(const std::string &path)
{
    std::string dir, name, ext;
    splitPath(path, dir, name, ext);
    const std::size_t cut = name.rfind('_');
    const std::string prefix = cut == std::string::npos ? std::string() : name.substr(0, cut);
    return joinPath(dir, prefix);
}

std::string PackController::frameFileName(const std::string &prefix, int index)
{
    return stringFormat("%s_%05d", prefix.c_str(), index);
}

bool PackController::placeFrames(AtlasPass &pass, AtlasKind kind)
{
    std::vector<TexRect> &rects = pass.rects;
    std::printf(kind == AtlasKind::Flat2d ? "\n\nbeging packing bigtex\n"
                                          : "\n\nbeging packing 3d bigtex\n");
    std::stable_sort(rects.begin(), rects.end(), [](const TexRect &a, const TexRect &b) {
        if (a.width != b.width)
            return a.width > b.width;
        return a.height > b.height;
    });

    for (const TexRect &r : rects) {
        if (r.imageWidth >= kAtlasLimit || r.imageHeight >= kAtlasLimit
            || r.height >= kAtlasLimit - 1) {
            std::printf("image:%s\n width %d height %d\n", r.path.c_str(), r.imageWidth,
                        r.imageHeight);
            std::printf("!!!ERROR: texture image width or height >= 2048, recommend size is "
                        "smaller than 1000*1000\n");
            PackController::addProblem(
                PackController::tr("Image %1 is %2 x %3 pixels; images must be smaller than 2048 x 2048.")
                    .arg(QString::fromLocal8Bit(r.path.c_str()))
                    .arg(r.imageWidth)
                    .arg(r.imageHeight));
            return false;
        }
    }

    const int count = static_cast<int>(rects.size());
    std::vector<bool> placed(static_cast<size_t>(count), false);
    int placedCount = 0;
    auto nextUnplaced = [&](int from) {
        while (from < count && placed[static_cast<size_t>(from)])
            ++from;
        return from;
    };
    auto prevUnplaced = [&](int from) {
        while (from >= 0 && placed[static_cast<size_t>(from)])
            --from;
        return from;
    };

    pass.sizes.clear();
    while (placedCount < count) {
        BigTexPacker packer;
        const int atlasIndex = static_cast<int>(pass.sizes.size());
        const int placedBefore = placedCount;
        int front = nextUnplaced(0);
        int back = prevUnplaced(count - 1);
        while (front <= back && front < count && back >= 0) {
            int pick = front;
            PackRect query = packer.insert(rects[static_cast<size_t>(front)].width,
                                           rects[static_cast<size_t>(front)].height, true);
            if (kind == AtlasKind::Albedo3d && back != front) {
                const PackRect backQuery = packer.insert(rects[static_cast<size_t>(back)].width,
                                                         rects[static_cast<size_t>(back)].height,
                                                         true);
                const bool takeFront = query.top < backQuery.top
                                       || (query.top == backQuery.top
                                           && query.left <= backQuery.left);
                if (!takeFront) {
                    pick = back;
                    query = backQuery;
                }
            }
            TexRect &r = rects[static_cast<size_t>(pick)];
            if (query.top + r.height + 1 < kAtlasLimit) {
                const PackRect cell = packer.insert(r.width, r.height, false);
                r.left = cell.left;
                r.bottom = cell.top;
                r.right = r.left + r.width - 1;
                r.top = r.bottom + r.height - 1;
                r.cellWidth = cell.right - cell.left;
                r.cellHeight = cell.bottom - cell.top;
                r.atlasIndex = atlasIndex;
                placed[static_cast<size_t>(pick)] = true;
                ++placedCount;
            }
            const bool frontHandled = pick == front;
            const bool backHandled = pick == back;
            if (frontHandled)
                front = nextUnplaced(front + 1);
            if (backHandled)
                back = prevUnplaced(back - 1);
        }
        pass.sizes.emplace_back(packer.width, packer.height);
        std::printf("current bigtex result w:h %d:%d\n", packer.width, packer.height);
        if (placedCount == placedBefore) {
            // Cannot happen after the size check; guards against an endless loop.
            std::printf("!!!ERROR: a frame does not fit an empty atlas\n");
            return false;
        }
    }

    for (const TexRect &r : rects) {
        if (kind == AtlasKind::Flat2d)
            std::printf("%s\n lbrtwh:[%d,%d,%d,%d,%d,%d]\n", r.path.c_str(), r.left, r.bottom,
                        r.right, r.top, r.width, r.height);
        pass.frameMap[r.path] = r;
    }
    return true;
}

ImageBuffer PackController::composeAtlas(const AtlasPass &pass, int index)
{
    ImageBuffer atlas;
    if (index < 0 || index >= static_cast<int>(pass.sizes.size()))
        return atlas;
    const int aw = pass.sizes[static_cast<size_t>(index)].first;
    const int ah = pass.sizes[static_cast<size_t>(index)].second;
    atlas.create(aw, ah, 4, nullptr);
    std::printf("packing big tex index:%d\n", index);
    for (const TexRect &r : pass.rects) {
        if (r.atlasIndex != index || !r.image || r.image->channels != 4 || !r.image->isValid())
            continue;
        std::printf("pack %s\n", r.path.c_str());
        const int blockW = r.cellWidth - 7;
        const int blockH = r.cellHeight - 7;
        const unsigned char *src = r.image->data.data();
        for (int row = 0; row < blockH; ++row) {
            const int ay = r.bottom + row;
            if (ay < 0 || ay >= ah)
                continue;
            const int sy = std::min(r.minY + row, r.maxY);
            for (int col = 0; col < blockW; ++col) {
                const int ax = r.left + col;
                if (ax < 0 || ax >= aw)
                    continue;
                const int sx = std::min(r.minX + col, r.maxX);
                const unsigned char *s = src + (static_cast<size_t>(sy) * r.imageWidth + sx) * 4;
                unsigned char *d = atlas.data.data() + (static_cast<size_t>(ay) * aw + ax) * 4;
                std::copy(s, s + 4, d);
            }
        }
    }
    return atlas;
}

bool PackController::runAtlasPass(AtlasPass &pass, AtlasKind kind, const std::string &outFolder)
{
    const bool flat = kind == AtlasKind::Flat2d;
    if (!placeFrames(pass, kind))
        return false;
    StatusBarController::instance()->addProgress(5);

    std::printf("bigtex vector length %d\n", static_cast<int>(pass.sizes.size()));
    std::printf("create final bigtex begin\n");
    pass.names.clear();
    bool ok = true;
    for (int i = 0; i < static_cast<int>(pass.sizes.size()); ++i) {
        const ImageBuffer atlas = composeAtlas(pass, i);
        const std::string base = (flat ? "2d_bigtex_" : "3d_bigtex_") + intToString(i);
        const std::string written = writePackedTexture(atlas, outFolder, base, false);
        if (written.empty()) {
            std::printf("save big tex failed: %s\n", joinPath(outFolder, base).c_str());
            addProblem(tr("Texture atlas %1 could not be written.")
                           .arg(QString::fromLocal8Bit(joinPath(outFolder, base).c_str())));
            ok = false;
            continue;
        }
        std::printf("save big tex to: %s\n", joinPath(outFolder, written).c_str());
        pass.names.push_back(written);
    }
    std::printf("create final bigtex end\n");
    if (!ok)
        return false;

    std::string list = "{\"bigtexs\":[";
    for (std::size_t i = 0; i < pass.names.size(); ++i) {
        if (i)
            list += ",";
        list += "\"" + jsonEscape(pass.names[i]) + "\"";
    }
    list += "]}";
    const std::string listPath =
        joinPath(outFolder, flat ? "2d_bigtex_desc.json" : "3d_bigtex_desc.json");
    if (!writeTextFile(listPath, list)) {
        std::printf("can not open file:%s\n", listPath.c_str());
        return false;
    }
    if (flat)
        StatusBarController::instance()->addProgress(10);
    return true;
}

std::string PackController::writePackedTexture(const ImageBuffer &image,
                                               const std::string &folder,
                                               const std::string &baseName,
                                               bool multipleOf4Rule)
{
    auto holder = MainDataHolder::getInstance();
    const bool etc = holder->m_textureFormat == 1;
    std::string ext = etc ? ".png" : ".webp";
    bool convert = etc;
    if (multipleOf4Rule && etc && (image.getWidth() % 4 != 0 || image.getHeight() % 4 != 0)) {
        ext = ".webp";
        convert = false;
    }

    const std::string path = joinPath(folder, baseName + ext);
    // A PNG for etcpack is removed once converted: it is written with the fastest compression.
    if (!(convert ? etcpack::writeHandOffPng(image, path) : image.imwrite(path))) {
        std::printf("save texture failed: %s\n", path.c_str());
        addProblem(tr("Texture %1 could not be written.").arg(QString::fromLocal8Bit(path.c_str())));
        return std::string();
    }
    if (!convert)
        return baseName + ext;

    // ETC: etcpack turns the PNG into <folder>/<base>.ktx. Only a KTX the tool wrote in this
    // run counts; otherwise the PNG stays and is what the descriptors name.
    const std::string tool = findEtcTool();
    if (tool.empty()) {
        std::printf("etcpack not found, keeping %s\n", path.c_str());
        return baseName + ext;
    }
    const std::string pngFolder = path.substr(0, path.rfind('/'));
    const std::string ktx = joinPath(folder, baseName + ".ktx");
    std::error_code ec;
    fs::remove(ktx, ec);

    std::vector<std::string> args = {path, pngFolder, "-ktx"};
    if (isPowerOfTwo(image.getWidth()) && isPowerOfTwo(image.getHeight())) {
        std::printf("gen mipmap.");
        args.push_back("-mipmaps");
    }
    if (image.channels == 4) {
        args.push_back("-f");
        args.push_back("RGBA");
    }
    if (holder->m_etcHighQuality == 1) {
        args.push_back("-s");
        args.push_back("slow");
    }
    const std::string binsDir = joinPath(holder->m_rootPath, "bins");
    const mxos::ProcessResult result =
        mxos::ProcessRunner::run(tool, args, binsDir, kEtcToolTimeoutMs);
    if (result.exitCode != 0 || !fs::is_regular_file(ktx, ec)) {
        std::printf("etcpack failed (exit %d), keeping %s\n", result.exitCode, path.c_str());
        if (result.exitCode == mxos::ProcessRunner::TimedOut)
            addProblem(tr("The ETC tool did not finish %1 within %2 seconds and was stopped; the "
                          "PNG is packed instead.")
                           .arg(QString::fromLocal8Bit(path.c_str()))
                           .arg(kEtcToolTimeoutMs / 1000));
        else
            addProblem(tr("The ETC tool could not convert %1; the PNG is packed instead.")
                           .arg(QString::fromLocal8Bit(path.c_str())));
        return baseName + ext;
    }
    fs::remove(path, ec);
    return baseName + ".ktx";
}
