#include "platform/tavo/ItemScript.h"

#include "platform/script/ScriptDeadline.h"

#include "duktape.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

namespace tavo {

namespace {

/// The objects whose Init and Render the scripts of the templates define.
const char* const kObjects[] = {"nodes2d", "bundle", "component", "sarvik"};

/// Longest line a script may print at once.
constexpr std::size_t kPrintLimit = 1000;

bool endsWith(const std::string& s, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

/// One item's heap: its memory account and time limit (the engine's user data) and what its
/// functions need to reach the item.
struct ItemScript::Heap : mx::ScriptDeadline
{
    duk_context* ctx = nullptr;
    int handle = 0;
    std::map<std::string, Param>* params = nullptr;
    ScriptLimits limits;
    std::size_t used = 0;
    bool refused = false;  // an allocation was refused during the current call
    bool stopped = false;
    std::set<std::string> reported;
    std::chrono::milliseconds current{0};  // the limit of the running call

    ~Heap()
    {
        if (ctx)
            duk_destroy_heap(ctx);
    }

    static Heap* of(void* udata) { return static_cast<Heap*>(static_cast<mx::ScriptDeadline*>(udata)); }
    static Heap* of(duk_context* c)
    {
        duk_memory_functions funcs;
        duk_get_memory_functions(c, &funcs);
        return of(funcs.udata);
    }

    /// Prints the error at the top of the stack (once per place and text) with its file and
    /// line, or stops the script when the error is its time limit or its memory. The error is
    /// replaced by its reading's result.
    void failed(const std::string& where)
    {
        if (expired() || refused) {
            stop(where);
            return;
        }
        // Reading the error may run the script's own code (a toString, a getter): within limits.
        ErrorText e;
        arm(limits.call);
        const bool read = duk_safe_call(ctx, readError, &e, 1, 1) == DUK_EXEC_SUCCESS;
        disarm();
        if (expired()) {
            stop(where);
            return;
        }
        if (!read)
            e.text = "an error that cannot be read";
        const std::string file = e.file.empty() ? where : e.file;
        // Syntax errors carry their line in the text as well.
        const std::string suffix = " (line " + std::to_string(e.line) + ")";
        if (e.line > 0 && endsWith(e.text, suffix.c_str()))
            e.text.erase(e.text.size() - suffix.size());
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

    /// Reads the error (the one argument) into an ErrorText.
    static duk_ret_t readError(duk_context* c, void* udata)
    {
        auto* e = static_cast<ErrorText*>(udata);
        if (duk_is_object(c, -1)) {
            if (duk_get_prop_string(c, -1, "lineNumber"))
                e->line = duk_to_int(c, -1);
            duk_pop(c);
            if (duk_get_prop_string(c, -1, "fileName") && duk_is_string(c, -1))
                e->file = duk_get_string(c, -1);
            duk_pop(c);
        }
        e->text = duk_to_string(c, -1);
        return 0;
    }

    void stop(const std::string& where)
    {
        stopped = true;
        if (expired())
            std::printf("tavo: item %d: script stopped in %s: it ran longer than %lld ms; the item is drawn "
                        "without its script from now on\n",
                        handle, where.c_str(), static_cast<long long>(current.count()));
        else
            std::printf("tavo: item %d: script stopped in %s: it needed more than %zu MB of memory; the item "
                        "is drawn without its script from now on\n",
                        handle, where.c_str(), limits.memoryBytes >> 20);
        std::fflush(stdout);
    }

    /// Arms the limits, runs call (which returns the engine's status) and disarms them; false
    /// (reported) when the call failed or ran out of time or memory.
    template <typename Call>
    bool guarded(const std::string& where, std::chrono::milliseconds limit, Call call)
    {
        current = limit;
        refused = false;
        arm(limit);
        const bool ok = call() == DUK_EXEC_SUCCESS;
        const bool late = expired();
        disarm();
        if (!ok) {
            failed(where);
            return false;
        }
        if (late) {
            // The script caught the stop and returned: it is stopped all the same.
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
    bool invoke(const char* obj, const char* fn, std::chrono::milliseconds limit,
                std::function<duk_idx_t(duk_context*)> push, std::function<void(duk_context*)> read)
    {
        if (stopped)
            return false;
        Call call{obj, fn, std::move(push), std::move(read)};
        const duk_idx_t top = duk_get_top(ctx);
        const std::string where = obj ? std::string(obj) + "." + fn : std::string(fn);
        const bool ok = guarded(where, limit, [&] { return duk_safe_call(ctx, runCall, &call, 0, 1); });
        duk_set_top(ctx, top);
        return ok && call.found;
    }

    /// Whether a global (or a member of global object obj) named fn can be called.
    bool callable(const char* obj, const char* fn)
    {
        return invoke(obj, fn, limits.call, nullptr, nullptr);
    }
};

namespace {

// ---- the engine's memory: every block counts against the heap's cap ---------------------------

constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t blockSize(void* ptr)
{
    std::size_t n = 0;
    std::memcpy(&n, static_cast<unsigned char*>(ptr) - kHeader, sizeof n);
    return n;
}

void* place(void* base, std::size_t size)
{
    std::memcpy(base, &size, sizeof size);
    return static_cast<unsigned char*>(base) + kHeader;
}

void* scriptAlloc(void* udata, duk_size_t size)
{
    ItemScript::Heap* h = ItemScript::Heap::of(udata);
    if (size > h->limits.memoryBytes - h->used) {
        h->refused = true;
        return nullptr;
    }
    void* base = std::malloc(size + kHeader);
    if (!base)
        return nullptr;
    h->used += size;
    return place(base, size);
}

void scriptFree(void* udata, void* ptr)
{
    if (!ptr)
        return;
    ItemScript::Heap* h = ItemScript::Heap::of(udata);
    h->used -= blockSize(ptr);
    std::free(static_cast<unsigned char*>(ptr) - kHeader);
}

void* scriptRealloc(void* udata, void* ptr, duk_size_t size)
{
    if (!ptr)
        return scriptAlloc(udata, size);
    ItemScript::Heap* h = ItemScript::Heap::of(udata);
    const std::size_t old = blockSize(ptr);
    if (size > old && size - old > h->limits.memoryBytes - h->used) {
        h->refused = true;
        return nullptr;
    }
    void* base = std::realloc(static_cast<unsigned char*>(ptr) - kHeader, size + kHeader);
    if (!base)
        return nullptr;
    h->used = h->used - old + size;
    return place(base, size);
}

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

/// Replaces the array at idx by a plain one of its number elements (its getters run here, so
/// that reading it afterwards runs no script code).
void readNumbers(duk_context* c, duk_idx_t idx)
{
    idx = duk_normalize_index(c, idx);
    const duk_idx_t out = duk_push_array(c);
    const duk_size_t n = duk_get_length(c, idx);
    duk_uarridx_t k = 0;
    for (duk_size_t i = 0; i < n; ++i) {
        duk_get_prop_index(c, idx, static_cast<duk_uarridx_t>(i));
        if (duk_is_number(c, -1))
            duk_put_prop_index(c, out, k++);
        else
            duk_pop(c);
    }
    duk_replace(c, idx);
}

/// The value at idx as a parameter: a number, a text or an array of numbers (other elements
/// skipped; the array is replaced by its numbers); none for anything else.
std::optional<Param> readParam(duk_context* c, duk_idx_t idx)
{
    if (duk_is_array(c, idx))
        readNumbers(c, idx);
    Param p;
    if (duk_is_number(c, idx)) {
        p.kind = Param::Number;
        p.values = {duk_get_number(c, idx)};
    } else if (duk_is_string(c, idx)) {
        p.kind = Param::Text;
        duk_size_t n = 0;
        const char* s = duk_get_lstring(c, idx, &n);
        p.text.assign(s, n);
    } else if (duk_is_array(c, idx)) {
        p.kind = Param::Vector;
        const duk_size_t n = duk_get_length(c, idx);
        for (duk_size_t i = 0; i < n; ++i) {
            duk_get_prop_index(c, idx, static_cast<duk_uarridx_t>(i));
            p.values.push_back(duk_get_number(c, -1));
            duk_pop(c);
        }
    } else {
        return std::nullopt;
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

duk_ret_t jsPrint(duk_context* c)
{
    const duk_idx_t n = duk_get_top(c);
    std::string line;
    for (duk_idx_t i = 0; i < n; ++i) {
        if (i)
            line += ' ';
        line += duk_safe_to_string(c, i);
    }
    if (line.size() > kPrintLimit)
        line.resize(kPrintLimit);
    std::printf("tavo: item %d: %s\n", ItemScript::Heap::of(c)->handle, line.c_str());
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

/// mxItemSetParamd / dv / s (item, name, value): 1 when stored.
template <Param::Kind Kind>
duk_ret_t jsSetParam(duk_context* c)
{
    if (duk_get_top(c) != 3)
        return DUK_RET_TYPE_ERROR;
    // Conversions may run the script's code and throw: all of them before any C++ object lives.
    std::map<std::string, Param>* params = ownParams(c);
    duk_to_string(c, 1);
    if (Kind == Param::Number)
        duk_to_number(c, 2);
    else if (Kind == Param::Text)
        duk_to_string(c, 2);
    else if (duk_is_array(c, 2))
        readNumbers(c, 2);
    const std::string name = duk_get_string(c, 1);
    Param p;
    p.kind = Kind;
    if (Kind == Param::Number) {
        p.values = {duk_get_number(c, 2)};
    } else if (Kind == Param::Text) {
        p.text = duk_get_string(c, 2);
    } else if (duk_is_array(c, 2)) {
        p = *readParam(c, 2);
    }
    const bool stored = params && !name.empty();
    if (stored)
        (*params)[name] = std::move(p);
    duk_push_int(c, stored ? 1 : 0);
    return 1;
}

/// mxItemGetParamd (item, name): the number stored (0 when none); mxItemGetParams: the text
/// stored (undefined when none).
template <bool Text>
duk_ret_t jsGetParam(duk_context* c)
{
    if (duk_get_top(c) != 2)
        return DUK_RET_TYPE_ERROR;
    std::map<std::string, Param>* params = ownParams(c);
    duk_to_string(c, 1);
    const std::string name = duk_get_string(c, 1);
    const Param* p = nullptr;
    if (params) {
        auto it = params->find(name);
        p = it == params->end() ? nullptr : &it->second;
    }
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
    if (m_heap && !m_heap->stopped)
        for (const char* obj : kObjects)
            m_heap->invoke(obj, "Destroy", m_heap->limits.call, [](duk_context*) { return 0; }, [](duk_context*) {});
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
    script->m_heap = std::make_unique<Heap>();
    Heap& h = *script->m_heap;
    h.handle = handle;
    h.params = params;
    h.limits = limits;
    h.ctx = duk_create_heap(scriptAlloc, scriptRealloc, scriptFree, static_cast<mx::ScriptDeadline*>(&h), scriptFatal);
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

    for (const auto& src : sources) {
        duk_push_lstring(c, src.first.data(), src.first.size());
        h.refused = false;
        if (duk_pcompile_lstring_filename(c, 0, src.second->data(), src.second->size()) != 0) {
            h.failed(src.first);
            duk_pop(c);
            continue;
        }
        h.guarded(src.first, limits.load, [&] { return duk_pcall(c, 0); });
        duk_pop(c);
        if (h.stopped)
            return script;
    }
    for (const char* obj : kObjects)
        h.invoke(
            obj, "Init", limits.load,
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
    return script;
}

bool ItemScript::running() const
{
    return m_heap && !m_heap->stopped;
}

bool ItemScript::render(int frameId, double seconds, int width, int height, const std::vector<TrackedFace>& faces)
{
    bool shown = true;
    for (const char* obj : kObjects)
        m_heap->invoke(
            obj, "Render", m_heap->limits.call,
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
        m_heap->invoke("nodes2d", "CheckAction", m_heap->limits.call, push, read);
    else
        m_heap->invoke(nullptr, "checkFaceAction", m_heap->limits.call, push, read);
    return running() ? answer : std::nullopt;
}

std::optional<bool> ItemScript::drawOnFace(const TrackedFace& face)
{
    std::optional<bool> answer;
    m_heap->invoke(
        nullptr, "onFrame", m_heap->limits.call,
        [&](duk_context* c) {
            pushFace(c, face);
            return 1;
        },
        [&](duk_context* c) { answer = duk_to_boolean(c, -1) != 0; });
    return running() ? answer : std::nullopt;
}

std::map<std::string, Param> ItemScript::uniforms(const std::string& mesh)
{
    std::map<std::string, Param> out;
    m_heap->invoke(
        nullptr, "uniformsFor", m_heap->limits.call,
        [&](duk_context* c) {
            duk_push_lstring(c, mesh.data(), mesh.size());
            return 1;
        },
        [&](duk_context* c) {
            if (!duk_is_object(c, -1) || duk_is_array(c, -1))
                return;
            duk_enum(c, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
            while (duk_next(c, -1, 1)) {
                if (std::optional<Param> p = readParam(c, -1))
                    out[duk_safe_to_string(c, -2)] = std::move(*p);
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
    m_heap->invoke(nullptr, "setParam", m_heap->limits.call, push, ignore);
    m_heap->invoke("component", "SetParam", m_heap->limits.call, push, ignore);
}

std::optional<Param> ItemScript::param(const std::string& name)
{
    std::optional<Param> answer;
    auto push = [&](duk_context* c) {
        duk_push_lstring(c, name.data(), name.size());
        return 1;
    };
    auto read = [&](duk_context* c) { answer = readParam(c, -1); };
    if (!m_heap->invoke(nullptr, "getParam", m_heap->limits.call, push, read) || !answer)
        m_heap->invoke("component", "GetParam", m_heap->limits.call, push, read);
    return answer;
}

} // namespace tavo
