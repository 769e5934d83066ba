#include "core/ImageBuffer.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <limits>

namespace {

// FreeImage must be initialised once per process before its plugins are used.
struct FreeImageLibrary
{
    FreeImageLibrary()
    {
        FreeImage_Initialise(FALSE);
        FreeImage_SetOutputMessage(&FreeImageLibrary::onMessage);
    }
    ~FreeImageLibrary() { FreeImage_DeInitialise(); }

    static void DLL_CALLCONV onMessage(FREE_IMAGE_FORMAT fif, const char* message)
    {
        const char* format = fif != FIF_UNKNOWN ? FreeImage_GetFormatFromFIF(fif) : nullptr;
        std::fprintf(stderr, "FreeImage (%s): %s\n", format ? format : "unknown format",
                     message ? message : "");
    }
};

void ensureFreeImage()
{
    static FreeImageLibrary library;
    (void)library;
}

// Number of bytes of a w x h x c buffer, or 0 when a size is not positive or the product overflows.
std::size_t byteCount(int w, int h, int c)
{
    if (w <= 0 || h <= 0 || c <= 0)
        return 0;
    const std::size_t limit = std::numeric_limits<std::size_t>::max();
    std::size_t n = static_cast<std::size_t>(w);
    if (n > limit / static_cast<std::size_t>(h))
        return 0;
    n *= static_cast<std::size_t>(h);
    if (n > limit / static_cast<std::size_t>(c))
        return 0;
    return n * static_cast<std::size_t>(c);
}

void printInfo(const char* path, FIBITMAP* dib)
{
    std::printf("\n%s\norigin channel:%d bpp:%d\n", path, static_cast<int>(FreeImage_GetColorType(dib)),
                static_cast<int>(FreeImage_GetBPP(dib)));
}

// Brings a loaded bitmap to 32-bit BGRA and copies it into the buffer. Takes ownership of dib.
bool takeBitmap(const char* path, FIBITMAP* dib, ImageBuffer& out)
{
    if (FreeImage_GetImageType(dib) != FIT_BITMAP) {
        std::printf("FreeImage_GetImageType(dib) != FIT_BITMAP\n");
        printInfo(path, dib);
        FIBITMAP* converted = FreeImage_ConvertToType(dib, FIT_BITMAP, TRUE);
        FreeImage_Unload(dib);
        if (!converted) {
            std::printf("image conversion to 8 bits per channel failed: %s\n", path);
            return false;
        }
        dib = converted;
    }
    if (FreeImage_GetBPP(dib) != 32) {
        std::printf("reeImage_GetBPP(dib) != 32");
        printInfo(path, dib);
        FIBITMAP* converted = FreeImage_ConvertTo32Bits(dib);
        FreeImage_Unload(dib);
        if (!converted) {
            std::printf("image conversion to 32 bits failed: %s\n", path);
            return false;
        }
        dib = converted;
    }
    printInfo(path, dib);

    const int w = static_cast<int>(FreeImage_GetWidth(dib));
    const int h = static_cast<int>(FreeImage_GetHeight(dib));
    const int c = static_cast<int>(FreeImage_GetInfo(dib)->bmiHeader.biBitCount / 8);
    const std::size_t total = byteCount(w, h, c);
    if (total == 0 || !FreeImage_HasPixels(dib)) {
        std::printf("load image failed: %s\n", path);
        FreeImage_Unload(dib);
        return false;
    }

    std::vector<unsigned char> pixels(total);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(c);
    // FreeImage stores rows bottom-first with the pitch padded to 4 bytes; copy without the padding.
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels.data() + rowBytes * static_cast<std::size_t>(y), FreeImage_GetScanLine(dib, y),
                    rowBytes);
    FreeImage_Unload(dib);

    out.data.swap(pixels);
    out.width = w;
    out.height = h;
    out.channels = c;
    return true;
}

} // namespace

void ImageBuffer::release()
{
    std::vector<unsigned char>().swap(data);
    width = 0;
    height = 0;
    channels = 0;
}

void ImageBuffer::create(int w, int h, int c, const unsigned char* source)
{
    const std::size_t total = byteCount(w, h, c);
    if (total == 0) {
        release();
        return;
    }
    width = w;
    height = h;
    channels = c;
    if (source) {
        data.assign(source, source + total);
    } else {
        // Callers (the atlas builder among them) rely on a clean picture: every byte is 0.
        data.assign(total, 0);
    }
}

bool ImageBuffer::isValid() const
{
    const std::size_t total = byteCount(width, height, channels);
    return total != 0 && data.size() == total;
}

void ImageBuffer::flipVertical()
{
    if (!isValid())
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    for (int i = 0; i < height / 2; ++i) {
        unsigned char* a = data.data() + rowBytes * static_cast<std::size_t>(i);
        unsigned char* b = data.data() + rowBytes * static_cast<std::size_t>(height - 1 - i);
        std::swap_ranges(a, a + rowBytes, b);
    }
}

bool ImageBuffer::imread(const char* path)
{
    ensureFreeImage();
    if (!path || !*path) {
        std::printf("Unsupported image format!\n");
        return false;
    }
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path, 0);
    if (fif == FIF_UNKNOWN)
        fif = FreeImage_GetFIFFromFilename(path);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) {
        std::printf("Unsupported image format!\n");
        return false;
    }
    FIBITMAP* dib = FreeImage_Load(fif, path, 0);
    if (!dib) {
        std::printf("load image failed: %s\n", path);
        return false;
    }
    return takeBitmap(path, dib, *this);
}

bool ImageBuffer::imreadMemory(const void* bytes, std::size_t size)
{
    ensureFreeImage();
    static const char kName[] = "<memory>";
    if (!bytes || size == 0 || size > std::numeric_limits<DWORD>::max()) {
        std::printf("Unsupported image format!\n");
        return false;
    }
    // FreeImage only reads from the memory stream; the cast drops const for its C interface.
    FIMEMORY* mem = FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), static_cast<DWORD>(size));
    if (!mem) {
        std::printf("load image failed: %s\n", kName);
        return false;
    }
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem, 0);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) {
        FreeImage_CloseMemory(mem);
        std::printf("Unsupported image format!\n");
        return false;
    }
    FIBITMAP* dib = FreeImage_LoadFromMemory(fif, mem, 0);
    FreeImage_CloseMemory(mem);
    if (!dib) {
        std::printf("load image failed: %s\n", kName);
        return false;
    }
    return takeBitmap(kName, dib, *this);
}

bool ImageBuffer::imwrite(const char* path) const
{
    ensureFreeImage();
    if (data.empty()) {
        std::printf("Empty Image!\n");
        return false;
    }
    if (!path || !*path) {
        std::printf("imwrite, unsupported format:%s\n", "");
        return false;
    }
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(fif)) {
        std::printf("imwrite, unsupported format:%s\n", path);
        return false;
    }
    if (!isValid() || channels > 4) {
        std::printf("imwrite, inconsistent image %dx%dx%d (%zu bytes): %s\n", width, height, channels,
                    data.size(), path);
        return false;
    }
    const int bpp = channels * 8;
    if (!FreeImage_FIFSupportsExportBPP(fif, bpp)) {
        std::printf("imwrite, %s cannot store %d bits per pixel: %s\n", FreeImage_GetFormatFromFIF(fif), bpp,
                    path);
        return false;
    }
    FIBITMAP* dib = FreeImage_Allocate(width, height, bpp, 0, 0, 0);
    if (!dib) {
        std::printf("imwrite, out of memory: %s\n", path);
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    // The pixels go out as stored: rows bottom-first, bytes in the buffer's order.
    for (int y = 0; y < height; ++y)
        std::memcpy(FreeImage_GetScanLine(dib, y), data.data() + rowBytes * static_cast<std::size_t>(y), rowBytes);
    // Written beside the target and renamed over it, so a failed write (a plugin that refuses
    // the bit depth half-way, a full disk) never leaves a broken or emptied file behind.
    const std::string target(path);
    const std::string temporary = target + ".part";
    bool saved = FreeImage_Save(fif, dib, temporary.c_str(), 0) != FALSE;
    FreeImage_Unload(dib);
    std::error_code ec;
    if (saved) {
        std::filesystem::rename(temporary, target, ec);
        saved = !ec;
    }
    if (!saved) {
        std::filesystem::remove(temporary, ec);
        std::printf("imwrite, writing failed: %s\n", path);
    }
    return saved;
}
