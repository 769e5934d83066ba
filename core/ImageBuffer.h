#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// The editor's plain in-memory image: pixels row after row with no alignment bytes, the bottom
/// row first. Images read from files always have 4 bytes per pixel in the order blue, green, red,
/// alpha. A plain copyable value; its users read and write the members directly.
class ImageBuffer
{
public:
    /// Largest picture that is read. A bundle's textures are drawn by phone GPUs: OpenGL ES 3
    /// guarantees only 2048 pixels per side, current phones take 4096 to 16384, and a 4096 x 4096
    /// texture already occupies 64 MiB on the phone, more than a bundle can afford. Larger
    /// pictures are refused from their header, before any pixel is decoded (a forged header then
    /// costs neither the memory nor the seconds a decoder would spend on it).
    static constexpr int kMaxSide = 8192;
    static constexpr long long kMaxPixels = 4096LL * 4096LL;

    ImageBuffer() = default;
    ~ImageBuffer() = default;
    ImageBuffer(const ImageBuffer&) = default;
    ImageBuffer& operator=(const ImageBuffer&) = default;
    ImageBuffer(ImageBuffer&&) = default;
    ImageBuffer& operator=(ImageBuffer&&) = default;

    /// Frees the pixels and sets width, height and channels to 0.
    void release();

    /// Sets the sizes. With a source, the pixels become a copy of width * height * channels bytes
    /// from it; with null, the buffer holds that many zero bytes. A size below 1 gives an empty
    /// buffer with all sizes 0.
    void create(int width, int height, int channels, const unsigned char* source = nullptr);

    /// Turns the picture upside down (row i swaps with row height - 1 - i).
    void flipVertical();

    int getWidth() const { return width; }
    int getHeight() const { return height; }

    /// Loads a PNG, JPEG, WebP, BMP or TGA file, recognised by its first bytes whatever its name,
    /// converted to 4 channels (BGRA). The size the file declares is checked against a limit
    /// before anything is decoded. Returns false and leaves the pixels unchanged when the file
    /// cannot be read; lastError() then says why.
    bool imread(const char* path);
    bool imread(const std::string& path) { return imread(path.c_str()); }

    /// The picture size a file's header declares, read without decoding any pixel (what imread
    /// would decode, limits aside). False when the file is not a readable picture of a known
    /// format; why (when given) then says why.
    static bool readSize(const std::string& path, int& width, int& height, std::string* why = nullptr);

    /// Loads an image from encoded bytes held in memory (same result as imread on a file).
    bool imreadMemory(const void* bytes, std::size_t size);

    /// Encodes the pixels as imwrite would store them in a file with the extension `ext` (".png",
    /// ".webp", ...), into `bytes`. WebP is lossy at quality 75 with lossless alpha, keeps the
    /// colour of transparent pixels (atlases rely on their replicated edges), and gives the same
    /// bytes for the same pixels on every run. False when the buffer cannot be stored so.
    bool encode(const std::string& ext, std::vector<unsigned char>& bytes) const;

    /// Saves the pixels in the format named by the path's extension (.png, .jpg/.jpeg, .webp,
    /// .bmp, .tga) through a temporary file renamed over the target. Returns false for an empty
    /// or inconsistent buffer, an unknown extension, a format that cannot hold the buffer's bytes
    /// per pixel (JPEG takes 1 or 3, WebP 3 or 4, the others 1, 3 or 4), or a failed write.
    bool imwrite(const char* path) const;
    bool imwrite(const std::string& path) const { return imwrite(path.c_str()); }

    /// Saves images[i] to paths[i] for every i, as imwrite does, encoding several images at once on
    /// the machine's cores (a pack pass writes all its atlases with one call). The files are the
    /// same as one imwrite per image. Returns one flag per image; each image's lastError() tells
    /// why its write failed. The two lists must have the same length (else nothing is written).
    static std::vector<bool> imwriteAll(const std::vector<const ImageBuffer*>& images,
                                        const std::vector<std::string>& paths);

    /// Why the last imread, imreadMemory or imwrite failed, naming the file ("<file>: <cause>", or
    /// the write's own reason when that names it); empty after success.
    const std::string& lastError() const { return m_lastError; }

    /// True when the buffer holds pixels and data.size() == width * height * channels.
    bool isValid() const;

    std::vector<unsigned char> data;
    int width = 0;
    int height = 0;
    int channels = 0;

private:
    mutable std::string m_lastError;
};
