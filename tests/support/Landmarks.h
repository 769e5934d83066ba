#pragma once

// Measures of a face's 68 landmark points (x, y pairs in the common 68-point layout), shared by the
// tracker's tests and its benchmark.

#include <cmath>

namespace mxtest {

/// The distance between the centres of the two eyes (points 36-41 and 42-47).
inline float interOcularDistance(const float* points)
{
    float c[2][2] = {{0, 0}, {0, 0}};
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 2; ++k)
                c[e][k] += points[2 * (36 + 6 * e + i) + k] / 6.0f;
    return std::hypot(c[0][0] - c[1][0], c[0][1] - c[1][1]);
}

} // namespace mxtest
