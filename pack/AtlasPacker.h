#pragma once

// The texture atlas packer: frame series on disk, trimming, the shelf placement and the
// composition of atlas images. It keeps no state between calls and reports nothing itself; the
// atlas pass of the packer prints and reports around it.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ImageBuffer;

/// The kept box of a frame held between its trimming and the composition of its atlas, with the
/// runs of pixels whose four bytes are all 0 left out (on cut-out sprites most of the box): each
/// row is a list of runs of other pixels. Rows are those of the box, first buffer row first.
class KeptPixels
{
public:
    /// The box (x0, y0) .. (x0 + width - 1, y0 + height - 1) of a 4-channel image.
    KeptPixels(const ImageBuffer &image, int x0, int y0, int width, int height);
    /// Gives the pixels' pages back to the system at once: a box goes while the atlas threads'
    /// heaps keep what is freed, and the box's memory is no use to them.
    ~KeptPixels();
    KeptPixels(const KeptPixels &) = default;
    KeptPixels &operator=(const KeptPixels &) = default;

    int width() const { return m_width; }
    int height() const { return m_height; }
    /// Bytes of the pixels held (the runs' own bookkeeping not counted).
    std::size_t pixelBytes() const { return m_pixels.size(); }
    /// Writes row y of the box into out (width x 4 bytes), the left-out pixels as 0.
    void readRow(int y, unsigned char *out) const;

    /// Gives the pixels' pages of boxes about to go back to the system together, as their
    /// destructors would one by one: where the system takes many ranges in one call, the other
    /// threads' address caches are flushed once for all of them rather than once per box. A box
    /// is not read afterwards; its destructor has nothing left to give back.
    static void releaseTogether(const std::vector<const KeptPixels *> &boxes);

private:
    mutable bool m_pagesReleased = false;
    int m_width = 0;
    int m_height = 0;
    std::vector<unsigned char> m_pixels;  ///< the kept runs' pixels, in row order
    std::vector<unsigned> m_rowRuns;      ///< row y's runs are m_runs[m_rowRuns[y] .. m_rowRuns[y + 1])
    std::vector<unsigned> m_rowPixels;    ///< the pixel of m_pixels row y's first run starts at
    /// Per run: its first column and its length; its pixels follow those of the run before.
    std::vector<std::pair<int, int>> m_runs;
};

/// One frame image placed in a texture atlas. Rows are counted from the first buffer row (the
/// picture's bottom), as the image is held.
struct TexRect
{
    std::string path;
    /// The decoded frame, whole; or, after keepBoxOnly, only its kept box in kept. With neither,
    /// the composition reads the file again.
    std::shared_ptr<ImageBuffer> image;
    std::shared_ptr<const KeptPixels> kept;
    int imageWidth = 0;
    int imageHeight = 0;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;  ///< inclusive box of the kept pixels
    int width = 0, height = 0;                    ///< size of that box
    int left = 0, bottom = 0, right = 0, top = 0; ///< atlas position of the box ("lbrt")
    int cellWidth = 0, cellHeight = 0;            ///< size of the reserved cell, minus one
    int atlasIndex = 0;

    /// Fills the image size and the box: the whole image with keepFull, else the pixels whose
    /// alpha is not 0 (a fully transparent image keeps the single pixel (0, 0)). False only
    /// without an image.
    bool trimToOpaque(bool keepFull);
    /// After trimToOpaque: keeps the box's pixels only (kept) and lets the whole image go.
    void keepBoxOnly();
    /// Bytes of pixels the rectangle holds (whole image or kept box).
    std::size_t heldPixelBytes() const;
};

/// A cell rectangle of the shelf packer (inclusive edges; top is the first row).
struct PackRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

/// The shelf packer of one atlas: shelves of at most 2048 columns, cells on multiples of 8.
struct BigTexPacker
{
    int width = 0;
    int height = 0;
    int rowTop = 0;
    int cursorX = 0;

    /// Where a cell for w x h would go; committed unless queryOnly.
    PackRect insert(int w, int h, bool queryOnly);
};

/// Which atlas pass runs: the 2D items' frames or the animated albedo textures of 3D rows.
enum class AtlasKind
{
    Flat2d,
    Albedo3d,
};

/// The collections of one atlas pass.
struct AtlasPass
{
    /// Frame image path -> its rectangle (placed ones after placement).
    std::map<std::string, TexRect> frameMap;
    /// Frame-series key (PackController::frameSeriesPath) -> number of frames.
    std::map<std::string, int> frameCounts;
    /// The rectangles to pack, in collection order (sorted by the placement).
    std::vector<TexRect> rects;
    /// Atlas sizes (width, height) and file names, in atlas order.
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::string> names;
    /// Trimmed frames keep their box's pixels (KeptPixels) until their atlas is composed, while
    /// those hold at most holdLimit bytes in all; the frames past that give their pixels back
    /// once trimmed and are read again when their atlas is composed. heldBytes counts what the
    /// rectangles hold. A thousand 256 x 256 sticker frames keep well under 100 MB.
    std::size_t holdLimit = std::size_t(128) << 20;
    std::size_t heldBytes = 0;
    /// A frame too large for an atlas was met (from its header): later frames are not decoded,
    /// the size check fails the pass.
    bool oversized = false;
};

namespace atlas {

/// Atlases, and the frames in them, stay below this many pixels a side.
constexpr int kAtlasLimit = 2048;
/// Upper bound of a frame walk ("%05d" numbering).
constexpr int kMaxFrames = 100000;

/// A frame series named by one of its frame paths: <folder>/<prefix>_NNNNN<ext>, the prefix being
/// the file name cut before its last '_'.
struct FrameSeries
{
    std::string folder;
    std::string name;    ///< file name of the path the series was made from, without extension
    std::string prefix;  ///< empty (and hasPrefix false) when the name holds no '_'
    std::string ext;     ///< with its dot
    bool hasPrefix = false;

    static FrameSeries fromPath(const std::string &path);
    /// "<prefix>_NNNNN<ext>" of frame index.
    std::string frameName(int index) const;
    /// The full path of frame index.
    std::string framePath(int index) const;
};

/// Calls onFrame(index, path) for every frame file of the series from index first upwards until
/// one is missing (or kMaxFrames is reached); returns the number of frames found.
int walkFrames(const FrameSeries &series,
               const std::function<void(int index, const std::string &path)> &onFrame, int first = 0);
/// The number a 2D item's series starts at: 0, or 1 for a series numbered from 1 (a common
/// export), or else the number of the frame the series was named by.
int firstFrame(const FrameSeries &series);

/// The first rectangle too large for an atlas (image side of 2048 or more, or a kept height of
/// 2047 or more), or null when all fit.
const TexRect *findOversized(const std::vector<TexRect> &rects);

/// Stable sort for placement: wider first, then taller.
void sortForPlacement(std::vector<TexRect> &rects);

/// Places every rectangle on shelves, filling one atlas after the other, and sets each
/// rectangle's position, cell and atlas index; sizes receives each atlas's (width, height).
/// twoEnded (the 3D pass) takes, at each step, whichever of the first and last unplaced
/// rectangles would sit higher (then further left). False when a rectangle does not fit an
/// empty atlas (the sizes up to that atlas are kept); check findOversized first.
bool placeRects(std::vector<TexRect> &rects, bool twoEnded, std::vector<std::pair<int, int>> &sizes);

/// The atlas image index (width x height, zeroed BGRA) with every placed rectangle of that
/// index copied in: the kept box, its last column and row repeated to fill the cell minus 7. A
/// rectangle that holds no pixels is read from its path again (one at a time); one that cannot
/// be read so leaves its cell empty. The same atlas whether the rectangles hold their whole
/// images, their kept boxes or nothing.
ImageBuffer composeAtlas(const std::vector<TexRect> &rects, int index, int width, int height);

/// composeAtlas a band of rows at a time, for an encoder that takes the atlas in bands: the
/// rows of every band are those of the whole atlas. A rectangle read from its file again is read
/// once and held until its last row is written. The rectangles must outlive it, unchanged.
class AtlasRows
{
public:
    AtlasRows(const std::vector<TexRect> &rects, int index, int width, int height);
    /// Writes rows firstRow .. firstRow + rowCount - 1 (first buffer row the picture's bottom)
    /// into out, rowCount x width BGRA pixels that the caller zeroed.
    void compose(int firstRow, int rowCount, unsigned char *out);

private:
    struct Block
    {
        std::size_t rect;  ///< index in the rectangles
        int first, end;    ///< the block's rows inside the atlas
        int rowsLeft;      ///< rows not written yet
        std::shared_ptr<ImageBuffer> pixels;  ///< a whole image read again, while rows are left
        bool unreadable;
    };
    const std::vector<TexRect> &m_rects;
    int m_width;
    std::vector<Block> m_blocks;
};

} // namespace atlas
