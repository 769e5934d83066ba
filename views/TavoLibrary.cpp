/*
 * Loads libtavo.so on first use and forwards each mxtavo function to the matching library symbol.
 * One X-macro list drives three expansions: the function-pointer fields of Table, the dlsym
 * lookups that fill them, and the exported forwarding functions. table() runs load() once, even
 * across threads. load tries candidate paths in order and accepts the first library that has every
 * entry point. If none does, a single trace lists the errors, and each forwarder returns the
 * list's fallback value instead of calling.
 */
#include "views/TavoLibrary.h"

#include <mutex>
#include <string>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "core/Log.h"

namespace mxtavo {

namespace {

// Index 0 of candidatePath returns this bare name, so dlopen applies its normal library search
// first.
constexpr const char* kLibrary = "libtavo.so";

// Every entry point: result type, name, parameters, the arguments passed on, the result when the
// library is missing.
#define MX_TAVO_CALLS(X)                                                                                  \
    X(int, mxSetup, (const void* a, int b, void* c), (a, b, c), 0)                                        \
    X(const char*, mxGetVersion, (), (), "")                                                              \
    X(int, mxLoadExtendedARData, (const void* a, int b), (a, b), 0)                                       \
    X(int, mxLoadAnimModel, (const void* a, int b), (a, b), 0)                                            \
    X(int, mxLoadTongueModel, (const void* a, int b), (a, b), 0)                                          \
    X(int, mxCreateItemFromPackage, (const void* a, int b), (a, b), 0)                                    \
    X(int, mxPreparePackage, (const void* a, int b), (a, b), 0)                                           \
    X(int, mxCreateItemFromPrepared, (int a), (a), 0)                                                     \
    X(int, mxDiscardPrepared, (int a), (a), 0)                                                            \
    X(int, mxDestroyItem, (int a), (a), 0)                                                                \
    X(int, mxReleaseContext, (), (), 0)                                                                   \
    X(int, mxBindItems, (int a, const int* b, int c), (a, b, c), 0)                                       \
    X(int, mxUnbindItems, (int a, const int* b, int c), (a, b, c), 0)                                     \
    X(int, mxRenderItemsEx,                                                                               \
      (int a, void* b, int c, const void* d, int e, int f, int g, const int* h, int i),                   \
      (a, b, c, d, e, f, g, h, i), 0)                                                                     \
    X(int, mxTrackFaces, (int a, const void* b, int c, int d), (a, b, c, d), 0)                           \
    X(int, mxTakeMessage, (char* a, int b), (a, b), 0)                                                    \
    X(int, mxSetMaxFaces, (int a), (a), 0)                                                                \
    X(int, mxIsTracking, (), (), 0)                                                                       \
    X(int, mxGetFaceInfo, (int a, const char* b, float* c, int d), (a, b, c, d), 0)                       \
    X(int, mxGetFaceIdentifier, (int a), (a), -1)                                                         \
    X(int, mxItemSetParamd, (int a, const char* b, double c), (a, b, c), 0)                               \
    X(int, mxItemSetParamdv, (int a, const char* b, const double* c, int d), (a, b, c, d), 0)             \
    X(int, mxItemSetParams, (int a, const char* b, const char* c), (a, b, c), 0)                          \
    X(double, mxItemGetParamd, (int a, const char* b), (a, b), 0.0)                                       \
    X(int, mxItemGetParams, (int a, const char* b, char* c, int d), (a, b, c, d), 0)                      \
    X(void, mxSetFocalLengthScale, (float a), (a), void())

// Each entry point has one pointer, null until fill succeeds.
struct Table
{
#define MX_TAVO_POINTER(result, name, params, args, missing) result(*name) params = nullptr;
    MX_TAVO_CALLS(MX_TAVO_POINTER)
#undef MX_TAVO_POINTER
};

/// Where the library may be: the program's own library path (the editor's bins/ folder), then
/// bins/ beside the program and the runtime folder beside a build tree's program folder.
std::string candidatePath(int index)
{
    // Index 0 is the bare name. Indexes 1 to 3 are the executable's folder plus "bins/",
    // "../runtime/bins/" or "../../runtime/bins/"; for /opt/ed/bin/editor, index 1 gives
    // /opt/ed/bin/bins/libtavo.so. Any higher index, or a failed readlink, gives an empty string,
    // which ends load's loop.
    if (index == 0)
        return kLibrary;
    char buf[PATH_MAX];
    // readlink does not add a terminator, so the string is built from the returned length n; one
    // byte of the buffer is held back.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string folder(buf, static_cast<std::size_t>(n));
    // Erasing after the last '/' keeps the folder with its trailing slash.
    folder.erase(folder.rfind('/') + 1);
    static const char* const below[] = {"bins/", "../runtime/bins/", "../../runtime/bins/"};
    return index <= 3 ? folder + below[index - 1] + kLibrary : std::string();
}

bool fill(void* handle, Table& t)
{
    // Every symbol is looked up even after one is missing; the result is false if any pointer
    // stayed null.
    bool all = true;
#define MX_TAVO_LOOKUP(result, name, params, args, missing)                                      \
    t.name = reinterpret_cast<result(*) params>(dlsym(handle, #name));                           \
    all = all && t.name != nullptr;
    MX_TAVO_CALLS(MX_TAVO_LOOKUP)
#undef MX_TAVO_LOOKUP
    return all;
}

const Table* load()
{
    // The table is static, so the returned pointer stays valid for the whole program.
    static Table table;
    std::string errors;
    for (int i = 0;; ++i) {
        const std::string path = candidatePath(i);
        if (path.empty())
            break;
        // RTLD_NOW resolves every symbol of the library and its dependencies at open time, so a
        // broken dependency fails here and not on a later call. RTLD_LOCAL keeps the library's
        // symbols out of the global namespace.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            if (const char* e = dlerror())
                errors += std::string("\n  ") + e;
            continue;
        }
        if (fill(handle, table))
            return &table;
        errors += "\n  " + path + ": an entry point of the preview is missing";
        // A partially filled table is reset and its handle closed before the next path is tried,
        // so no pointer refers to an unloaded library. The handle of a successful load is never
        // closed.
        table = Table();
        dlclose(handle);
    }
    mxTrace("The live preview is not available: %s could not be loaded:%s\n", kLibrary, errors.c_str());
    return nullptr;
}

const Table* table()
{
    // std::call_once makes load run once for all threads. Its result, failure included, is kept,
    // so later calls never retry.
    static std::once_flag once;
    static const Table* t = nullptr;
    std::call_once(once, [] { t = load(); });
    return t;
}

} // namespace

bool available()
{
    return table() != nullptr;
}

// Each forwarder calls through the table or returns the list's fallback. For the void entry the
// fallback void() makes both branches of the conditional void.
#define MX_TAVO_FORWARD(result, name, params, args, missing) \
    result name params                                       \
    {                                                        \
        const Table* t = table();                            \
        return t ? t->name args : missing;                   \
    }
MX_TAVO_CALLS(MX_TAVO_FORWARD)
#undef MX_TAVO_FORWARD

} // namespace mxtavo
