#pragma once

/*
 * The face-tracking and rendering layer the live preview and the script console call.
 *
 * Items are created from bundle bytes and addressed by 32-bit handles (0 means failure).
 * Handles increase and are never reused within a process. Every function checks its inputs:
 * a null pointer, a non-positive size or an unknown handle makes it fail (0, or 0.0 for
 * mxItemGetParamd) without touching the caller's memory. All functions are thread-safe.
 */

#ifdef __cplusplus
extern "C" {
#endif

/** Pixel format code of 4-byte RGBA pixels, first row on top. */
#define MX_FORMAT_RGBA_BUFFER 4
/** Number of landmark floats mxGetFaceInfo writes for "landmarks": 75 (x, y) points. */
#define MX_LANDMARK_FLOATS 150

/** Starts the layer with the core bundle's bytes; the third argument is reserved (null).
    Returns 1 on success, 0 when data is null or size is not positive. */
int mxSetup(const void* data, int size, void* reserved);
/** Version text (static storage). */
const char* mxGetVersion(void);
/** Model loaders: 1 when the bytes were accepted, 0 for null or empty input. */
int mxLoadExtendedARData(const void* data, int size);
int mxLoadAnimModel(const void* data, int size);
int mxLoadTongueModel(const void* data, int size);

/** Creates an item from the bytes of a bundle: a zip archive as the packer writes it (2D and AR
    descriptors, atlases in WebP, PNG or KTX ETC1/ETC2, meshes, animations, the 3D template's
    shaders), or a single PNG, JPEG or WebP picture (drawn on the forehead). Returns the new
    handle (increasing, starting at 1), or 0 with a console reason when the bytes cannot be read
    (not a zip, truncated, damaged entries, broken descriptors, missing or undecodable atlases,
    more than a phone bundle holds: files, bytes, picture sizes, vertices, blend shapes or
    animation keys); the reason is also kept for mxTakeMessage.
    What is needed is decoded at once; the caller may free the bytes. The bundle's decoded
    meshes, animations, nodes and texts may take at most 16 times its bytes, and everything it
    decodes, pictures included, at most 320 MB; a bundle has at most 4096 nodes. */
int mxCreateItemFromPackage(const void* data, int size);
/** The first half of mxCreateItemFromPackage, for loading beside the window: reads, inflates,
    decodes and checks the bundle without the layer's items or the OpenGL context, so it may run
    on any thread while frames are drawn. A bundle whose decoded parts would go over its budget
    is abandoned before they are made. Returns a ticket (> 0, never reused) for
    mxCreateItemFromPrepared or mxDiscardPrepared, or 0 with a console reason (also kept for
    mxTakeMessage) as mxCreateItemFromPackage gives it. The caller may free the bytes. */
int mxPreparePackage(const void* data, int size);
/** The second half: makes the item of a prepared bundle on the thread that draws (its script
    starts here; its pictures go to the GL when it is first drawn). Returns the new handle, or 0
    for an unknown ticket. The ticket is used up. */
int mxCreateItemFromPrepared(int ticket);
/** Forgets a prepared bundle no longer wanted. 1 when the ticket was known. */
int mxDiscardPrepared(int ticket);
/** Releases an item and every binding it takes part in. 1 when the handle was known. */
int mxDestroyItem(int item);

/** Frees what the layer keeps for the caller's current OpenGL context (textures, programs, its
    frame buffer) and ends the thread that makes large textures beside it. Call it with the
    context current before the context, or the display it belongs to, goes. Returns 1, or 0
    when the layer keeps nothing for the current context. */
int mxReleaseContext(void);

/** Binds count items to the controller item (a bound item renders through its controller).
    Returns the number of items newly bound; 0 for an unknown controller, null items or a
    non-positive count. Unknown handles and the controller itself are skipped. */
int mxBindItems(int controller, const int* items, int count);
/** Removes the bindings of count items from the controller; returns how many were bound. */
int mxUnbindItems(int controller, const int* items, int count);

/** Tracks the faces of a frame of width x height RGBA pixels and draws the items on it (the
    input is copied to the output first when they differ; the output is drawn in place). Items
    bound to a handle are drawn with it. Handles of 0 (disabled items) are skipped. Drawing uses
    the OpenGL context current on the calling thread, or an offscreen one of the layer's own
    when none is; the caller's GL state is left as it was. Returns 1, or 0 for bad formats,
    sizes or pointers, and 0 with a message (mxTakeMessage) when nothing could be drawn for want
    of an OpenGL context or frame buffer (the faces are tracked all the same).
    An item whose meshes take longer than the layer's drawing budget on several frames in a row
    is stopped (no longer drawn; the others are) with a message.
    Parameters read while drawing (per item, or "<node or mesh name>:<name>" for one part):
    "position" (2 or 3 numbers: head units for face items, screen fractions for Foreground
    items), "scale", "rotation" (degrees), "color" (r, g, b[, a] in 0..1), "alpha", "visible"
    (0 hides), "tex" (a picture of the bundle drawn instead), "scale_delta", "rot_delta",
    "translate_delta"; a 3D mesh also takes every uniform of its shaders by name. */
int mxRenderItemsEx(int outFormat, void* outPixels, int inFormat, const void* inPixels, int width,
                    int height, int frameId, const int* items, int count);

/** Tracks the faces of a frame of width x height RGBA pixels without drawing anything: what
    mxIsTracking, mxGetFaceInfo and mxGetFaceIdentifier answer then comes from this frame (the
    preview calls it while it has no items to render). Returns 1, or 0 for a bad format, size or
    pointer. */
int mxTrackFaces(int inFormat, const void* inPixels, int width, int height);

/** Takes the oldest message the layer has for the user (why a bundle was refused, an item
    stopped or a frame not drawn; each is also printed on the console when it happens). Copies it
    with its terminator into buffer (cut to size - 1 bytes) and returns the bytes written; 0 when
    no message waits. With a null buffer or a size of 0 nothing is taken: it returns the bytes the
    oldest message needs with its terminator (0 when none waits), so that a caller can take it
    whole, whatever names it holds (it may hold any byte, 0 too). */
int mxTakeMessage(char* buffer, int size);

/** Limits the number of faces tracked per frame (at least 1); returns the limit in force. */
int mxSetMaxFaces(int count);
/** Number of faces tracked on the last rendered frame (at most the mxSetMaxFaces limit). The
    face model is dlib's 68-point shape predictor (/usr/share/dlib/, or the file the
    MX_FACE_MODEL environment variable names); without it this is 0 unless the test hook
    simulates faces. */
int mxIsTracking(void);
/** Writes information about a tracked face. For "landmarks" with size >= 150 it writes 75 x,y
    pixel points (the layout of mxlandmarks.h) and returns 1; 0 otherwise (unknown face, name,
    null buffer, small size). */
int mxGetFaceInfo(int face, const char* name, float* buffer, int size);
/** Identifier of a tracked face (kept while the face is followed, new when a face is found
    again); -1 for an index outside the tracked faces. */
int mxGetFaceIdentifier(int face);

/** Item parameters: set returns 1 when stored, 0 for an unknown handle, a null or empty name,
    or (for vectors) null values with a positive count. */
int mxItemSetParamd(int item, const char* name, double value);
int mxItemSetParamdv(int item, const char* name, const double* values, int count);
int mxItemSetParams(int item, const char* name, const char* value);
/** The number stored under name (the first element of a vector); 0.0 when absent. */
double mxItemGetParamd(int item, const char* name);
/** Copies the text stored under name with its terminator into buffer and returns the number of
    bytes written (> 0). 0 when absent, not text, or when it does not fit into size bytes. */
int mxItemGetParams(int item, const char* name, char* buffer, int size);

/** Scale of the tracker's focal length (positive; others are ignored). */
void mxSetFocalLengthScale(float scale);

/* ---- Test hook: simulated faces and a record of the calls (not used by the editor). ---- */

/** Makes the tracker report count faces with the given identifiers and count * 150 landmark
    floats (ids or landmarks may be null: identifiers 0.. and zero points); rendering then uses
    these faces (pose and face actions from the points) instead of tracking. count 0 ends the
    simulation. Returns 1, or 0 for a negative count. */
int mxTestSimulateFaces(int count, const int* ids, const float* landmarks);
/** Switches the call record on (non-zero) or off; switching it on empties it. */
void mxTestRecordCalls(int on);
/** Number of recorded calls. */
int mxTestCallCount(void);
/** Copies the text of recorded call index ("mxItemSetParamd(3,alpha,0.500000)") with its
    terminator into buffer; returns the bytes written, 0 for a bad index or a small buffer. */
int mxTestGetCall(int index, char* buffer, int size);
/** 1 when item is bound to controller. */
int mxTestIsBound(int controller, int item);
/** Holds each round of the tracker's detector on its own thread back by the given milliseconds
    (a slow or busy machine); 0 ends it. Reset by mxTestReset. */
void mxTestDelayDetection(int milliseconds);
/** Forgets every item, binding, parameter, simulated face and record; handles keep increasing. */
void mxTestReset(void);
/** Drives the clock the bundle scripts' time limits read (and the scripts' Date) with now, which
    gives nanoseconds; null gives the system's clock back. A test then sets out its scripts' time
    in units of its own, whatever the machine's load. Not reset by mxTestReset. */
void mxTestDriveScriptClock(long long (*now)(void));

#ifdef __cplusplus
}
#endif
