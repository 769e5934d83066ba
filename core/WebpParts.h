#pragma once
// The WebP file of a picture, made either in one call or in two parts that may run on different
// threads at the same time: the lossy colour and the lossless alpha plane. Both ways give the
// same bytes. The alpha part needs most of the memory (about four times the picture's RGBA bytes)
// for about a third of the time; the colour part little memory for the rest, so a caller can run
// more colour parts than alpha parts at once.

#include <functional>
#include <memory>
#include <vector>

class ImageBuffer;

namespace mx {

/// The WebP file of img (3 or 4 channels) at the editor's settings, in one call.
bool encodeWebp(const ImageBuffer &img, std::vector<unsigned char> &bytes);

class WebpParts
{
public:
    WebpParts();
    ~WebpParts();
    WebpParts(const WebpParts &) = delete;
    WebpParts &operator=(const WebpParts &) = delete;

    /// Takes the encoder's own planes of a 4-channel picture of width x height, given a band of
    /// rows at a time: rows(firstRow, rowCount, out) writes rows firstRow .. firstRow + rowCount - 1
    /// (first buffer row the picture's bottom, as ImageBuffer holds them) into out, zeroed,
    /// rowCount x width BGRA pixels. The planes of the whole picture, without ever holding it.
    /// False when the picture cannot be a WebP (its size) or memory ran out.
    bool takeRows(int width, int height, const std::function<void(int, int, unsigned char *)> &rows);
    /// The alpha part, after takeRows; on any thread, beside encodeColour. True without an alpha
    /// part (an opaque picture).
    bool encodeAlpha();
    /// The colour part, after takeRows; on any thread, beside encodeAlpha.
    bool encodeColour();
    /// The file, once both parts are done; lets the planes go.
    bool finish(std::vector<unsigned char> &bytes);

private:
    struct Planes;
    std::unique_ptr<Planes> m;
};

} // namespace mx
