/*
 * Trims frame images to the box of their pixels with non-zero alpha, places the trimmed rectangles
 * on shelves of one atlas after another, and copies their pixels into atlas images band by band.
 * trimToOpaque sets each rectangle's box and size, and keepBoxOnly may swap the whole image for a
 * KeptPixels holding only that box. placeRects then calls fillAtlas once per atlas, each time with
 * a fresh BigTexPacker and a shared Unplaced set, until every rectangle is placed. AtlasRows reads
 * each placed rectangle from its kept box, its whole image or its file read again, and writes it
 * with padding into the atlas rows. The FrameSeries helpers name and walk numbered frame files on
 * disk.
 */
#include "pack/AtlasPacker.h"

#include "core/Helpers.h"
#include "core/ImageBuffer.h"
#include "core/ProjectReads.h"
#include "pack/PackMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>


namespace fs = std::filesystem;

namespace {

// Rounds a non-negative value down to a multiple of 8, e.g. 13 -> 8; insert adds 15 to it, so a
// cell always reaches at least 8 columns past its content.
int floor8(int v)
{
    return v & ~7;
}

/// Scans the image for pixels whose alpha is not 0; false when there is none.
bool opaqueBox(const ImageBuffer &image, int &minX, int &minY, int &maxX, int &maxY)
{
    const int w = image.getWidth();
    const int h = image.getHeight();
    // Start values that the first counted pixel overwrites; when none is found the caller replaces
    // the box, so they are never used as a box.
    minX = w - 1;
    minY = h - 1;
    maxX = 0;
    maxY = 0;
    bool any = false;
    if (image.channels != 4 || !image.isValid())
        return false;
    const unsigned char *px = image.data.data();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Byte 3 of each 4-byte pixel is the alpha; colour bytes of a pixel with alpha 0 play
            // no part.
            if (px[(static_cast<size_t>(y) * w + x) * 4 + 3] == 0)
                continue;
            any = true;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
    }
    return any;
}

/// The unplaced rectangles of one placement, walked from both ends.
class Unplaced
{
public:
    // One flag per rectangle index; the count of placed ones, not the flags, decides done(), so
    // each index must be placed only once.
    explicit Unplaced(int count) : m_placed(static_cast<size_t>(count), false), m_count(count) {}

    // Returns the first unplaced index at or after from, or the count when none is left.
    int next(int from) const
    {
        while (from < m_count && m_placed[static_cast<size_t>(from)])
            ++from;
        return from;
    }
    // Returns the last unplaced index at or before from, or -1 when none is left.
    int previous(int from) const
    {
        while (from >= 0 && m_placed[static_cast<size_t>(from)])
            --from;
        return from;
    }
    void place(int index)
    {
        m_placed[static_cast<size_t>(index)] = true;
        ++m_placedCount;
    }
    int placedCount() const { return m_placedCount; }
    bool done() const { return m_placedCount >= m_count; }

private:
    std::vector<bool> m_placed;
    int m_count = 0;
    int m_placedCount = 0;
};

/// Fills one atlas from the unplaced rectangles; returns its packer.
BigTexPacker fillAtlas(std::vector<TexRect> &rects, bool twoEnded, int atlasIndex, Unplaced &left)
{
    const int count = static_cast<int>(rects.size());
    BigTexPacker packer;
    // front and back are the first and last unplaced rectangles; the loop ends once they cross.
    int front = left.next(0);
    int back = left.previous(count - 1);
    while (front <= back && front < count && back >= 0) {
        int pick = front;
        // A query only: it does not move the packer, so the front and back queries are both
        // measured against the same state.
        PackRect query = packer.insert(rects[static_cast<size_t>(front)].width,
                                       rects[static_cast<size_t>(front)].height, true);
        if (twoEnded && back != front) {
            const PackRect backQuery = packer.insert(rects[static_cast<size_t>(back)].width,
                                                     rects[static_cast<size_t>(back)].height, true);
            const bool takeFront = query.top < backQuery.top
                                   || (query.top == backQuery.top && query.left <= backQuery.left);
            if (!takeFront) {
                pick = back;
                query = backQuery;
            }
        }
        TexRect &r = rects[static_cast<size_t>(pick)];
        // The cell must end below the atlas limit; e.g. top 1900 and height 200 give 2101, so the
        // rectangle stays unplaced for a later atlas, while front or back still moves past it.
        if (query.top + r.height + 1 < atlas::kAtlasLimit) {
            // The same call as the query, now committed, so it returns the same cell.
            const PackRect cell = packer.insert(r.width, r.height, false);
            r.left = cell.left;
            // Rows count from the first buffer row, so the cell's first row is the box's bottom;
            // right and top are inclusive.
            r.bottom = cell.top;
            r.right = r.left + r.width - 1;
            r.top = r.bottom + r.height - 1;
            // Column and row counts of the cell minus one; composition draws cellWidth - 7 columns
            // and cellHeight - 7 rows.
            r.cellWidth = cell.right - cell.left;
            r.cellHeight = cell.bottom - cell.top;
            r.atlasIndex = atlasIndex;
            left.place(pick);
        }
        // When front equals back both move, which ends the loop.
        if (pick == front)
            front = left.next(front + 1);
        if (pick == back)
            back = left.previous(back - 1);
    }
    return packer;
}

bool isZeroPixel(const unsigned char *p)
{
    // Only a pixel with all four bytes 0 counts; a transparent pixel with colour is kept.
    return (p[0] | p[1] | p[2] | p[3]) == 0;
}

} // namespace

// Two passes: the first records each row's runs and counts their pixels, the second copies them
// into a block of exactly that size. Example row 0,0,A,B,0,C gives runs (2,2) and (5,1) and 3
// pixels. The box must lie inside a 4-channel image, which keepBoxOnly checks.
KeptPixels::KeptPixels(const ImageBuffer &image, int x0, int y0, int width, int height)
    : m_width(width), m_height(height)
{
    const int imageWidth = image.getWidth();
    m_rowRuns.reserve(static_cast<size_t>(height) + 1);
    m_rowPixels.reserve(static_cast<size_t>(height));
    // The runs first, then the pixels in one block of the size they need.
    std::size_t pixelCount = 0;
    for (int y = 0; y < height; ++y) {
        // m_rowRuns ends with one more entry than there are rows, so row y's runs are always
        // [m_rowRuns[y], m_rowRuns[y + 1]).
        m_rowRuns.push_back(static_cast<unsigned>(m_runs.size()));
        m_rowPixels.push_back(static_cast<unsigned>(pixelCount));
        const unsigned char *row = image.data.data() + (static_cast<size_t>(y0 + y) * imageWidth + x0) * 4;
        int x = 0;
        while (x < width) {
            while (x < width && isZeroPixel(row + static_cast<size_t>(x) * 4))
                ++x;
            const int start = x;
            while (x < width && !isZeroPixel(row + static_cast<size_t>(x) * 4))
                ++x;
            if (x > start) {
                m_runs.emplace_back(start, x - start);
                pixelCount += static_cast<size_t>(x - start);
            }
        }
    }
    m_rowRuns.push_back(static_cast<unsigned>(m_runs.size()));
    m_runs.shrink_to_fit();
    // Sized once here, so capacity is the size handed to the page release.
    m_pixels.resize(pixelCount * 4);
    unsigned char *out = m_pixels.data();
    for (int y = 0; y < height; ++y) {
        const unsigned char *row = image.data.data() + (static_cast<size_t>(y0 + y) * imageWidth + x0) * 4;
        for (unsigned k = m_rowRuns[static_cast<size_t>(y)]; k < m_rowRuns[static_cast<size_t>(y) + 1]; ++k) {
            const std::size_t bytes = static_cast<size_t>(m_runs[k].second) * 4;
            std::memcpy(out, row + static_cast<size_t>(m_runs[k].first) * 4, bytes);
            out += bytes;
        }
    }
}

KeptPixels::~KeptPixels()
{
    // Skipped when releaseTogether has already handed this block over.
    if (!m_pagesReleased)
        mxpack::releasePages(m_pixels.data(), m_pixels.capacity());
}

void KeptPixels::releaseTogether(const std::vector<const KeptPixels *> &boxes)
{
    std::vector<std::pair<void *, std::size_t>> blocks;
    for (const KeptPixels *box : boxes) {
        // Null and already-handed-over boxes are skipped, so each block is given over at most
        // once.
        if (!box || box->m_pagesReleased)
            continue;
        box->m_pagesReleased = true;
        // The flag is mutable, so boxes reached through const pointers can still be marked.
        blocks.emplace_back(const_cast<unsigned char *>(box->m_pixels.data()), box->m_pixels.capacity());
    }
    mxpack::releasePagesTogether(blocks);
}

// Clears the whole row, then writes each run at its column, taking pixels in order from where row
// y's pixels start. y must be in [0, height) and out must hold width x 4 bytes.
void KeptPixels::readRow(int y, unsigned char *out) const
{
    std::memset(out, 0, static_cast<size_t>(m_width) * 4);
    const unsigned char *pixels = m_pixels.data() + static_cast<size_t>(m_rowPixels[static_cast<size_t>(y)]) * 4;
    for (unsigned k = m_rowRuns[static_cast<size_t>(y)]; k < m_rowRuns[static_cast<size_t>(y) + 1]; ++k) {
        const std::size_t bytes = static_cast<size_t>(m_runs[k].second) * 4;
        std::memcpy(out + static_cast<size_t>(m_runs[k].first) * 4, pixels, bytes);
        pixels += bytes;
    }
}

bool TexRect::trimToOpaque(bool keepFull)
{
    if (!image)
        return false;
    imageWidth = image->getWidth();
    imageHeight = image->getHeight();
    if (keepFull) {
        minX = 0;
        minY = 0;
        maxX = imageWidth - 1;
        maxY = imageHeight - 1;
    } else if (!opaqueBox(*image, minX, minY, maxX, maxY)) {
        minX = minY = maxX = maxY = 0;
    }
    width = maxX - minX + 1;
    height = maxY - minY + 1;
    return true;
}

void TexRect::keepBoxOnly()
{
    // Only what the composition would use: a 4-channel image of the size the box was taken from.
    if (!image || image->channels != 4 || !image->isValid() || image->getWidth() != imageWidth
        || image->getHeight() != imageHeight || minX < 0 || minY < 0 || maxX >= imageWidth || maxY >= imageHeight
        || width != maxX - minX + 1 || height != maxY - minY + 1)
        return;
    // Passes only when the constructor would read inside the image; otherwise the whole image
    // stays held.
    kept = std::make_shared<const KeptPixels>(*image, minX, minY, width, height);
    image.reset();
}

std::size_t TexRect::heldPixelBytes() const
{
    // A kept box takes precedence over the image; with neither, nothing is counted.
    return kept ? kept->pixelBytes() : image ? image->data.size() : 0;
}

PackRect BigTexPacker::insert(int w, int h, bool queryOnly)
{
    PackRect r;
    // The cell on the current shelf at the cursor; e.g. cursor 0 and w 100 give right 111, a cell
    // 112 columns wide.
    r.right = floor8(cursorX + w) + 15;
    r.bottom = floor8(rowTop + h) + 15;
    r.left = cursorX;
    r.top = rowTop;
    // E.g. cursor 1960 and w 100 give right 2071, so the cell starts a new shelf at column 0 under
    // the tallest cell placed so far.
    if (r.right > atlas::kAtlasLimit - 1) {
        // A new shelf below everything placed so far.
        r.top = height;
        r.left = 0;
        r.right = floor8(w) + 15;
        r.bottom = floor8(height + h) + 15;
    }
    if (!queryOnly) {
        width = std::max(width, r.right + 1);
        height = std::max(height, r.bottom + 1);
        // cursorX and height stay multiples of 8, since every right and bottom is a multiple of 8
        // plus 15.
        cursorX = r.right + 1;
        // Later cells on this shelf share its top row.
        rowTop = r.top;
    }
    return r;
}

namespace atlas {

FrameSeries FrameSeries::fromPath(const std::string &path)
{
    FrameSeries series;
    splitPath(path, series.folder, series.name, series.ext);
    // E.g. the name walk_00003 gives the prefix walk; a name with no '_' has no prefix.
    const std::size_t cut = series.name.rfind('_');
    series.hasPrefix = cut != std::string::npos;
    if (series.hasPrefix)
        series.prefix = series.name.substr(0, cut);
    return series;
}

std::string FrameSeries::frameName(int index) const
{
    // Five digits with zero padding, e.g. index 7 gives walk_00007 followed by the extension.
    return stringFormat("%s_%05d", prefix.c_str(), index) + ext;
}

std::string FrameSeries::framePath(int index) const
{
    return joinPath(folder, frameName(index));
}

int walkFrames(const FrameSeries &series,
               const std::function<void(int index, const std::string &path)> &onFrame, int first)
{
    int index = std::max(0, first);
    // The error_code overload does not throw, and an entry whose status cannot be read counts as
    // missing.
    std::error_code ec;
    for (; index < kMaxFrames; ++index) {
        const std::string path = series.framePath(index);
        // A member is read only through the project's door: one whose way leads out of the
        // project (a planted link) is left out, and named by the door; the series goes on.
        if (mx::isReadableProjectFile(toSlashPath(path)))
            onFrame(index, path);
        else if (!fs::exists(fs::symlink_status(toSlashPath(path), ec)))
            break;
    }
    // The count covers every index passed, including entries onFrame was not called for.
    return index - std::max(0, first);
}

int firstFrame(const FrameSeries &series)
{
    std::error_code ec;
    // The first of index 0 and index 1 that exists wins.
    for (int start : {0, 1})
        if (fs::exists(fs::symlink_status(toSlashPath(series.framePath(start)), ec)))
            return start;
    const std::string digits = series.hasPrefix ? series.name.substr(series.prefix.size() + 1) : std::string();
    if (digits.size() != 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // E.g. a series named by walk_00012 with no frame 0 or 1 starts at 12.
    return std::stoi(digits);
}

const TexRect *findOversized(const std::vector<TexRect> &rects)
{
    for (const TexRect &r : rects) {
        // The height bound follows from fillAtlas, which needs height + 1 < 2048 even at row 0, so
        // every rectangle that passes fits an empty atlas vertically.
        if (r.imageWidth >= kAtlasLimit || r.imageHeight >= kAtlasLimit || r.height >= kAtlasLimit - 1)
            return &r;
    }
    return nullptr;
}

void sortForPlacement(std::vector<TexRect> &rects)
{
    // Stable, so rectangles of equal size keep their collection order.
    std::stable_sort(rects.begin(), rects.end(), [](const TexRect &a, const TexRect &b) {
        if (a.width != b.width)
            return a.width > b.width;
        return a.height > b.height;
    });
}

bool placeRects(std::vector<TexRect> &rects, bool twoEnded, std::vector<std::pair<int, int>> &sizes)
{
    sizes.clear();
    // With no rectangles, done() holds at once: sizes stays empty and the result is true.
    Unplaced left(static_cast<int>(rects.size()));
    while (!left.done()) {
        const int placedBefore = left.placedCount();
        const BigTexPacker packer =
            fillAtlas(rects, twoEnded, static_cast<int>(sizes.size()), left);
        sizes.emplace_back(packer.width, packer.height);
        // Cannot happen after the size check; guards against an endless loop.
        if (left.placedCount() == placedBefore)
            return false;
    }
    return true;
}

AtlasRows::AtlasRows(const std::vector<TexRect> &rects, int index, int width, int height)
    : m_rects(rects), m_width(width)
{
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const TexRect &r = rects[i];
        if (r.atlasIndex != index)
            continue;
        // Rectangles with a broken box, or a kept box of another size, are left out, so their
        // cells stay empty.
        const int boxW = r.maxX - r.minX + 1;
        if (boxW <= 0 || r.maxY < r.minY || r.minX < 0 || r.minY < 0)
            continue;
        if (const KeptPixels *kept = r.kept.get()) {
            if (kept->width() != boxW || kept->height() != r.maxY - r.minY + 1)
                continue;
        }
        // The block's rows inside the atlas.
        const int blockH = r.cellHeight - 7;
        const int first = std::max(0, r.bottom), end = std::min(height, r.bottom + blockH);
        if (first < end)
            m_blocks.push_back(Block{i, first, end, end - first, nullptr, false});
    }
}

void AtlasRows::compose(int firstRow, int rowCount, unsigned char *out)
{
    const int endRow = firstRow + rowCount;
    std::vector<unsigned char> keptRow;
    for (Block &b : m_blocks) {
        // Only the block's rows inside this band are drawn.
        const int from = std::max(firstRow, b.first), to = std::min(endRow, b.end);
        if (from >= to)
            continue;
        const TexRect &r = m_rects[b.rect];
        const int boxW = r.maxX - r.minX + 1;
        // The box's rows come from the kept box, the whole image or the file read again (once,
        // held until the block's last row is written).
        const KeptPixels *kept = r.kept.get();
        if (kept) {
            keptRow.resize(static_cast<size_t>(boxW) * 4);
        } else if (!b.pixels && !b.unreadable) {
            // A whole image read again is held in the block across bands; one whose size differs
            // from the one recorded at trimming marks the block unreadable, so its cell stays
            // empty.
            std::shared_ptr<ImageBuffer> pixels = r.image;
            if (!pixels && !r.path.empty()) {
                pixels = std::make_shared<ImageBuffer>();
                if (!pixels->imread(r.path))
                    pixels.reset();
            }
            if (!pixels || pixels->channels != 4 || !pixels->isValid() || pixels->getWidth() != r.imageWidth ||
                pixels->getHeight() != r.imageHeight || r.maxX >= r.imageWidth || r.maxY >= r.imageHeight)
                b.unreadable = true;
            else
                b.pixels = std::move(pixels);
        }
        // Counted before the unreadable skip, so rowsLeft still reaches 0.
        b.rowsLeft -= to - from;
        if (!kept && b.unreadable)
            continue;
        const int blockW = r.cellWidth - 7;
        // The columns of the block inside the atlas, and of those the ones inside the box.
        const int colFirst = std::max(0, -r.left);
        const int colEnd = std::min(blockW, m_width - r.left);
        int keptY = -1;
        for (int ay = from; ay < to && colFirst < colEnd; ++ay) {
            // Rows past the box repeat its last row.
            const int sy = std::min(r.minY + (ay - r.bottom), r.maxY);
            const unsigned char *src = nullptr;  // the box's row sy, from its first column
            if (kept) {
                // Only a new box row is decoded, so the repeated last rows are read once.
                if (keptY != sy - r.minY) {
                    keptY = sy - r.minY;
                    kept->readRow(keptY, keptRow.data());
                }
                src = keptRow.data();
            } else {
                src = b.pixels->data.data() + (static_cast<size_t>(sy) * r.imageWidth + r.minX) * 4;
            }
            // Rows are band-relative: atlas row ay goes to out row ay - firstRow.
            unsigned char *dst = out + (static_cast<size_t>(ay - firstRow) * m_width + r.left) * 4;
            const int copyEnd = std::min(colEnd, boxW);
            if (colFirst < copyEnd)
                std::memcpy(dst + static_cast<size_t>(colFirst) * 4, src + static_cast<size_t>(colFirst) * 4,
                            static_cast<size_t>(copyEnd - colFirst) * 4);
            // The box's last column repeated to the block's end.
            const unsigned char *last = src + static_cast<size_t>(boxW - 1) * 4;
            // E.g. a box 100 wide in a cell with cellWidth 111 draws 104 columns, and columns 100
            // to 103 repeat column 99.
            for (int col = std::max(colFirst, boxW); col < colEnd; ++col)
                std::memcpy(dst + static_cast<size_t>(col) * 4, last, 4);
        }
        // Releases a re-read image after its last row, so each file is read once per block.
        if (b.rowsLeft <= 0)
            b.pixels.reset();
    }
}

ImageBuffer composeAtlas(const std::vector<TexRect> &rects, int index, int width, int height)
{
    ImageBuffer atlas;
    atlas.create(width, height, 4, nullptr);
    // The whole atlas is composed as a single band.
    if (atlas.isValid() && width > 0 && height > 0)
        AtlasRows(rects, index, width, height).compose(0, height, atlas.data.data());
    return atlas;
}

} // namespace atlas
