#pragma once

/*
 * The two binary files the mask tool (bins/Vantel) writes for an AR face mask made from a photo,
 * and that a renderer reads to paint that face on a tracked face. Both are little-endian, packed
 * without padding, and start with a four-byte tag and a version.
 *
 * The mask tool writes, for a photo <name>.<ext> and a head form (suffix "" for the
 * low-resolution head data/ref/ar_demo3.obj, "_ext" for the high-resolution head
 * data/ref/ar_demo3_ex.obj):
 *   res_tex/<name><suffix>.png                         the face texture, RGBA, laid out in the
 *                                                      head's texture coordinates; alpha is the
 *                                                      mask (255 on the face, feathered to 0)
 *   prop_file/mask_<name><suffix>/<name><suffix>.bin   the face file below
 *   prop_file/mask_<name><suffix>/mvc<suffix>.bin      the mean-value-coordinate file below
 *
 * Texture coordinates (u, v) are those of the head's OBJ file: u to the right, v up, so texture
 * pixel (x, y) of a W x H texture (first row on top) is at u = (x + 0.5) / W,
 * v = 1 - (y + 0.5) / H. Landmarks follow the 75-point layout of mxlandmarks.h.
 *
 * Face file ("MXFM"), 44 + 16 * pointCount bytes:
 *   offset  type        meaning
 *   0       char[4]     "MXFM"
 *   4       uint32      version, 1
 *   8       uint32      pointCount, 75
 *   12      uint32      photo width in pixels
 *   16      uint32      photo height in pixels
 *   20      float32[4]  face box in the photo: left, top, width, height (pixels)
 *   36      uint32      texture width in pixels
 *   40      uint32      texture height in pixels
 *   44      float32[2 * pointCount]  the photo's landmarks: x, y pixels, first row on top
 *   44 + 8 * pointCount
 *           float32[2 * pointCount]  where each landmark lies in the texture: u, v
 *
 * The texture is a piecewise-affine warp of the photo over a triangulation of the landmarks:
 * photo landmark i lands at texture landmark i.
 *
 * Mean-value-coordinate file ("MXMV"), 16 + 4 * cornerCount + vertexCount * (12 + 4 * cornerCount)
 * bytes:
 *   offset  type        meaning
 *   0       char[4]     "MXMV"
 *   4       uint32      version, 1
 *   8       uint32      vertexCount: the vertices of the head's OBJ, in file order
 *   12      uint32      cornerCount: corners of the landmark polygon
 *   16      uint32[cornerCount]  the landmark index of each corner, in order around the face
 *   then vertexCount records of:
 *           float32     u, v: the vertex's texture coordinate
 *           float32     inside: 1 when the vertex is on the face side of the head (z > 0 in
 *                       the OBJ) and (u, v) lies inside the polygon, else 0
 *           float32[cornerCount]  w: mean-value coordinates of (u, v) with respect to the polygon
 *                       whose corners are the texture landmarks of the corner indexes
 *
 * The weights of a vertex add up to 1 and reproduce its texture coordinate
 * (sum of w[k] * textureLandmark[corner[k]] = (u, v)). A renderer moves the vertex with the face
 * by putting it at the sum of w[k] * trackedLandmark[corner[k]] and samples the face texture at
 * (u, v); vertices with inside = 0 are outside the mask and are drawn with alpha 0 or skipped.
 */

#include <stdint.h>

#define MX_MASK_FACE_TAG "MXFM"
#define MX_MASK_MVC_TAG "MXMV"
#define MX_MASK_VERSION 1u

/** Size of the face file's fixed part, before the two landmark arrays. */
#define MX_MASK_FACE_HEADER_SIZE 44u
/** Size of the mean-value-coordinate file's fixed part, before the corner indexes. */
#define MX_MASK_MVC_HEADER_SIZE 16u

/** Landmark indexes of the polygon corners, in order: the jaw from the face's right ear to
 *  its left ear, then the forehead from left to right. */
#define MX_MASK_CORNER_COUNT 20u
static const uint32_t kMxMaskCorners[MX_MASK_CORNER_COUNT] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 73, 71, 72};
