#include "platform/tavo/ItemScript.h"

#include "platform/tavo/Notice.h"
#include "platform/os/Reason.h"
#include "platform/tavo/tavo.h"

#include "platform/script/ScriptBudget.h"

#include "duktape.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

namespace tavo {

namespace {

using Clock = std::chrono::steady_clock;

/// The objects whose Init and Render the scripts of the templates define.
const char* const kObjects[] = {"nodes2d", "bundle", "component", "sarvik"};

/// Longest line a script may print at once, and longest error text reported.
constexpr std::size_t kPrintLimit = 1000;

/// Distinct script errors reported for one item; later ones are counted, not printed.
constexpr std::size_t kReportLimit = 64;

/// What one stored parameter costs the host besides its name and value (the map's node).
constexpr std::size_t kEntryBytes = 96;

bool endsWith(const std::string& s, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

/// A message for the user: why an item's script was stopped.
// On the console and in the preview's status line.
void tellUser(const std::string& text)
{
    tavo::notice(text);
}

std::size_t entryBytes(std::size_t name, std::size_t text, std::size_t values)
{
    return kEntryBytes + name + text + values * sizeof(double);
}

} // namespace

/// One item's heap: its budget (the engine's user data) and what its functions need to reach
/// the item.
struct ItemScript::Heap : mx::ScriptBudget
{
    explicit Heap(const ScriptLimits& l) : mx::ScriptBudget(l.memoryBytes), limits(l) {}

    duk_context* ctx = nullptr;
    int handle = 0;
    std::map<std::string, Param>* params = nullptr;
    ScriptLimits limits;
    bool stopped = false;
    bool tooLong = false;  // the scripts' text is over the limit: none of them ran
    std::string stopReason;
    std::set<std::string> reported;
    bool silenced = false;  // kReportLimit errors were reported

    /// The time the calls draw from: loading, one frame, or the last call at the end.
    struct Window
    {
        Clock::duration limit{};
        Clock::duration spent{};
        const char* what = "";
    } window;
    /// Host copies handed to the renderer for the current frame (given back at the next one).
    std::size_t frameCopies = 0;

    ~Heap()
    {
        if (ctx)
            duk_destroy_heap(ctx);
    }

    void open(std::chrono::milliseconds limit, const char* what)
    {
        window.limit = limit;
        window.spent = Clock::duration::zero();
        window.what = what;
    }

    static Heap* of(void* udata) { return static_cast<Heap*>(static_cast<mx::ScriptBudget*>(udata)); }
    static Heap* of(duk_context* c)
    {
        duk_memory_functions funcs;
        duk_get_memory_functions(c, &funcs);
        return of(funcs.udata);
    }

    /// Arms the time left in the window; runs call (which returns the engine's status) and adds
    /// its time to the window. False when the window was already used up (nothing runs).
    template <typename Call>
    bool timed(Call call, int* status)
    {
        const Clock::time_point start = now();
        if (window.spent >= window.limit)
            return false;
        armUntil(start + (window.limit - window.spent));
        *status = call();
        if (!expired())
            timeIsUp();  // a last look at the clock
        disarm();
        window.spent += now() - start;
        return true;
    }

    /// Prints the error at the top of the stack (once per place and text) with its file and
    /// line, or stops the script when the error is its time limit or its memory. The error is
    /// replaced by its reading's result.
    void failed(const std::string& where)
    {
        if (expired() || refused()) {
            stop(where);
            return;
        }
        // Reading the error may run the script's own code (a toString, a getter): within the
        // window's time.
        ErrorText e;
        int status = DUK_EXEC_ERROR;
        const bool ran = timed([&] { return duk_safe_call(ctx, readError, &e, 1, 1); }, &status);
        if (!ran || expired() || hostRefused()) {
            stop(where);
            return;
        }
        if (status != DUK_EXEC_SUCCESS)
            e.text = "an error that cannot be read";
        const std::string file = e.file.empty() ? where : e.file;
        // Syntax errors carry their line in the text as well.
        const std::string suffix = " (line " + std::to_string(e.line) + ")";
        if (e.line > 0 && endsWith(e.text, suffix.c_str()))
            e.text.erase(e.text.size() - suffix.size());
        if (silenced)
            return;
        if (reported.size() >= kReportLimit) {
            silenced = true;
            std::printf("tavo: item %d: more script errors follow; they are not shown\n", handle);
            std::fflush(stdout);
            return;
        }
        if (!reported.insert(where + "\n" + e.text).second)
            return;
        if (e.line > 0 && file == where)
            std::printf("tavo: item %d: script error in %s line %d: %s\n", handle, file.c_str(), e.line, e.text.c_str());
        else if (e.line > 0)
            std::printf("tavo: item %d: script error in %s (%s line %d): %s\n", handle, where.c_str(), file.c_str(),
                        e.line, e.text.c_str());
        else
            std::printf("tavo: item %d: script error in %s: %s\n", handle, where.c_str(), e.text.c_str());
        std::fflush(stdout);
    }

    struct ErrorText
    {
        int line = 0;
        std::string file, text;
    };

    /// A string value's first kPrintLimit bytes (the engine's strings can be many megabytes).
    static void copyCut(std::string& to, const char* s, duk_size_t n)
    {
        to.assign(s, std::min<duk_size_t>(n, kPrintLimit));
    }

    /// Reads the error (the one argument) into an ErrorText. Only the engine's calls that can
    /// throw come before a copy, and a copy is a plain assignment to a string that outlives the
    /// call.
    static duk_ret_t readError(duk_context* c, void* udata)
    {
        auto* e = static_cast<ErrorText*>(udata);
        if (duk_is_object(c, -1)) {
            if (duk_get_prop_string(c, -1, "lineNumber"))
                e->line = duk_to_int(c, -1);
            duk_pop(c);
            if (duk_get_prop_string(c, -1, "fileName") && duk_is_string(c, -1)) {
                duk_size_t n = 0;
                const char* s = duk_get_lstring(c, -1, &n);
                copyCut(e->file, s, n);
            }
            duk_pop(c);
        }
        duk_size_t n = 0;
        const char* s = duk_to_lstring(c, -1, &n);
        copyCut(e->text, s, n);
        return 0;
    }

    void stop(const std::string& where)
    {
        stopped = true;
        if (tooLong)
            stopReason = mx::Reason(mx::reasons::ScriptTooLong).arg(where).arg(limits.sourceBytes >> 10);
        else if (firstReached() != Limit::Memory && (expired() || window.spent >= window.limit))
            stopReason = mx::Reason(mx::reasons::ScriptTooSlow)
                             .arg(where)
                             .arg(std::chrono::duration_cast<std::chrono::milliseconds>(window.limit).count())
                             .arg(mx::Reason(mx::ReasonSource{window.what}));
        else
            stopReason = mx::Reason(mx::reasons::ScriptTooBig).arg(where).arg(limits.memoryBytes >> 20);
        tellUser(mx::Reason(mx::reasons::ScriptItemStopped).arg(handle).argCarried(stopReason));
    }

    /// Runs call (which returns the engine's status) within the window's time; false (reported)
    /// when the call failed or ran out of time or memory.
    template <typename Call>
    bool guarded(const std::string& where, Call call)
    {
        clearRefused();
        int status = DUK_EXEC_ERROR;
        if (!timed(call, &status)) {
            stop(where);  // the window was used up by the calls before
            return false;
        }
        if (status != DUK_EXEC_SUCCESS) {
            failed(where);
            return false;
        }
        if (expired() || hostRefused()) {
            // The script caught the stop (or the refused copy) and returned: it is stopped all
            // the same.
            stop(where);
            return false;
        }
        return true;
    }

    /// One call into the script, made inside the engine's protection: looking the function up
    /// and pushing the arguments may fail (the heap at its memory cap, a getter of the script's)
    /// as well as the call itself.
    struct Call
    {
        const char* obj;
        const char* fn;
        std::function<duk_idx_t(duk_context*)> push;
        std::function<void(duk_context*)> read;
        bool found = false;
    };

    static duk_ret_t runCall(duk_context* c, void* udata)
    {
        auto* call = static_cast<Call*>(udata);
        duk_push_global_object(c);
        if (call->obj && !(duk_get_prop_string(c, -1, call->obj) && duk_is_object(c, -1)))
            return 0;
        const duk_idx_t self = duk_get_top_index(c);
        if (!(duk_get_prop_string(c, self, call->fn) && duk_is_callable(c, -1)))
            return 0;
        duk_pop(c);
        call->found = true;
        if (!call->push)
            return 0;  // only asked whether it is there
        duk_push_string(c, call->fn);
        const duk_idx_t args = call->push(c);
        duk_call_prop(c, self, args);
        call->read(c);
        return 0;
    }

    /// Calls fn (a global function, or a method of global object obj) with the arguments push
    /// leaves on the stack (it returns their count); read sees the result at the top of the
    /// stack. False when there is no such function, or it failed or was stopped.
    bool invoke(const char* obj, const char* fn, std::function<duk_idx_t(duk_context*)> push,
                std::function<void(duk_context*)> read)
    {
        if (stopped)
            return false;
        Call call{obj, fn, std::move(push), std::move(read)};
        const duk_idx_t top = duk_get_top(ctx);
        const std::string where = obj ? std::string(obj) + "." + fn : std::string(fn);
        const bool ok = guarded(where, [&] { return duk_safe_call(ctx, runCall, &call, 0, 1); });
        duk_set_top(ctx, top);
        return ok && call.found;
    }

    /// Whether a global (or a member of global object obj) named fn can be called.
    bool callable(const char* obj, const char* fn)
    {
        return invoke(obj, fn, nullptr, nullptr);
    }
};

namespace {

/// Only reached for an error outside a protected call, which this file never makes.
void scriptFatal(void*, const char* msg)
{
    std::printf("tavo: script engine failure: %s\n", msg ? msg : "");
    std::fflush(stdout);
    std::abort();
}

// ---- values ------------------------------------------------------------------------------------

void pushParam(duk_context* c, const Param& p)
{
    switch (p.kind) {
    case Param::Text:
        duk_push_lstring(c, p.text.data(), p.text.size());
        break;
    case Param::Number:
        duk_push_number(c, p.values.empty() ? 0.0 : p.values.front());
        break;
    case Param::Vector: {
        const duk_idx_t arr = duk_push_array(c);
        for (std::size_t i = 0; i < p.values.size(); ++i) {
            duk_push_number(c, p.values[i]);
            duk_put_prop_index(c, arr, static_cast<duk_uarridx_t>(i));
        }
        break;
    }
    }
}

/// Pushes an engine buffer of the number elements of the array at idx (others skipped) and
/// returns their count. The array's getters run here and every element read counts against the
/// time, so that a sparse array of length 2^32 - 1 is stopped like a loop; the buffer counts
/// against the heap's memory. May throw: called before any C++ object of the caller lives.
duk_size_t collectNumbers(duk_context* c, duk_idx_t idx)
{
    idx = duk_normalize_index(c, idx);
    duk_push_dynamic_buffer(c, 0);
    const duk_idx_t buf = duk_get_top_index(c);
    duk_size_t count = 0, capacity = 0;
    for (duk_size_t i = 0; i < duk_get_length(c, idx); ++i) {
        duk_get_prop_index(c, idx, static_cast<duk_uarridx_t>(i));
        if (duk_is_number(c, -1)) {
            const double v = duk_get_number(c, -1);
            if (count == capacity) {
                capacity = std::max<duk_size_t>(16, capacity * 2);
                duk_resize_buffer(c, buf, capacity * sizeof(double));
            }
            static_cast<double*>(duk_get_buffer(c, buf, nullptr))[count++] = v;
        }
        duk_pop(c);
    }
    return count;
}

/// The value at idx as a parameter: a number, a text or an array of numbers (other elements
/// skipped); none for anything else, or when the host's copy does not fit in the budget (then
/// the budget says so). The copy's bytes are counted in *counted. The engine's calls that can
/// throw come before any C++ object is made; the stack is left as it was.
std::optional<Param> readParam(duk_context* c, duk_idx_t idx, ItemScript::Heap& h, std::size_t* counted)
{
    idx = duk_normalize_index(c, idx);
    duk_size_t count = 0;
    const bool array = duk_is_array(c, idx);
    if (array)
        count = collectNumbers(c, idx);
    // Nothing below throws.
    duk_size_t textLength = 0;
    const char* text = !array && duk_is_string(c, idx) ? duk_get_lstring(c, idx, &textLength) : nullptr;
    if (!array && !text && !duk_is_number(c, idx))
        return std::nullopt;
    const std::size_t bytes = entryBytes(0, textLength, count);
    if (!h.reserve(bytes)) {
        if (array)
            duk_pop(c);
        return std::nullopt;
    }
    *counted += bytes;
    Param p;
    if (array) {
        p.kind = Param::Vector;
        const auto* values = static_cast<const double*>(duk_get_buffer(c, -1, nullptr));
        p.values.assign(values, values + count);
        duk_pop(c);
    } else if (text) {
        p.kind = Param::Text;
        p.text.assign(text, textLength);
    } else {
        p.kind = Param::Number;
        p.values = {duk_get_number(c, idx)};
    }
    return p;
}

void putNumber(duk_context* c, duk_idx_t obj, const char* key, double v)
{
    duk_push_number(c, v);
    duk_put_prop_string(c, obj, key);
}

void pushFace(duk_context* c, const TrackedFace& f)
{
    const duk_idx_t o = duk_push_object(c);
    putNumber(c, o, "id", f.id);
    putNumber(c, o, "mouthOpen", f.expression.mouthOpen);
    putNumber(c, o, "eyeBlink", f.expression.eyeBlink);
    putNumber(c, o, "browRaise", f.expression.browRaise);
    putNumber(c, o, "mouthPucker", f.expression.mouthPucker);
    putNumber(c, o, "pitchSpeed", f.expression.pitchSpeed);
    putNumber(c, o, "yawSpeed", f.expression.yawSpeed);
}

/// A value of 0 or false: the script says no.
bool saysNo(duk_context* c)
{
    return (duk_is_boolean(c, -1) && !duk_get_boolean(c, -1)) || (duk_is_number(c, -1) && duk_get_number(c, -1) == 0.0);
}

// ---- the functions a script may call ------------------------------------------------------------
// Each reads the clock first (a script may call them in a loop, and each costs the host more than
// an instruction). The engine may throw out of any of its calls that converts or reads a script's
// value, without running destructors: those calls come before any C++ object lives.

duk_ret_t jsPrint(duk_context* c)
{
    ItemScript::Heap* h = ItemScript::Heap::of(c);
    if (h->timeIsUp())
        return DUK_RET_RANGE_ERROR;
    // Each argument is converted in the heap (within its budget) and copied only as far as the
    // line has room.
    char line[kPrintLimit + 1];
    std::size_t used = 0;
    const duk_idx_t n = duk_get_top(c);
    for (duk_idx_t i = 0; i < n && used < kPrintLimit; ++i) {
        if (i)
            line[used++] = ' ';
        duk_size_t len = 0;
        duk_safe_to_string(c, i);
        const char* s = duk_get_lstring(c, i, &len);
        const std::size_t take = std::min<std::size_t>(len, kPrintLimit - used);
        if (s)
            std::memcpy(line + used, s, take);
        used += take;
    }
    line[std::min(used, kPrintLimit)] = '\0';
    std::printf("tavo: item %d: %s\n", h->handle, line);
    return 0;
}

/// The parameters of the item addressed by the first argument: the script's own item (its
/// handle or 0); null for any other.
std::map<std::string, Param>* ownParams(duk_context* c)
{
    ItemScript::Heap* h = ItemScript::Heap::of(c);
    const int item = duk_to_int(c, 0);
    return item == 0 || item == h->handle ? h->params : nullptr;
}

/// mxItemSetParamd / dv / s (item, name, value): 1 when stored. What the item keeps counts
/// against the heap's memory; a value that does not fit is refused (a RangeError, and the
/// script is stopped when its call returns).
template <Param::Kind Kind>
duk_ret_t jsSetParam(duk_context* c)
{
    ItemScript::Heap* h = ItemScript::Heap::of(c);
    if (h->timeIsUp())
        return DUK_RET_RANGE_ERROR;
    if (duk_get_top(c) != 3)
        return DUK_RET_TYPE_ERROR;
    // Conversions may run the script's code and throw: all of them before any C++ object lives.
    std::map<std::string, Param>* params = ownParams(c);
    duk_to_string(c, 1);
    duk_size_t count = 0;
    if (Kind == Param::Number)
        duk_to_number(c, 2);
    else if (Kind == Param::Text)
        duk_to_string(c, 2);
    else if (duk_is_array(c, 2))
        count = collectNumbers(c, 2);  // the buffer at index 3
    // Nothing below throws.
    const char* nameText = duk_get_string(c, 1);
    const std::size_t nameLength = std::strlen(nameText);
    if (!params || nameLength == 0) {
        duk_push_int(c, 0);
        return 1;
    }
    const char* text = Kind == Param::Text ? duk_get_string(c, 2) : "";
    const std::size_t textLength = std::strlen(text);
    const std::size_t values = Kind == Param::Number ? 1 : count;
    const std::size_t bytes = entryBytes(nameLength, textLength, values);
    {
        std::string name(nameText, nameLength);
        auto it = params->find(name);
        const std::size_t old =
            it == params->end() ? 0 : entryBytes(it->first.size(), it->second.text.size(), it->second.values.size());
        if (bytes > old && !h->reserve(bytes - old))
            return DUK_RET_RANGE_ERROR;
        if (bytes < old)
            h->release(old - bytes);
        Param p;
        p.kind = Kind;
        if (Kind == Param::Number) {
            p.values = {duk_get_number(c, 2)};
        } else if (Kind == Param::Text) {
            p.text.assign(text, textLength);
        } else if (count > 0) {
            const auto* v = static_cast<const double*>(duk_get_buffer(c, 3, nullptr));
            p.values.assign(v, v + count);
        }
        (*params)[std::move(name)] = std::move(p);
    }
    duk_push_int(c, 1);
    return 1;
}

/// mxItemGetParamd (item, name): the number stored (0 when none); mxItemGetParams: the text
/// stored (undefined when none).
template <bool Text>
duk_ret_t jsGetParam(duk_context* c)
{
    if (ItemScript::Heap::of(c)->timeIsUp())
        return DUK_RET_RANGE_ERROR;
    if (duk_get_top(c) != 2)
        return DUK_RET_TYPE_ERROR;
    std::map<std::string, Param>* params = ownParams(c);
    duk_to_string(c, 1);
    const Param* p = nullptr;
    if (params) {
        const std::string name = duk_get_string(c, 1);
        auto it = params->find(name);
        p = it == params->end() ? nullptr : &it->second;
    }
    // The map is not changed until this function returns: p stays valid while the engine copies.
    if (Text) {
        if (p && p->kind == Param::Text)
            duk_push_lstring(c, p->text.data(), p->text.size());
        else
            duk_push_undefined(c);
    } else {
        duk_push_number(c, p && p->kind != Param::Text && !p->values.empty() ? p->values.front() : 0.0);
    }
    return 1;
}

void registerFunction(duk_context* c, const char* name, duk_c_function fn)
{
    duk_push_c_function(c, fn, DUK_VARARGS);
    duk_put_global_string(c, name);
}

} // namespace

ItemScript::~ItemScript()
{
    if (!m_heap || m_heap->stopped)
        return;
    m_heap->open(m_heap->limits.call, "while closing");
    for (const char* obj : kObjects)
        m_heap->invoke(obj, "Destroy", [](duk_context*) { return 0; }, [](duk_context*) {});
}

std::unique_ptr<ItemScript> ItemScript::load(const Bundle& bundle, int handle, std::map<std::string, Param>* params,
                                             const ScriptLimits& limits)
{
    std::vector<std::pair<std::string, const std::string*>> sources;
    for (const auto& t : bundle.texts)
        if (endsWith(t.first, ".js"))
            sources.emplace_back(t.first, &t.second);
    if (sources.empty())
        return nullptr;
    std::unique_ptr<ItemScript> script(new ItemScript);
    script->m_heap = std::make_unique<Heap>(limits);
    Heap& h = *script->m_heap;
    h.handle = handle;
    h.params = params;
    // The compiler's work and memory grow with the text: text over the limit is not compiled at
    // all (named by the file that crosses it).
    std::size_t total = 0;
    for (const auto& src : sources) {
        total += src.second->size();
        if (total > limits.sourceBytes) {
            h.tooLong = true;
            h.stop(src.first);
            return script;  // no heap: nothing runs
        }
    }
    h.ctx = duk_create_heap(mx::ScriptBudget::alloc, mx::ScriptBudget::realloc, mx::ScriptBudget::free,
                            static_cast<mx::ScriptBudget*>(&h), scriptFatal);
    if (!h.ctx) {
        std::printf("tavo: item %d: no heap for its scripts; the item is drawn without them\n", handle);
        return nullptr;
    }
    duk_context* c = h.ctx;
    // The sandbox: the language's own objects and our functions, nothing of the engine's.
    duk_push_global_object(c);
    duk_del_prop_string(c, -1, "Duktape");
    duk_pop(c);
    registerFunction(c, "print", jsPrint);
    duk_push_global_object(c);
    duk_push_object(c);
    duk_get_global_string(c, "print");
    duk_put_prop_string(c, -2, "log");
    duk_put_prop_string(c, -2, "console");
    duk_pop(c);
    registerFunction(c, "mxItemSetParamd", jsSetParam<Param::Number>);
    registerFunction(c, "mxItemSetParamdv", jsSetParam<Param::Vector>);
    registerFunction(c, "mxItemSetParams", jsSetParam<Param::Text>);
    registerFunction(c, "mxItemGetParamd", jsGetParam<false>);
    registerFunction(c, "mxItemGetParams", jsGetParam<true>);

    // Every file (compiled and run) and every Init draw from one loading time.
    h.open(limits.load, mx::reasons::ScriptWhileLoading.text);
    for (const auto& src : sources) {
        duk_push_lstring(c, src.first.data(), src.first.size());
        const bool compiled = h.guarded(src.first, [&] {
            return duk_pcompile_lstring_filename(c, 0, src.second->data(), src.second->size());
        });
        if (compiled)
            h.guarded(src.first, [&] { return duk_pcall(c, 0); });
        duk_pop(c);
        if (h.stopped)
            return script;
    }
    for (const char* obj : kObjects)
        h.invoke(
            obj, "Init",
            [&](duk_context* ctx) {
                const duk_idx_t o = duk_push_object(ctx);
                putNumber(ctx, o, "item", handle);
                return 1;
            },
            [&](duk_context* ctx) {
                if (saysNo(ctx))
                    script->m_started = false;
            });
    if (h.stopped)
        script->m_started = true;  // drawn without its script
    // Calls made before the first frame draw from the first frame's time.
    h.open(limits.call, mx::reasons::ScriptInOneFrame.text);
    return script;
}

bool ItemScript::running() const
{
    return m_heap && !m_heap->stopped;
}

const std::string& ItemScript::stopReason() const
{
    static const std::string none;
    return m_heap ? m_heap->stopReason : none;
}

bool ItemScript::render(int frameId, double seconds, int width, int height, const std::vector<TrackedFace>& faces)
{
    // A new frame: its own time, and the copies handed over for the last one are given back.
    m_heap->open(m_heap->limits.call, "in one frame");
    m_heap->release(m_heap->frameCopies);
    m_heap->frameCopies = 0;
    bool shown = true;
    for (const char* obj : kObjects)
        m_heap->invoke(
            obj, "Render",
            [&](duk_context* c) {
                const duk_idx_t o = duk_push_object(c);
                putNumber(c, o, "item", m_heap->handle);
                putNumber(c, o, "frame", frameId);
                putNumber(c, o, "time", seconds);
                putNumber(c, o, "width", width);
                putNumber(c, o, "height", height);
                const duk_idx_t arr = duk_push_array(c);
                for (std::size_t i = 0; i < faces.size(); ++i) {
                    pushFace(c, faces[i]);
                    duk_put_prop_index(c, arr, static_cast<duk_uarridx_t>(i));
                }
                duk_put_prop_string(c, o, "faces");
                return 1;
            },
            [&](duk_context* c) { shown = shown && !saysNo(c); });
    // A script stopped during this frame leaves the item to the built-in behaviour.
    return shown || !running();
}

std::optional<bool> ItemScript::checkAction(const std::string& action, const TrackedFace& face)
{
    std::optional<bool> answer;
    auto push = [&](duk_context* c) {
        duk_push_lstring(c, action.data(), action.size());
        pushFace(c, face);
        return 2;
    };
    auto read = [&](duk_context* c) { answer = duk_to_boolean(c, -1) != 0; };
    if (m_heap->callable("nodes2d", "CheckAction"))
        m_heap->invoke("nodes2d", "CheckAction", push, read);
    else
        m_heap->invoke(nullptr, "checkFaceAction", push, read);
    return running() ? answer : std::nullopt;
}

std::optional<bool> ItemScript::drawOnFace(const TrackedFace& face)
{
    std::optional<bool> answer;
    m_heap->invoke(
        nullptr, "onFrame",
        [&](duk_context* c) {
            pushFace(c, face);
            return 1;
        },
        [&](duk_context* c) { answer = duk_to_boolean(c, -1) != 0; });
    return running() ? answer : std::nullopt;
}

std::map<std::string, Param> ItemScript::uniforms(const std::string& mesh)
{
    // The values stay with the renderer for the frame: their copies count until the next one.
    std::map<std::string, Param> out;
    Heap& h = *m_heap;
    h.invoke(
        nullptr, "uniformsFor",
        [&](duk_context* c) {
            duk_push_lstring(c, mesh.data(), mesh.size());
            return 1;
        },
        [&](duk_context* c) {
            if (!duk_is_object(c, -1) || duk_is_array(c, -1))
                return;
            duk_enum(c, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
            // Reading a value may run a getter that throws: only out (the caller's) lives then.
            while (duk_next(c, -1, 1)) {
                duk_size_t keyLength = 0;
                const char* key = duk_safe_to_lstring(c, -2, &keyLength);
                if (!h.reserve(entryBytes(keyLength, 0, 0)))
                    break;
                h.frameCopies += entryBytes(keyLength, 0, 0);
                {
                    std::optional<Param> p = readParam(c, -1, h, &h.frameCopies);
                    if (h.hostRefused())
                        break;
                    if (p)
                        out[std::string(key, keyLength)] = std::move(*p);
                }
                duk_pop_2(c);
            }
            duk_pop(c);
        });
    return running() ? out : std::map<std::string, Param>();
}

void ItemScript::paramSet(const std::string& name, const Param& value)
{
    auto push = [&](duk_context* c) {
        duk_push_lstring(c, name.data(), name.size());
        pushParam(c, value);
        return 2;
    };
    auto ignore = [](duk_context*) {};
    m_heap->invoke(nullptr, "setParam", push, ignore);
    m_heap->invoke("component", "SetParam", push, ignore);
}

std::optional<Param> ItemScript::param(const std::string& name)
{
    // The answer goes straight to the caller: its copy counts only while it is read.
    std::optional<Param> answer;
    std::size_t counted = 0;
    Heap& h = *m_heap;
    auto push = [&](duk_context* c) {
        duk_push_lstring(c, name.data(), name.size());
        return 1;
    };
    auto read = [&](duk_context* c) { answer = readParam(c, -1, h, &counted); };
    if (!h.invoke(nullptr, "getParam", push, read) || !answer)
        h.invoke("component", "GetParam", push, read);
    h.release(counted);
    return running() ? answer : std::nullopt;
}

} // namespace tavo

namespace {

std::atomic<long long (*)(void)> g_testClock{nullptr};

mx::ScriptBudget::Clock::time_point testClock()
{
    const auto now = g_testClock.load();
    return mx::ScriptBudget::Clock::time_point(std::chrono::nanoseconds(now ? now() : 0));
}

} // namespace

extern "C" void mxTestDriveScriptClock(long long (*now)(void))
{
    g_testClock = now;
    mx::ScriptBudget::driveClock(now ? testClock : nullptr);
}
