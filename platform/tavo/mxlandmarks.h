#pragma once

/*
 * The 75-point face layout that mxGetFaceInfo("landmarks") returns and the mask tool writes.
 *
 * Points are (x, y) pixel positions in the input image, first row on top, 150 floats in all.
 *
 *  0-16  jaw line, from the face's right ear (image left for a frontal face) down to the chin (8)
 *        and up to the left ear
 * 17-21  right eyebrow, outer to inner        22-26  left eyebrow, inner to outer
 * 27-30  nose bridge, top to tip (30)         31-35  nostrils and base, right to left
 * 36-41  right eye, clockwise from the outer corner
 * 42-47  left eye, clockwise from the inner corner
 * 48-59  outer lip contour, clockwise from the right mouth corner (48), left corner 54
 * 60-67  inner lip contour, clockwise from the right corner
 * 68     right pupil: centre of points 36-41
 * 69     left pupil: centre of points 42-47
 * 70     mouth centre: centre of the inner lip contour 60-67
 * 71     forehead centre: the brow midpoint moved up by 0.5 of the brow-to-nose-tip distance
 * 72     forehead right: above point 19 by the same offset
 * 73     forehead left: above point 24 by the same offset
 * 74     head centre: midpoint of the nose bridge top (27) and the nose tip (30)
 *
 * Points 0-67 are the common 68-point annotation that landmark detectors are trained on, so a
 * 68-point result maps onto the first 68 entries unchanged and the last seven are derived here.
 */

#ifdef __cplusplus
extern "C" {
#endif

/** Points in the layout. */
#define MX_LANDMARK_COUNT 75
/** Points a 68-point detector provides. */
#define MX_LANDMARK_DETECTED 68

enum MxLandmarkIndex {
    MX_LM_CHIN = 8,
    MX_LM_BROW_RIGHT_INNER = 21,
    MX_LM_BROW_LEFT_INNER = 22,
    MX_LM_NOSE_TOP = 27,
    MX_LM_NOSE_TIP = 30,
    MX_LM_EYE_RIGHT_OUTER = 36,
    MX_LM_EYE_LEFT_OUTER = 45,
    MX_LM_MOUTH_RIGHT = 48,
    MX_LM_MOUTH_LEFT = 54,
    MX_LM_PUPIL_RIGHT = 68,
    MX_LM_PUPIL_LEFT = 69,
    MX_LM_MOUTH_CENTRE = 70,
    MX_LM_FOREHEAD = 71,
    MX_LM_FOREHEAD_RIGHT = 72,
    MX_LM_FOREHEAD_LEFT = 73,
    MX_LM_HEAD_CENTRE = 74
};

/** Fills out[150] from the 68 detected points in[136] (x, y pairs); in and out may not overlap. */
static inline void mxLandmarksFrom68(const float* in, float* out)
{
    int i, k;
    float ox, oy, bx, by, dx, dy;
    for (i = 0; i < 2 * MX_LANDMARK_DETECTED; ++i)
        out[i] = in[i];
    /* centres of the right eye, the left eye and the inner lips */
    {
        static const int first[3] = {36, 42, 60};
        static const int count[3] = {6, 6, 8};
        for (k = 0; k < 3; ++k) {
            float sx = 0.f, sy = 0.f;
            for (i = 0; i < count[k]; ++i) {
                sx += in[2 * (first[k] + i)];
                sy += in[2 * (first[k] + i) + 1];
            }
            out[2 * (68 + k)] = sx / (float)count[k];
            out[2 * (68 + k) + 1] = sy / (float)count[k];
        }
    }
    /* forehead: up from the brows along the nose-tip-to-brow direction */
    bx = 0.5f * (in[2 * 21] + in[2 * 22]);
    by = 0.5f * (in[2 * 21 + 1] + in[2 * 22 + 1]);
    dx = bx - in[2 * 30];
    dy = by - in[2 * 30 + 1];
    ox = 0.5f * dx;
    oy = 0.5f * dy;
    out[2 * 71] = bx + ox;
    out[2 * 71 + 1] = by + oy;
    out[2 * 72] = in[2 * 19] + ox;
    out[2 * 72 + 1] = in[2 * 19 + 1] + oy;
    out[2 * 73] = in[2 * 24] + ox;
    out[2 * 73 + 1] = in[2 * 24 + 1] + oy;
    out[2 * 74] = 0.5f * (in[2 * 27] + in[2 * 30]);
    out[2 * 74 + 1] = 0.5f * (in[2 * 27 + 1] + in[2 * 30 + 1]);
}

#ifdef __cplusplus
}
#endif
