// Our face-tracking layer: the C interface over the face tracker (FaceTracker), the bundle reader
// (Bundle) and the GL renderer (Renderer), with item bookkeeping, parameters and bindings.
#include "platform/tavo/tavo.h"

#include "platform/tavo/Bundle.h"
#include "platform/tavo/FaceTracker.h"
#include "platform/tavo/ItemScript.h"
#include "platform/tavo/Notice.h"
#include "platform/os/Reason.h"
#include "platform/tavo/Renderer.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <cstring>
#include <limits>
#include <locale>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tavo::Param;

// Everything one created item owns: its bundle, its parameters, the per-node trigger state the
// renderer updates through RenderItem::states, its drawing budget and its optional script. The
// script is given a pointer to params in addItem. Because members are destroyed in reverse order,
// declaring the script last means it is destroyed before params. Items live as values in a
// std::map, so that pointer stays valid while other items are added or erased.
struct Item
{
    std::unique_ptr<tavo::Bundle> bundle;
    std::map<std::string, Param> params;
    std::vector<tavo::NodeState> states;
    // Negative means the item has not yet been picked for a frame. mxRenderItemsEx sets it to that
    // frame's clock, and scripts get times relative to it.
    double startTime = -1.0;
    tavo::DrawBudget budget;
    // Only mxRenderItemsEx sets this. A stopped item keeps its handle, parameters and bindings,
    // but is skipped when frames are built, until mxDestroyItem removes it.
    bool stopped = false;  // over its drawing budget: kept, but no longer drawn
    std::unique_ptr<tavo::ItemScript> script;  // last: it reaches params until it is gone
};

// All of the layer's shared state. Entry points that read or change it take mutex first, so a
// frame being drawn and calls from other threads are serialised.
struct State
{
    std::mutex mutex;
    bool setUp = false;
    // Starts at 1 and is never reset, not even by mxTestReset. Handle 0 therefore never names an
    // item, which lets the create calls return 0 for failure and lets mxRenderItemsEx skip zero
    // entries.
    int nextHandle = 1;
    std::map<int, Item> items;
    // Ordered by controller first, so all items bound to one controller are adjacent, in ascending
    // handle order.
    std::set<std::pair<int, int>> bindings;  // (controller, item)
    int maxFaces = 4;
    float focalLengthScale = 1.0f;
    // faceIds and landmarks are the published copies that the face queries read: face i's points
    // start at i * MX_LANDMARK_FLOATS. In simulated mode they run the other way:
    // mxTestSimulateFaces writes them and simulatedFaces builds faces from them.
    std::vector<int> faceIds;
    std::vector<float> landmarks;  // MX_LANDMARK_FLOATS per face
    bool simulated = false;
    std::vector<tavo::TrackedFace> faces;
    tavo::FaceTracker tracker;
    // The zero point of the frame clock. The times given to scripts and the renderer are seconds
    // since this State was built.
    std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
    bool recording = false;
    std::vector<std::string> calls;
    std::string renderError;  // why the last frame could not be drawn (told once until it changes)
};

State& state()
{
    // A function-local static, built on the first call; C++ makes that first construction
    // thread-safe.
    static State s;
    return s;
}

/// Bundles read beside the window, waiting for mxCreateItemFromPrepared. Kept apart from State:
/// preparing never waits for a frame being drawn.
struct Prepared
{
    std::mutex mutex;
    int nextTicket = 1;
    std::map<int, std::unique_ptr<tavo::Bundle>> bundles;
};

// Its own function-local static with its own mutex, so preparing a bundle does not contend with
// State's lock.
Prepared& prepared()
{
    static Prepared p;
    return p;
}

/// Builds the record text of a call: name(arg,arg,...), numbers in the C locale.
class CallText
{
public:
    // The classic locale keeps '.' as the decimal point whatever the process locale is. Fixed with
    // precision 6 writes 0.5 as 0.500000, so recorded calls compare as exact text.
    explicit CallText(const char* function)
    {
        m_out.imbue(std::locale::classic());
        m_out.setf(std::ios::fixed);
        m_out.precision(6);
        m_out << function << '(';
    }
    CallText& operator<<(int v) { sep(); m_out << v; return *this; }
    CallText& operator<<(double v) { sep(); m_out << v; return *this; }
    // A null text is recorded as (null) rather than being streamed.
    CallText& operator<<(const char* v) { sep(); m_out << (v ? v : "(null)"); return *this; }
    // A null pointer or n <= 0 still writes the brackets, e.g. list(nullptr, 3) gives [], and
    // list({1,2}, 2) gives [1,2].
    CallText& list(const int* v, int n)
    {
        sep();
        m_out << '[';
        for (int i = 0; v && i < n; ++i)
            m_out << (i ? "," : "") << v[i];
        m_out << ']';
        return *this;
    }
    CallText& list(const double* v, int n)
    {
        sep();
        m_out << '[';
        for (int i = 0; v && i < n; ++i)
            m_out << (i ? "," : "") << v[i];
        m_out << ']';
        return *this;
    }
    // Appends the closing parenthesis to a copy, so the stream is left open and str() can be
    // called more than once.
    std::string str() const { return m_out.str() + ")"; }

private:
    // Writes a comma before every argument except the first; e.g. CallText("f") << 1 << 2 gives
    // f(1,2).
    void sep()
    {
        if (m_any)
            m_out << ',';
        m_any = true;
    }
    std::ostringstream m_out;
    bool m_any = false;
};

// The caller builds the text before this check, so it is formatted even when recording is off;
// only the storing is skipped.
void record(State& s, const CallText& call)
{
    if (s.recording)
        s.calls.push_back(call.str());
}

// The size check comes before memcmp, so a buffer shorter than offset plus the tag length is
// rejected without reading past its end.
bool startsWith(const unsigned char* data, int size, const char* magic, int offset = 0)
{
    const int n = static_cast<int>(std::strlen(magic));
    return size >= offset + n && std::memcmp(data + offset, magic, static_cast<size_t>(n)) == 0;
}

// Accepts a zip local-file header or an end-of-central-directory record; an empty archive starts
// with the latter.
bool isZip(const unsigned char* d, int size)
{
    return startsWith(d, size, "PK\x03\x04") || startsWith(d, size, "PK\x05\x06");
}

/// Reads a bundle: a zip archive, or a single picture. Null with a console reason otherwise.
std::unique_ptr<tavo::Bundle> readItem(const unsigned char* d, int size)
{
    // The readers fill error with their reason. When they fail without one, the notice carries the
    // UnknownFormat reason's text instead.
    std::string error;
    std::unique_ptr<tavo::Bundle> b = isZip(d, size)
                                          ? tavo::readBundle(d, static_cast<size_t>(size), error)
                                          : tavo::pictureBundle(d, static_cast<size_t>(size), error);
    if (!b)
        tavo::notice(mx::Reason(mx::reasons::BundleRefused)
                         .argCarried(error.empty() ? mx::Reason(mx::reasons::UnknownFormat).carried() : error));
    return b;
}

/// Publishes the tracked faces as the answers of mxIsTracking, mxGetFaceInfo and
/// mxGetFaceIdentifier.
void publishFaces(State& s)
{
    // Rebuilt from s.faces on every call, so faceIds[i] and the i-th slice of landmarks always
    // describe the same face.
    s.faceIds.clear();
    s.landmarks.clear();
    for (const tavo::TrackedFace& f : s.faces) {
        s.faceIds.push_back(f.id);
        s.landmarks.insert(s.landmarks.end(), f.landmarks.begin(), f.landmarks.end());
    }
}

// Declared ahead because trackFrame calls it before its definition.
void simulatedFaces(State& s, int width, int height);

/// Finds the faces of a frame (or takes the test hook's) and publishes them.
void trackFrame(State& s, const unsigned char* pixels, int width, int height)
{
    // In simulated mode the pixels are not examined. The faces come from the points
    // mxTestSimulateFaces stored, and nothing is published, because those points already are the
    // published ones.
    if (s.simulated) {
        simulatedFaces(s, width, height);
    } else {
        s.tracker.process(pixels, width, height, s.maxFaces, s.focalLengthScale);
        s.faces = s.tracker.faces();
        // Trims the tracker's result to maxFaces in case it returned more than asked.
        if (static_cast<int>(s.faces.size()) > s.maxFaces)
            s.faces.resize(static_cast<size_t>(s.maxFaces));
        publishFaces(s);
    }
}

/// Faces of the test hook: poses fitted to the given points.
void simulatedFaces(State& s, int width, int height)
{
    // Each stored face gets a pose solved against the camera for this frame size and focal scale,
    // and an expression measured from that pose. The stored ids and points themselves are left
    // unchanged.
    s.faces.clear();
    const tavo::Camera cam = tavo::cameraFor(width, height, s.focalLengthScale);
    for (size_t i = 0; i < s.faceIds.size(); ++i) {
        tavo::TrackedFace f;
        f.id = s.faceIds[i];
        std::copy_n(s.landmarks.begin() + static_cast<long>(i) * MX_LANDMARK_FLOATS, MX_LANDMARK_FLOATS,
                    f.landmarks.begin());
        f.pose = tavo::solvePose(f.landmarks.data(), cam, nullptr);
        f.expression = tavo::measureExpression(f.landmarks.data(), f.pose, nullptr, 0.0);
        s.faces.push_back(f);
    }
}

/// Makes an item of a bundle read and checked; returns its handle.
int addItem(State& s, std::unique_ptr<tavo::Bundle> bundle)
{
    // Handles only count up, so a destroyed item's handle is never reused. The script is loaded
    // after the map entry exists, so it gets the final address of item.params. load may leave
    // script null; later code checks for that.
    const int handle = s.nextHandle++;
    Item& item = s.items[handle];
    item.bundle = std::move(bundle);
    item.script = tavo::ItemScript::load(*item.bundle, handle, &item.params);
    return handle;
}

bool validName(const char* name)
{
    return name && *name;
}

// Capped by maxFaces because simulated faces are stored uncapped: with 6 simulated faces and
// maxFaces 4, only faces 0 to 3 can be queried.
int trackedFaces(const State& s)
{
    return std::min(static_cast<int>(s.faceIds.size()), s.maxFaces);
}

// All or nothing. It returns the bytes written including the terminator, or 0 when buffer is null
// or too small. For "abc": size 4 returns 4; size 3 returns 0 and writes nothing.
int copyText(const std::string& text, char* buffer, int size)
{
    if (!buffer || size <= 0 || text.size() + 1 > static_cast<size_t>(size))
        return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size() + 1);
}

// The returned pointer stays valid until that item is erased; no caller keeps it past its own
// locked section.
Item* findItem(State& s, int handle)
{
    auto it = s.items.find(handle);
    return it == s.items.end() ? nullptr : &it->second;
}

// The model data is not read. The call succeeds for any non-null data with a positive size, and is
// recorded either way.
int loadModel(const char* function, const void* data, int size)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText(function) << size);
    return data && size > 0 ? 1 : 0;
}

// Recorded before the checks, so failed calls appear in the record too. A new value replaces any
// earlier one of the same name whatever its kind, and a running script is told the stored value.
int setParam(int item, const char* name, Param param, const CallText& call)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, call);
    Item* it = findItem(s, item);
    if (!it || !validName(name))
        return 0;
    Param& stored = it->params[name];
    stored = std::move(param);
    if (it->script && it->script->running())
        it->script->paramSet(name, stored);
    return 1;
}

/// The parameter name of an item: its own, else its script's.
const Param* findParam(Item& it, const char* name, Param& scriptValue)
{
    // Values the item holds win. The script is asked only when the name is absent, and only while
    // the script runs.
    auto p = it.params.find(name);
    if (p != it.params.end())
        return &p->second;
    if (!it.script || !it.script->running())
        return nullptr;
    std::optional<Param> v = it.script->param(name);
    if (!v)
        return nullptr;
    // The script's answer is moved into caller-owned storage and a pointer to it is returned, so
    // scriptValue must outlive the pointer's use.
    scriptValue = std::move(*v);
    return &scriptValue;
}

// Case-insensitive, so "FaceAction" and "FACEACTION" both select script-decided actions.
bool isFaceAction(const std::string& trigger)
{
    std::string t = trigger;
    for (char& c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t == "faceaction";
}

/// Asks the item's script what this frame holds for it: false when the script hides the item;
/// otherwise the face actions of its nodes and the faces its meshes are drawn on go into r.
bool askScript(Item& it, tavo::RenderItem& r, int frameId, double now, int width, int height,
               const std::vector<tavo::TrackedFace>& faces)
{
    // Without a running script the item is drawn as the bundle describes, with no actions or mesh
    // overrides.
    tavo::ItemScript* script = it.script.get();
    if (!script || !script->running())
        return true;
    // The script gets the seconds since the item's startTime. A script that has not started yet,
    // or whose render declines, hides the item for this frame.
    if (!script->started() || !script->render(frameId, now - it.startTime, width, height, faces))
        return false;
    // With no faces, actions and meshFaces stay empty; per Renderer.h, faces past the end of
    // meshFaces are drawn on.
    if (faces.empty())
        return true;
    // Actions are judged on the first face only. When several nodes use the same action name, the
    // first answer is kept. Actions the script leaves undecided fall back to the renderer's
    // built-in rule.
    for (const tavo::Node2d& n : it.bundle->nodes) {
        if (isFaceAction(n.triggerStart) && !r.actions.count(n.startAction))
            if (std::optional<bool> d = script->checkAction(n.startAction, faces.front()))
                r.actions[n.startAction] = *d;
        if (isFaceAction(n.triggerEnd) && !r.actions.count(n.endAction))
            if (std::optional<bool> d = script->checkAction(n.endAction, faces.front()))
                r.actions[n.endAction] = *d;
    }
    if (it.bundle->meshes.empty())
        return true;
    // One entry per face, in face order. A script that gives no answer for a face leaves the
    // meshes drawn on it.
    for (const tavo::TrackedFace& f : faces)
        r.meshFaces.push_back(script->drawOnFace(f).value_or(true) ? 1 : 0);
    for (const tavo::Mesh& m : it.bundle->meshes)
        if (!r.meshUniforms.count(m.name))
            r.meshUniforms[m.name] = script->uniforms(m.name);
    return true;
}

} // namespace

extern "C" {

int mxSetup(const void* data, int size, void* reserved)
{
    (void)reserved;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxSetup") << size);
    // Only the presence of data is checked; its contents are not read.
    if (!data || size <= 0)
        return 0;
    s.setUp = true;
    return 1;
}

const char* mxGetVersion(void)
{
    // A string literal, so the pointer stays valid for the life of the process.
    return "tavo-linux 1.0.0";
}

int mxLoadExtendedARData(const void* data, int size)
{
    return loadModel("mxLoadExtendedARData", data, size);
}

int mxLoadAnimModel(const void* data, int size)
{
    return loadModel("mxLoadAnimModel", data, size);
}

int mxLoadTongueModel(const void* data, int size)
{
    return loadModel("mxLoadTongueModel", data, size);
}

int mxCreateItemFromPackage(const void* data, int size)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxCreateItemFromPackage") << size);
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!bytes || size <= 0)
        return 0;
    // The bundle is read while State's lock is held, so a frame being drawn on another thread
    // waits for it; mxPreparePackage avoids that.
    std::unique_ptr<tavo::Bundle> bundle = readItem(bytes, size);
    if (!bundle)
        return 0;
    return addItem(s, std::move(bundle));
}

int mxPreparePackage(const void* data, int size)
{
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // The call is recorded under State's lock, which is then released before the bundle is
        // read.
        record(s, CallText("mxPreparePackage") << size);
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!bytes || size <= 0)
        return 0;
    std::unique_ptr<tavo::Bundle> bundle = readItem(bytes, size);
    if (!bundle)
        return 0;
    Prepared& p = prepared();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Tickets are numbered apart from item handles and start at 1, so 0 means failure.
    const int ticket = p.nextTicket++;
    p.bundles[ticket] = std::move(bundle);
    return ticket;
}

int mxCreateItemFromPrepared(int ticket)
{
    // Takes the bundle out and releases Prepared's lock before locking State. mxTestReset takes
    // the two locks in the order State then Prepared, so holding Prepared here while waiting for
    // State could deadlock. An unknown or already used ticket returns 0, and the call is still
    // recorded.
    std::unique_ptr<tavo::Bundle> bundle;
    {
        Prepared& p = prepared();
        std::lock_guard<std::mutex> lock(p.mutex);
        auto it = p.bundles.find(ticket);
        if (it != p.bundles.end()) {
            bundle = std::move(it->second);
            p.bundles.erase(it);
        }
    }
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxCreateItemFromPrepared") << ticket);
    return bundle ? addItem(s, std::move(bundle)) : 0;
}

int mxDiscardPrepared(int ticket)
{
    std::unique_ptr<tavo::Bundle> bundle;
    {
        Prepared& p = prepared();
        std::lock_guard<std::mutex> lock(p.mutex);
        auto it = p.bundles.find(ticket);
        if (it == p.bundles.end())
            return 0;
        // Not recorded, and State is never locked here.
        bundle = std::move(it->second);
        p.bundles.erase(it);
    }
    return 1;  // the bundle is freed here, outside the lock
}

int mxDestroyItem(int item)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxDestroyItem") << item);
    // Erasing the Item destroys its script before its bundle. The bindings are then removed
    // whether the item was the controller or the bound one.
    if (s.items.erase(item) == 0)
        return 0;
    for (auto it = s.bindings.begin(); it != s.bindings.end();)
        it = (it->first == item || it->second == item) ? s.bindings.erase(it) : std::next(it);
    return 1;
}

int mxReleaseContext(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Holding State's lock means no frame is being drawn while the current context's resources are
    // freed.
    return tavo::releaseCurrentContext() ? 1 : 0;
}

int mxBindItems(int controller, const int* items, int count)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, (CallText("mxBindItems") << controller).list(items, count) << count);
    // The controller must exist. Each listed item counts only if it exists, is not the controller
    // and was not already bound. E.g. controller 1 with [2, 2, 1, 9], where 9 does not exist,
    // returns 1.
    if (!findItem(s, controller) || !items || count <= 0)
        return 0;
    int bound = 0;
    for (int i = 0; i < count; ++i)
        if (items[i] != controller && findItem(s, items[i])
            && s.bindings.insert({controller, items[i]}).second)
            ++bound;
    return bound;
}

int mxUnbindItems(int controller, const int* items, int count)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, (CallText("mxUnbindItems") << controller).list(items, count) << count);
    // The controller need not exist. Returns the number of pairs actually removed, so unbound or
    // duplicate entries add nothing.
    if (!items || count <= 0)
        return 0;
    int removed = 0;
    for (int i = 0; i < count; ++i)
        removed += static_cast<int>(s.bindings.erase({controller, items[i]}));
    return removed;
}

int mxRenderItemsEx(int outFormat, void* outPixels, int inFormat, const void* inPixels, int width,
                    int height, int frameId, const int* items, int count)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxRenderItemsEx") << width << height << frameId << count);
    if (outFormat != MX_FORMAT_RGBA_BUFFER || inFormat != MX_FORMAT_RGBA_BUFFER || !outPixels
        || !inPixels || width <= 0 || height <= 0 || count < 0 || (count > 0 && !items))
        return 0;
    // Input and output are both width x height RGBA. memmove also copes with overlapping buffers,
    // and when they are the same buffer the copy is skipped. Faces are then tracked on the copy,
    // and items are drawn over it in place.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (outPixels != inPixels)
        std::memmove(outPixels, inPixels, bytes);
    auto* pixels = static_cast<unsigned char*>(outPixels);
    trackFrame(s, pixels, width, height);

    // The items to draw: each handle followed by the items bound to it, each once.
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.epoch).count();
    std::vector<tavo::RenderItem> draw;
    std::set<int> seen;
    // An item is skipped when it is missing, has no bundle, is stopped or was already added for
    // this frame. With items [1, 2] and binding (1, 2), item 2 is drawn once, right after 1.
    // Bindings are followed only one level: items bound to a bound item are not added.
    auto add = [&](int handle) {
        Item* it = findItem(s, handle);
        if (!it || !it->bundle || it->stopped || !seen.insert(handle).second)
            return;
        // Set before the script is asked, so an item hidden on its first frames still counts its
        // time from its first frame.
        if (it->startTime < 0)
            it->startTime = now;
        tavo::RenderItem r;
        r.handle = handle;
        r.bundle = it->bundle.get();
        r.params = &it->params;
        r.states = &it->states;
        r.startTime = &it->startTime;
        r.budget = &it->budget;
        if (askScript(*it, r, frameId, now, width, height, s.faces))
            draw.push_back(std::move(r));
    };
    for (int i = 0; i < count; ++i) {
        if (items[i] == 0)
            continue;
        add(items[i]);
        // The pair (controller, INT_MIN) sorts before every real pair of that controller, so
        // lower_bound lands on its first binding.
        for (auto b = s.bindings.lower_bound({items[i], std::numeric_limits<int>::min()});
             b != s.bindings.end() && b->first == items[i]; ++b)
            add(b->second);
    }
    // When no chosen item has nodes or meshes, the renderer is not called. The output is then the
    // copied input, and no GL context is needed.
    bool anything = false;
    for (const tavo::RenderItem& r : draw)
        anything = anything || !r.bundle->nodes.empty() || !r.bundle->meshes.empty();
    if (anything) {
        std::vector<int> live;
        // Every existing handle, whether drawn this frame or not.
        for (const auto& it : s.items)
            live.push_back(it.first);
        std::string error;
        if (!tavo::renderFrame(pixels, width, height, draw, s.faces, s.focalLengthScale, now, live, error)) {
            // A failure is told only when its reason differs from the last one. A success clears
            // the remembered reason, so the next failure is told again.
            if (error != s.renderError)
                tavo::notice(mx::Reason(mx::reasons::FrameNotDrawn).argCarried(error));
            s.renderError = error;
            // Faces were already tracked and published for this frame even though it was not
            // drawn.
            return 0;
        }
        s.renderError.clear();
        // An item whose own shaders take too long frame after frame is stopped; the rest go on.
        for (const tavo::RenderItem& r : draw) {
            Item* it = findItem(s, r.handle);
            // Stall case: e.g. a 300 ms frame followed by a 1200 ms frame gives overruns 2 and
            // lastMs 1200, so the item stops at once. A lone 1200 ms frame has overruns 1 and
            // falls through to the next test.
            if (it && it->budget.lastMs > tavo::kDrawStallMs && it->budget.overruns >= 2) {
                // Far over the budget right after a frame already over it: no third frame. One
                // slow frame alone (the driver building its code on first use, a busy machine)
                // does not stop an item that otherwise keeps to its budget.
                it->stopped = true;
                tavo::notice(mx::Reason(mx::reasons::ItemStalled)
                                 .arg(r.handle)
                                 .arg(static_cast<int>(tavo::kDrawStallMs))
                                 .arg(static_cast<int>(tavo::kDrawBudgetMs)));
            } else if (it && it->budget.overruns >= tavo::kDrawOverruns) {
                it->stopped = true;
                tavo::notice(mx::Reason(mx::reasons::ItemOverran)
                                 .arg(r.handle)
                                 .arg(static_cast<int>(it->budget.lastMs))
                                 .arg(static_cast<int>(tavo::kDrawOverruns))
                                 .arg(static_cast<int>(tavo::kDrawBudgetMs)));
            }
        }
    }
    return 1;
}

int mxTrackFaces(int inFormat, const void* inPixels, int width, int height)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxTrackFaces") << width << height);
    if (inFormat != MX_FORMAT_RGBA_BUFFER || !inPixels || width <= 0 || height <= 0)
        return 0;
    // Publishes faces without drawing; in simulated mode the pixels are ignored, as in trackFrame.
    trackFrame(s, static_cast<const unsigned char*>(inPixels), width, height);
    return 1;
}

int mxTakeMessage(char* buffer, int size)
{
    // A null buffer or non-positive size asks for the size the oldest notice needs, terminator
    // included, without taking it. Returns 0 when there is none.
    if (!buffer || size <= 0) {
        std::size_t needed = 0;
        if (!tavo::oldestNoticeSize(needed))
            return 0;
        return static_cast<int>(std::min<std::size_t>(needed + 1, INT_MAX));
    }
    std::string text;
    if (!tavo::takeNotice(text))
        return 0;
    // The notice is taken even when it does not fit, and is cut to size - 1 bytes. A 10-character
    // notice with size 5 writes 4 characters and a terminator, returns 5 and loses the rest.
    const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n + 1);
}

int mxSetMaxFaces(int count)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxSetMaxFaces") << count);
    // Values below 1 are ignored, so mxSetMaxFaces(0) only reads the current value.
    if (count >= 1)
        s.maxFaces = count;
    return s.maxFaces;
}

int mxIsTracking(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxIsTracking"));
    return trackedFaces(s);
}

int mxGetFaceInfo(int face, const char* name, float* buffer, int size)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxGetFaceInfo") << face << name << size);
    // Only "landmarks" is answered, and buffer must hold one whole face's MX_LANDMARK_FLOATS
    // values.
    if (face < 0 || face >= trackedFaces(s) || !name || std::strcmp(name, "landmarks") != 0
        || !buffer || size < MX_LANDMARK_FLOATS)
        return 0;
    std::copy_n(s.landmarks.begin() + face * MX_LANDMARK_FLOATS, MX_LANDMARK_FLOATS, buffer);
    return 1;
}

int mxGetFaceIdentifier(int face)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxGetFaceIdentifier") << face);
    // -1 means no such face; 0 can be a real identifier.
    if (face < 0 || face >= trackedFaces(s))
        return -1;
    return s.faceIds[static_cast<size_t>(face)];
}

int mxItemSetParamd(int item, const char* name, double value)
{
    Param p;
    p.kind = Param::Number;
    p.values = {value};
    return setParam(item, name, std::move(p),
                    CallText("mxItemSetParamd") << item << name << value);
}

int mxItemSetParamdv(int item, const char* name, const double* values, int count)
{
    // count > 0 with null values is recorded with an empty list and refused. count <= 0 stores an
    // empty vector.
    if (count > 0 && !values) {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        record(s, (CallText("mxItemSetParamdv") << item << name).list(static_cast<const double*>(nullptr), count));
        return 0;
    }
    Param p;
    p.kind = Param::Vector;
    if (count > 0)
        p.values.assign(values, values + count);
    return setParam(item, name, std::move(p),
                    (CallText("mxItemSetParamdv") << item << name).list(values, count));
}

int mxItemSetParams(int item, const char* name, const char* value)
{
    // A null text is recorded as (null) and refused; an empty text is stored.
    if (!value) {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        record(s, CallText("mxItemSetParams") << item << name << value);
        return 0;
    }
    Param p;
    p.kind = Param::Text;
    p.text = value;
    return setParam(item, name, std::move(p),
                    CallText("mxItemSetParams") << item << name << value);
}

double mxItemGetParamd(int item, const char* name)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxItemGetParamd") << item << name);
    Item* it = findItem(s, item);
    if (!it || !validName(name))
        return 0.0;
    Param fromScript;
    const Param* p = findParam(*it, name, fromScript);
    // Number and Vector parameters yield their first value. Text, an empty vector or an unknown
    // name yield 0.0, which callers cannot tell from a stored zero.
    if (!p || p->kind == Param::Text || p->values.empty())
        return 0.0;
    return p->values.front();
}

int mxItemGetParams(int item, const char* name, char* buffer, int size)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxItemGetParams") << item << name << size);
    Item* it = findItem(s, item);
    if (!it || !validName(name))
        return 0;
    Param fromScript;
    const Param* p = findParam(*it, name, fromScript);
    // Only Text parameters are copied, all or nothing through copyText.
    if (!p || p->kind != Param::Text)
        return 0;
    return copyText(p->text, buffer, size);
}

void mxSetFocalLengthScale(float scale)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, CallText("mxSetFocalLengthScale") << static_cast<double>(scale));
    // NaN, infinities, zero and negative scales are ignored. A new scale applies from the next
    // tracked frame.
    if (std::isfinite(scale) && scale > 0.0f)
        s.focalLengthScale = scale;
}

int mxTestSimulateFaces(int count, const int* ids, const float* landmarks)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (count < 0)
        return 0;
    // count 0 switches back to real tracking. Faces are rebuilt on the next tracked frame, so
    // s.faces is emptied here.
    s.simulated = count > 0;
    s.faces.clear();
    s.faceIds.resize(static_cast<size_t>(count));
    s.landmarks.assign(static_cast<size_t>(count) * MX_LANDMARK_FLOATS, 0.0f);
    // Without ids, faces are numbered 0 to count - 1. Without landmarks, the points stay zero;
    // given, landmarks must hold count * MX_LANDMARK_FLOATS floats.
    for (int i = 0; i < count; ++i)
        s.faceIds[static_cast<size_t>(i)] = ids ? ids[i] : i;
    if (landmarks)
        std::copy_n(landmarks, s.landmarks.size(), s.landmarks.begin());
    return 1;
}

void mxTestRecordCalls(int on)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Switching on starts an empty record; switching off keeps the calls so they can still be
    // read.
    s.recording = on != 0;
    if (s.recording)
        s.calls.clear();
}

int mxTestCallCount(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.calls.size());
}

int mxTestGetCall(int index, char* buffer, int size)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (index < 0 || index >= static_cast<int>(s.calls.size()))
        return 0;
    // Uses copyText, so a buffer too small for the whole call text gets nothing and 0 is returned.
    return copyText(s.calls[static_cast<size_t>(index)], buffer, size);
}

int mxTestIsBound(int controller, int item)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.bindings.count({controller, item}) ? 1 : 0;
}

void mxTestDelayDetection(int milliseconds)
{
    tavo::FaceTracker::delayRounds(milliseconds);
}

void mxTestReset(void)
{
    // Cleared before State is locked; the tracker delay is held by FaceTracker, not by State.
    tavo::FaceTracker::delayRounds(0);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.setUp = false;
    // Destroys every item, and with it each script, under the lock. nextHandle and Prepared's
    // nextTicket are left as they are, so handles from before the reset are never handed out
    // again.
    s.items.clear();
    s.bindings.clear();
    s.maxFaces = 4;
    s.focalLengthScale = 1.0f;
    s.faceIds.clear();
    s.landmarks.clear();
    s.simulated = false;
    s.faces.clear();
    s.tracker.reset();
    s.recording = false;
    s.calls.clear();
    s.renderError.clear();
    {
        Prepared& p = prepared();
        std::lock_guard<std::mutex> plock(p.mutex);
        p.bundles.clear();
    }
    tavo::clearNotices();
}

} // extern "C"
