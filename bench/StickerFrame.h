#pragma once

// The sticker the 2D benchmarks pack and read: frames of 256 x 256 RGBA as a drawing program
// exports them (fully transparent pixels all 0).

#include "core/ImageBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace benchframes {

constexpr int kStickerSide = 256;
/// The sticker's motion repeats every this many frames.
constexpr int kStickerPeriod = 300;

/// Frame i of the sticker: a wobbling, shaded blob with a soft outline, a striped ribbon and
/// sparkles on a transparent background, bottom row first as ImageBuffer keeps it.
inline ImageBuffer stickerFrame(int i)
{
    ImageBuffer img;
    img.create(kStickerSide, kStickerSide, 4);
    const double t = i * 2.0 * M_PI / kStickerPeriod;
    const double cx = 128 + 30 * std::sin(t), cy = 120 + 20 * std::cos(2 * t);
    const double radius = 70 + 25 * std::sin(3 * t);
    for (int y = 0; y < kStickerSide; ++y) {
        for (int x = 0; x < kStickerSide; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double angle = std::atan2(dy, dx);
            const double edge = radius * (1 + 0.15 * std::sin(5 * angle + 4 * t));
            const double d = std::sqrt(dx * dx + dy * dy);
            double a = std::clamp((edge - d) / 2.0, 0.0, 1.0);
            double r = 0.9 - 0.4 * d / edge, g = 0.5 + 0.4 * std::sin(angle * 3 + t), b = 0.3 + 0.5 * dy / edge;
            // A ribbon across the blob and a few sparkles outside it.
            if (std::abs(dy - 0.4 * dx - 10 * std::sin(t)) < 12 && d < edge * 1.3) {
                a = std::max(a, 0.85);
                const bool stripe = (x / 6 + i / 10) % 2 == 0;
                r = stripe ? 1.0 : 0.2;
                g = stripe ? 0.9 : 0.2;
                b = stripe ? 0.2 : 0.8;
            }
            const int sx = (x + i * 3) % 40 - 20, sy = (y + i * 5) % 46 - 23;
            if (d > edge * 1.1 && std::abs(sx) + std::abs(sy) < 4) {
                a = 1.0;
                r = g = b = 1.0;
            }
            unsigned char* p = img.data.data() + (static_cast<std::size_t>(y) * kStickerSide + x) * 4;
            if (a <= 0)
                continue;  // fully transparent pixels stay 0, as drawing programs export them
            p[0] = static_cast<unsigned char>(255 * std::clamp(b, 0.0, 1.0));
            p[1] = static_cast<unsigned char>(255 * std::clamp(g, 0.0, 1.0));
            p[2] = static_cast<unsigned char>(255 * std::clamp(r, 0.0, 1.0));
            p[3] = static_cast<unsigned char>(255 * a);
        }
    }
    return img;
}

} // namespace benchframes
