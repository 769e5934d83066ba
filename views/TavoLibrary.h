#pragma once

// The live preview's face-tracking layer (libtavo, with dlib and BLAS behind it) is loaded on the
// first call, not with the editor: the chooser and an empty main window never need it. The
// functions below have the signatures and meaning of those in platform/tavo/tavo.h. When the
// library cannot be loaded each of them fails the way tavo.h describes for bad input (0, 0.0,
// an empty version text) and one console message says why.

#include "platform/tavo/tavo.h"

namespace mxtavo {

/// True when the library is (or can now be) loaded.
bool available();

int mxSetup(const void* data, int size, void* reserved);
const char* mxGetVersion();
int mxLoadExtendedARData(const void* data, int size);
int mxLoadAnimModel(const void* data, int size);
int mxLoadTongueModel(const void* data, int size);
int mxCreateItemFromPackage(const void* data, int size);
int mxPreparePackage(const void* data, int size);
int mxCreateItemFromPrepared(int ticket);
int mxDiscardPrepared(int ticket);
int mxDestroyItem(int item);
int mxReleaseContext();
int mxBindItems(int controller, const int* items, int count);
int mxUnbindItems(int controller, const int* items, int count);
int mxRenderItemsEx(int outFormat, void* outPixels, int inFormat, const void* inPixels, int width,
                    int height, int frameId, const int* items, int count);
int mxTrackFaces(int inFormat, const void* inPixels, int width, int height);
int mxTakeMessage(char* buffer, int size);
int mxSetMaxFaces(int count);
int mxIsTracking();
int mxGetFaceInfo(int face, const char* name, float* buffer, int size);
int mxGetFaceIdentifier(int face);
int mxItemSetParamd(int item, const char* name, double value);
int mxItemSetParamdv(int item, const char* name, const double* values, int count);
int mxItemSetParams(int item, const char* name, const char* value);
double mxItemGetParamd(int item, const char* name);
int mxItemGetParams(int item, const char* name, char* buffer, int size);
void mxSetFocalLengthScale(float scale);

} // namespace mxtavo
