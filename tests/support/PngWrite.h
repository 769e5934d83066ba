#pragma once

// PNG files written by libpng in memory, for tests that need a given colour type, filter or chunk
// layout.

#include <png.h>

#include <csetjmp>
#include <functional>
#include <vector>

namespace mxtest {

/// The bytes libpng writes when write(png, info) sets the header, then writes the rows and the end;
/// empty when libpng fails.
inline std::vector<unsigned char> writtenPng(const std::function<void(png_structp, png_infop)> &write)
{
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out,
                     [](png_structp p, png_bytep d, png_size_t n) {
                         auto *v = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(p));
                         v->insert(v->end(), d, d + n);
                     },
                     nullptr);
    write(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace mxtest
