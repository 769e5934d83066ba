#define GL_GLEXT_PROTOTYPES 1
#include "platform/tavo/Renderer.h"

#include "platform/tavo/Notice.h"
#include "platform/os/Reason.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace tavo {

namespace {

// ---- geometry ---------------------------------------------------------------------------------

struct V4
{
    float x, y, z, w;
};

/// Camera projection to clip space; image rows map to increasing NDC y, so that the frame's
/// first row stays the first row of the read-back.
struct Projection
{
    double f, cx, cy, w, h;
    double nearZ = 1.0, farZ = 100000.0;
    V4 clip(double X, double Y, double Z) const
    {
        const double a = (farZ + nearZ) / (farZ - nearZ), b = -2.0 * farZ * nearZ / (farZ - nearZ);
        return V4{static_cast<float>(2.0 * f / w * X + (2.0 * cx / w - 1.0) * Z),
                  static_cast<float>(2.0 * f / h * Y + (2.0 * cy / h - 1.0) * Z),
                  static_cast<float>(a * Z + b), static_cast<float>(Z)};
    }
    /// Clip position of an image pixel position (at depth 0 of the view volume's front).
    V4 pixel(double px, double py) const
    {
        return V4{static_cast<float>(2.0 * px / w - 1.0), static_cast<float>(2.0 * py / h - 1.0), -1.0f + 1e-4f, 1.0f};
    }
};

/// Head space to camera space: the editor's x runs opposite to the camera image's (the preview
/// is shown mirrored), so positions are mirrored in x before the pose.
void headToCamera(const Pose& p, const float* v, double out[3])
{
    const double x = -v[0], y = v[1], z = v[2];
    for (int r = 0; r < 3; ++r)
        out[r] = p.R[3 * r] * x + p.R[3 * r + 1] * y + p.R[3 * r + 2] * z + p.t[r];
}

double headBumpR(double nx, double ny, double nz)
{
    const double nose = nz > 0 ? 0.18 * std::exp(-(std::pow(nx / 0.18, 2) + std::pow((ny + 0.05) / 0.25, 2))) : 0.0;
    return nose - 0.08 * std::max(0.0, -nz);
}

// ---- GL helpers -------------------------------------------------------------------------------

const char* kQuadVert =
    "#version 120\n"
    "attribute vec4 a_pos;\nattribute vec2 a_uv;\nvarying vec2 v_uv;\n"
    "void main() { v_uv = a_uv; gl_Position = a_pos; }\n";
const char* kQuadFrag =
    "#version 120\n"
    "uniform sampler2D u_tex;\nuniform vec4 u_color;\nvarying vec2 v_uv;\n"
    "void main() { gl_FragColor = texture2D(u_tex, v_uv) * u_color; }\n";
const char* kPrelude = "#version 120\n#define highp\n#define mediump\n#define lowp\n#define MX_MAX_BONES 60\n";

// Used when a bundle's meshes come without the template shaders.
const char* kFallbackVert =
    "attribute vec3 P;\nattribute vec3 N;\nattribute vec2 st;\n"
    "uniform mat4 mat_model;\nuniform mat4 mat_view;\nuniform mat4 mat_proj;\nuniform mat3 mat_normal;\n"
    "varying vec3 v_pos;\nvarying vec3 v_normal;\nvarying vec2 v_st;\n"
    "void main() { vec4 e = mat_view * (mat_model * vec4(P, 1.0)); v_pos = e.xyz;"
    " v_normal = mat_normal * N; v_st = st; gl_Position = mat_proj * e; }\n";
const char* kFallbackFrag =
    "uniform sampler2D tex_albedo;\nuniform vec3 diffuse_color;\nuniform vec3 ambient_color;\n"
    "uniform vec3 light_dir;\nuniform float light_intensity;\nuniform float opacity;\n"
    "varying vec3 v_pos;\nvarying vec3 v_normal;\nvarying vec2 v_st;\n"
    "void main() { vec4 a = texture2D(tex_albedo, v_st); vec3 n = normalize(v_normal);"
    " if (dot(n, v_pos) > 0.0) n = -n;"
    " float d = max(dot(n, normalize(light_dir)), 0.0);"
    " gl_FragColor = vec4(a.rgb * diffuse_color * (ambient_color + light_intensity * d), a.a * opacity); }\n";

/// Returns obj when its status query says it built, else deletes it and returns 0 with the
/// driver's log.
template <typename Query, typename InfoLog, typename Delete>
GLuint built(GLuint obj, GLenum status, Query query, InfoLog infoLog, Delete del, std::string& log)
{
    GLint ok = 0;
    query(obj, status, &ok);
    if (ok)
        return obj;
    char buf[2048] = {};
    infoLog(obj, sizeof buf - 1, nullptr, buf);
    log = buf;
    del(obj);
    return 0;
}

GLuint compile(GLenum type, const std::string& src, std::string& log)
{
    GLuint s = glCreateShader(type);
    const char* text = src.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return built(s, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, glDeleteShader, log);
}

GLuint link(const std::string& vs, const std::string& fs, std::string& log)
{
    GLuint v = compile(GL_VERTEX_SHADER, vs, log);
    if (!v)
        return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs, log);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    // Position first: attribute 0 must be an array in some drivers.
    glBindAttribLocation(p, 0, "a_pos");
    glBindAttribLocation(p, 0, "P");
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    return built(p, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, glDeleteProgram, log);
}

/// A texture whose picture is still on its way to the GL.
constexpr GLuint kPending = ~0u;
/// Picture bytes sent to the GL in one frame at most (more when one picture's row is larger).
constexpr long long kUploadBytesPerFrame = 8LL << 20;
/// The longer side of the small copy of a large picture drawn while its own texture is on its way.
constexpr int kStandInSide = 512;

/// The attributes of the pixel buffers our own contexts draw to (they draw into frame buffers of
/// their own: the pixel buffer only makes them current).
constexpr int kPbufferConfig[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                                  GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, None};

/// Makes the textures of large pictures beside the drawing thread. Making a texture takes its
/// memory at once and the GL clears it, which costs what first touching that many fresh bytes
/// costs the machine: little on most, but where fresh pages are slow to come (a virtual machine
/// handing out memory it never used: 0.2 to 0.4 s for the 64 MB of a 4096 x 4096 picture) one
/// such call would hold a frame that long. Here they are made on a thread of our own, in a
/// context that shares its objects with the drawing one; the drawing thread then only sends the
/// picture's rows, a few megabytes a frame, into memory already there. They are made as
/// immutable storage (glTexStorage2D): specifying a texture image instead would hold the lock
/// the contexts share over texture images while the memory is made, and every texture call of
/// the drawing thread (the frame's own pixels included) would wait for it. Where the GL has no
/// texture storage, textures are made on the drawing thread as before.
/// The thread and its context live only while there are textures to make, so that none is left
/// on the display when the window that owns it closes.
class TextureMaker
{
public:
    using Key = std::pair<int, std::string>;  // (item, image name)

    TextureMaker(Display* display, GLXContext share) : m_display(display), m_share(share) {}
    ~TextureMaker()
    {
        stop();
        // What was made and never taken is freed with the drawing context (they share it).
    }
    TextureMaker(const TextureMaker&) = delete;
    TextureMaker& operator=(const TextureMaker&) = delete;

    /// False once a second context could not be had: textures are then made on the drawing thread.
    bool usable() const { return !m_broken; }

    /// Asks for an empty texture of w x h RGBA pixels for key; false when no thread can be had
    /// for it.
    bool request(const Key& key, int w, int h)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(Job{key, w, h});
        if (m_running)
            return true;
        // The thread that ran out of work is gone or on its way: start another.
        if (m_thread.joinable())
            m_thread.join();
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            m_jobs.clear();
            m_broken = true;
            return false;
        }
        m_running = true;
        return true;
    }

    /// Drops the waiting jobs and waits for the thread to end (the texture being made is
    /// finished; takeMade gives it).
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.clear();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    /// Textures made since the last call (name 0: refused, make it on the drawing thread).
    std::vector<std::pair<Key, GLuint>> takeMade()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::pair<Key, GLuint>> made;
        made.swap(m_made);
        return made;
    }

private:
    struct Job
    {
        Key key;
        int w, h;
    };

    Display* m_display;
    GLXContext m_share;
    std::mutex m_mutex;
    std::deque<Job> m_jobs;
    std::vector<std::pair<Key, GLuint>> m_made;
    bool m_running = false;
    std::atomic<bool> m_broken{false};
    std::thread m_thread;

    void run()
    {
        GLXContext context = nullptr;
        GLXPbuffer pbuffer = 0;
        int screen = DefaultScreen(m_display);
        glXQueryContext(m_display, m_share, GLX_SCREEN, &screen);
        int n = 0;
        GLXFBConfig* configs = glXChooseFBConfig(m_display, screen, kPbufferConfig, &n);
        if (configs && n > 0) {
            const int pb[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
            pbuffer = glXCreatePbuffer(m_display, configs[0], pb);
            context = glXCreateNewContext(m_display, configs[0], GLX_RGBA_TYPE, m_share, True);
        }
        if (configs)
            XFree(configs);
        const bool current = context && pbuffer && glXMakeContextCurrent(m_display, pbuffer, pbuffer, context);
        // The storage of a texture is made without the lock the GL holds over a texture image
        // being specified, which the drawing thread's own texture calls would wait for.
        PFNGLTEXSTORAGE2DPROC storage = nullptr;
        if (current) {
            const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
            if (extensions && std::strstr(extensions, "GL_ARB_texture_storage"))
                storage = reinterpret_cast<PFNGLTEXSTORAGE2DPROC>(
                    glXGetProcAddress(reinterpret_cast<const GLubyte*>("glTexStorage2D")));
        }
        if (!storage)
            m_broken = true;
        for (;;) {
            Job job;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_jobs.empty()) {
                    m_running = false;
                    break;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            GLuint name = 0;
            if (storage) {
                glGenTextures(1, &name);
                glBindTexture(GL_TEXTURE_2D, name);
                storage(GL_TEXTURE_2D, 1, GL_RGBA8, job.w, job.h);
                glBindTexture(GL_TEXTURE_2D, 0);
                // Made before the drawing thread sees its name.
                glFinish();
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_made.emplace_back(std::move(job.key), name);
        }
        if (current)
            glXMakeContextCurrent(m_display, None, None, nullptr);
        if (context)
            glXDestroyContext(m_display, context);
        if (pbuffer)
            glXDestroyPbuffer(m_display, pbuffer);
    }
};

/// GL objects of one context.
struct Context
{
    GLuint quadProgram = 0;
    GLint quadPos = -1, quadUv = -1, quadTex = -1, quadColor = -1;
    GLuint fbo = 0, colour = 0, depth = 0, input = 0, white = 0;
    int fboW = 0, fboH = 0;
    /// A picture on its way to the GL: the rows sent so far.
    struct Texture
    {
        GLuint name = 0;
        int rows = 0;
        bool asked = false;  // being made by the maker
        GLuint standIn = 0;  // drawn until the rows are all sent (0: none)
    };
    std::map<std::pair<int, std::string>, Texture> textures;  // (item, image name)
    std::map<std::pair<int, std::string>, GLuint> programs;   // (item, shader pair)
    /// The active uniforms of a program (name, location, type), asked of the GL once.
    struct Uniform
    {
        std::string name;
        GLint location;
        GLenum type;
    };
    std::map<GLuint, std::vector<Uniform>> uniforms;

    const std::vector<Uniform>& uniformsOf(GLuint prog)
    {
        auto found = uniforms.find(prog);
        if (found != uniforms.end())
            return found->second;
        std::vector<Uniform>& list = uniforms[prog];
        GLint count = 0;
        glGetProgramiv(prog, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i) {
            char name[128] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(prog, static_cast<GLuint>(i), sizeof name - 1, nullptr, &size, &type, name);
            list.push_back(Uniform{name, glGetUniformLocation(prog, name), type});
        }
        return list;
    }
    GLint uniformLocation(GLuint prog, const std::string& name)
    {
        for (const Uniform& u : uniformsOf(prog))
            if (u.name == name)
                return u.location;
        return glGetUniformLocation(prog, name.c_str());
    }
    std::set<std::string> reported;
    /// Picture bytes this frame may still send to the GL: large pictures go over several frames,
    /// so that no frame waits long for them.
    long long uploadLeft = 0;

    /// The GL texture of a picture of the item's bundle: 0 when there is no such picture, and
    /// kPending while its rows are still being sent (what uses it is not drawn yet). A picture
    /// larger than a frame's bytes takes a few frames, and on a slow machine far longer (its
    /// texture is made beside this thread, in a context of that thread's own): meanwhile a
    /// small copy of it stands in, so that what uses it shows from its first frame on.
    GLuint texture(int item, const Bundle& b, const std::string& name)
    {
        Texture& t = textures[std::make_pair(item, name)];
        const Image* img = b.image(name);
        if (!img || img->empty())
            return 0;
        if (t.rows >= img->height)
            return t.name;
        const bool large = static_cast<long long>(img->rgba.size()) > kUploadBytesPerFrame;
        if (!t.name) {
            if (t.asked)
                return standIn(t, *img);
            // A picture larger than a frame's bytes gets its texture made beside this thread (see
            // TextureMaker); its rows come here once it is made.
            if (large && askMaker(item, name, *img)) {
                t.asked = true;
                return standIn(t, *img);
            }
            // Making the texture takes its memory at once: it counts against the frame's bytes,
            // and a frame that has sent its bytes makes no further texture.
            if (uploadLeft <= 0)
                return large ? standIn(t, *img) : kPending;
            glGenTextures(1, &t.name);
            glBindTexture(GL_TEXTURE_2D, t.name);
            setSampling();
            const bool whole = static_cast<long long>(img->rgba.size()) <= uploadLeft;
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, img->width, img->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         whole ? img->rgba.data() : nullptr);
            uploadLeft -= static_cast<long long>(img->rgba.size());
            if (whole) {
                t.rows = img->height;
                return complete(t);
            }
        }
        const long long rowBytes = 4LL * img->width;
        if (uploadLeft < rowBytes)
            return large ? standIn(t, *img) : kPending;
        const int rows = static_cast<int>(std::min<long long>(uploadLeft / rowBytes, img->height - t.rows));
        glBindTexture(GL_TEXTURE_2D, t.name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, t.rows, img->width, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                        img->rgba.data() + static_cast<std::size_t>(t.rows) * static_cast<std::size_t>(rowBytes));
        uploadLeft -= rows * rowBytes;
        t.rows += rows;
        if (t.rows >= img->height)
            return complete(t);
        return large ? standIn(t, *img) : kPending;
    }

    /// The texture whose rows are all sent; its stand-in goes.
    static GLuint complete(Texture& t)
    {
        if (t.standIn) {
            glDeleteTextures(1, &t.standIn);
            t.standIn = 0;
        }
        return t.name;
    }

    /// The small copy of a large picture: every few pixels of it, at most kStandInSide on its
    /// longer side, made on this thread out of the frame's bytes (kPending when they are spent).
    GLuint standIn(Texture& t, const Image& img)
    {
        if (t.standIn)
            return t.standIn;
        const int step = std::max(1, (std::max(img.width, img.height) + kStandInSide - 1) / kStandInSide);
        const int w = (img.width + step - 1) / step, h = (img.height + step - 1) / step;
        const std::size_t bytes = 4u * static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        if (uploadLeft < static_cast<long long>(bytes))
            return kPending;
        std::vector<std::uint8_t> px(bytes);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::copy_n(&img.rgba[(static_cast<std::size_t>(y) * step * img.width + static_cast<std::size_t>(x) * step) * 4], 4,
                            &px[(static_cast<std::size_t>(y) * w + x) * 4]);
        glGenTextures(1, &t.standIn);
        glBindTexture(GL_TEXTURE_2D, t.standIn);
        setSampling();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        uploadLeft -= static_cast<long long>(bytes);
        return t.standIn;
    }

    /// How every picture's texture is sampled.
    static void setSampling()
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    /// Makes textures of large pictures beside this thread; made the first time one is needed, in
    /// the context current then (this one).
    std::unique_ptr<TextureMaker> maker;
    bool makerFailed = false;

    bool askMaker(int item, const std::string& name, const Image& img)
    {
        if (!maker && !makerFailed) {
            Display* display = glXGetCurrentDisplay();
            GLXContext current = glXGetCurrentContext();
            if (display && current)
                maker = std::make_unique<TextureMaker>(display, current);
            else
                makerFailed = true;
        }
        if (!maker || !maker->usable())
            return false;
        return maker->request(std::make_pair(item, name), img.width, img.height);
    }

    /// Takes the textures the maker made: a texture still wanted gets its rows from now on, one
    /// of an item gone is deleted, one refused is made here.
    void takeMade()
    {
        if (!maker)
            return;
        for (auto& [key, name] : maker->takeMade()) {
            auto found = textures.find(key);
            if (found == textures.end() || !found->second.asked) {
                if (name)
                    glDeleteTextures(1, &name);
                continue;
            }
            found->second.asked = false;
            found->second.name = name;
            if (name) {
                glBindTexture(GL_TEXTURE_2D, name);
                setSampling();
            }
        }
    }

    void purge(const std::vector<int>& live)
    {
        const std::set<int> alive(live.begin(), live.end());
        for (auto it = textures.begin(); it != textures.end();) {
            if (!alive.count(it->first.first)) {
                if (it->second.name)
                    glDeleteTextures(1, &it->second.name);
                if (it->second.standIn)
                    glDeleteTextures(1, &it->second.standIn);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = programs.begin(); it != programs.end();) {
            if (!alive.count(it->first.first)) {
                if (it->second)
                    glDeleteProgram(it->second);
                uniforms.erase(it->second);
                it = programs.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool initFailed = false;

    bool init()
    {
        if (quadProgram)
            return true;
        if (initFailed)
            return false;
        std::string log;
        quadProgram = link(kQuadVert, kQuadFrag, log);
        if (!quadProgram) {
            initFailed = true;
            notice(mx::Reason(mx::reasons::LayerShaderFails).arg(log));
            return false;
        }
        quadPos = glGetAttribLocation(quadProgram, "a_pos");
        quadUv = glGetAttribLocation(quadProgram, "a_uv");
        quadTex = glGetUniformLocation(quadProgram, "u_tex");
        quadColor = glGetUniformLocation(quadProgram, "u_color");
        const unsigned char px[4] = {255, 255, 255, 255};
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glGenTextures(1, &input);
        glGenTextures(1, &colour);
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &depth);
        return true;
    }

    bool target(int w, int h)
    {
        if (w != fboW || h != fboH) {
            for (GLuint t : {colour, input}) {
                glBindTexture(GL_TEXTURE_2D, t);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            }
            glBindRenderbuffer(GL_RENDERBUFFER, depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
            fboW = w;
            fboH = h;
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        }
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    // While measuring, draws only grow the rectangle of pixels they would touch.
    bool measuring = false;
    bool touched = false;
    double dirty[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 in pixels while touched

    void touch(double x0, double y0, double x1, double y1)
    {
        if (!touched) {
            touched = true;
            dirty[0] = x0;
            dirty[1] = y0;
            dirty[2] = x1;
            dirty[3] = y1;
            return;
        }
        dirty[0] = std::min(dirty[0], x0);
        dirty[1] = std::min(dirty[1], y0);
        dirty[2] = std::max(dirty[2], x1);
        dirty[3] = std::max(dirty[3], y1);
    }
    void touchAll() { touch(0, 0, fboW, fboH); }

    // Triangles of one texture and colour drawn one after another are sent to the GL as one draw.
    std::vector<V4> batchPos;
    std::vector<float> batchUv;
    GLuint batchTex = 0;
    float batchColor[4] = {0, 0, 0, 0};

    void flush()
    {
        if (batchPos.empty())
            return;
        std::vector<V4> pos;
        std::vector<float> uv;
        pos.swap(batchPos);
        uv.swap(batchUv);
        send(pos, uv, batchTex, batchColor, GL_TRIANGLES);
    }

    void drawQuads(const std::vector<V4>& pos, const std::vector<float>& uv, GLuint tex, const float color[4],
                   GLenum mode = GL_TRIANGLES)
    {
        if (pos.empty() || tex == kPending)
            return;
        if (!measuring) {
            if (mode != GL_TRIANGLES) {
                flush();
                send(pos, uv, tex, color, mode);
                return;
            }
            if (!batchPos.empty() && (tex != batchTex || !std::equal(color, color + 4, batchColor)))
                flush();
            batchTex = tex;
            std::copy(color, color + 4, batchColor);
            batchPos.insert(batchPos.end(), pos.begin(), pos.end());
            batchUv.insert(batchUv.end(), uv.begin(), uv.end());
            return;
        }
        send(pos, uv, tex, color, mode);
    }

    void send(const std::vector<V4>& pos, const std::vector<float>& uv, GLuint tex, const float color[4], GLenum mode)
    {
        if (measuring) {
            for (const V4& p : pos) {
                if (!(p.w > 1e-6f)) {
                    touchAll();
                    return;
                }
                const double x = (p.x / p.w * 0.5 + 0.5) * fboW, y = (p.y / p.w * 0.5 + 0.5) * fboH;
                touch(x, y, x, y);
            }
            return;
        }
        glUseProgram(quadProgram);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex ? tex : white);
        glUniform1i(quadTex, 0);
        glUniform4fv(quadColor, 1, color);
        glEnableVertexAttribArray(static_cast<GLuint>(quadPos));
        glVertexAttribPointer(static_cast<GLuint>(quadPos), 4, GL_FLOAT, GL_FALSE, 0, pos.data());
        glEnableVertexAttribArray(static_cast<GLuint>(quadUv));
        glVertexAttribPointer(static_cast<GLuint>(quadUv), 2, GL_FLOAT, GL_FALSE, 0, uv.data());
        glDrawArrays(mode, 0, static_cast<GLsizei>(pos.size()));
        glDisableVertexAttribArray(static_cast<GLuint>(quadPos));
        glDisableVertexAttribArray(static_cast<GLuint>(quadUv));
    }
};

// ---- own offscreen context --------------------------------------------------------------------

struct Offscreen
{
    Display* display = nullptr;
    GLXContext context = nullptr;
    GLXPbuffer pbuffer = 0;
    bool failed = false;
    std::string why;  // why no context could be made

    bool make()
    {
        if (context) {
            if (glXMakeContextCurrent(display, pbuffer, pbuffer, context))
                return true;
            why = mx::Reason(mx::reasons::LayerContext);
            return false;
        }
        if (failed)
            return false;
        failed = true;
        display = XOpenDisplay(nullptr);
        if (!display) {
            why = mx::Reason(mx::reasons::NoContextNoDisplay);
            return false;
        }
        int n = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), kPbufferConfig, &n);
        if (!configs || n == 0) {
            if (configs)
                XFree(configs);
            why = mx::Reason(mx::reasons::NoContextNoPbuffer);
            return false;
        }
        const int pb[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
        pbuffer = glXCreatePbuffer(display, configs[0], pb);
        context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
        XFree(configs);
        if (!context || !pbuffer) {
            why = mx::Reason(mx::reasons::NoContextNone);
            return false;
        }
        failed = false;
        if (glXMakeContextCurrent(display, pbuffer, pbuffer, context))
            return true;
        why = mx::Reason(mx::reasons::LayerContext);
        return false;
    }
    ~Offscreen() { shutdown(); }
    void shutdown()
    {
        if (display) {
            glXMakeContextCurrent(display, None, None, nullptr);
            if (context)
                glXDestroyContext(display, context);
            if (pbuffer)
                glXDestroyPbuffer(display, pbuffer);
            XCloseDisplay(display);
        }
        display = nullptr;
        context = nullptr;
        pbuffer = 0;
    }
};

Offscreen& offscreen()
{
    static Offscreen o;
    return o;
}

std::map<void*, Context>& contexts()
{
    // The contexts' texture makers may share the offscreen context: it is made before them, so
    // that it is gone after them at the process's end.
    offscreen();
    static std::map<void*, Context> c;
    return c;
}

// ---- parameters -------------------------------------------------------------------------------

const Param* findParam(const RenderItem& it, const std::string& node, const std::string& name)
{
    if (!it.params || it.params->empty())
        return nullptr;
    auto p = it.params->find(node + ":" + name);
    if (p != it.params->end())
        return &p->second;
    p = it.params->find(name);
    return p == it.params->end() ? nullptr : &p->second;
}

double number(const RenderItem& it, const std::string& node, const std::string& name, double fallback)
{
    const Param* p = findParam(it, node, name);
    return p && p->kind != Param::Text && !p->values.empty() && std::isfinite(p->values[0]) ? p->values[0] : fallback;
}

std::vector<double> vec(const RenderItem& it, const std::string& node, const std::string& name)
{
    const Param* p = findParam(it, node, name);
    return p && p->kind != Param::Text ? p->values : std::vector<double>();
}

std::string text(const RenderItem& it, const std::string& node, const std::string& name)
{
    const Param* p = findParam(it, node, name);
    return p && p->kind == Param::Text ? p->text : std::string();
}

/// Placement set through parameters: offset (head units, or crop fractions for screen items),
/// scale, rotation (degrees) and colour.
struct Placement
{
    double dx = 0, dy = 0, dz = 0, scale = 1, rotation = 0;
    float color[4] = {1, 1, 1, 1};
    bool visible = true;
};

Placement placement(const RenderItem& it, const std::string& node)
{
    Placement pl;
    const std::vector<double> pos = vec(it, node, "position");
    if (pos.size() >= 2) {
        pl.dx = pos[0];
        pl.dy = pos[1];
        if (pos.size() >= 3)
            pl.dz = pos[2];
    }
    pl.dz += number(it, node, "translate_delta", 0.0) * 1000.0;
    pl.scale = number(it, node, "scale", 1.0) * (1.0 + number(it, node, "scale_delta", 0.0));
    if (!(pl.scale > 0))
        pl.scale = 0;
    pl.rotation = number(it, node, "rotation", 0.0);
    const std::vector<double> c = vec(it, node, "color");
    for (std::size_t i = 0; i < c.size() && i < 4; ++i)
        pl.color[i] = static_cast<float>(std::clamp(c[i], 0.0, 1.0));
    pl.color[3] *= static_cast<float>(std::clamp(number(it, node, "alpha", 1.0), 0.0, 1.0));
    pl.visible = number(it, node, "visible", 1.0) != 0.0 && pl.scale > 0;
    return pl;
}

// ---- triggers and frames ----------------------------------------------------------------------

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isMember(const Node2d& n, std::size_t count)
{
    return (n.nodeType == 2 || n.nodeType == 3) && n.root >= 0 && static_cast<std::size_t>(n.root) < count;
}

/// Whether the face shows the action: as the item's script decided, else by the built-in rule.
bool actionShown(const RenderItem& it, const std::string& action, const TrackedFace& face)
{
    const auto decided = it.actions.find(action);
    return decided != it.actions.end() ? decided->second : faceActionActive(action, face.expression);
}

/// The frame of a node to draw now, or -1 when it is not shown. A node that waits for another
/// (a group member, or one marked to be triggered) starts only when armed.
int currentFrame(const RenderItem& it, const Node2d& n, NodeState& st, const TrackedFace* face, double now, bool waits)
{
    st.justStarted = false;
    if (n.frames.empty() && n.nodeType != 1)
        return -1;
    const std::string start = lower(n.triggerStart), end = lower(n.triggerEnd);
    const bool faceNow = face != nullptr;
    const bool newFace = faceNow && (!st.sawFace || face->age == 0);
    st.sawFace = faceNow;
    const bool startAct = faceNow && actionShown(it, n.startAction, *face);
    const bool endAct = faceNow && actionShown(it, n.endAction, *face);
    if (st.started) {
        if ((end == "faceaction" && endAct) || (end == "newface" && !faceNow)) {
            st.started = false;
            st.finished = false;
        }
    }
    if (st.armed) {
        st.armed = false;
        st.started = false;
        st.finished = false;
        if (!(n.activeOnce && st.rounds > 0)) {
            st.started = true;
            st.justStarted = true;
            st.startTime = now;
            st.rounds = n.nodeType == 1 ? 0 : st.rounds + 1;
        }
    }
    if (!st.started && !waits && !(n.activeOnce && st.finished)) {
        bool go = true;
        if (start == "newface")
            go = newFace;
        else if (start == "faceaction")
            go = startAct;
        if (go) {
            st.started = true;
            st.justStarted = true;
            st.finished = false;
            st.startTime = now;
            if (n.nodeType == 1)
                st.rounds = 0;
        }
    }
    if (!st.started)
        return -1;
    if (n.nodeType == 1)
        return -1;  // a group shows its members, not itself
    if (n.keepFaceAction && start == "faceaction" && !startAct)
        return -1;
    const int count = static_cast<int>(n.frames.size());
    const double fps = n.fps > 0 ? n.fps : 25.0;
    const long long pos = static_cast<long long>(std::floor((now - st.startTime) * fps));
    const std::string loop = lower(n.loopType);
    if (loop == "loop1stay") {
        if (pos >= count)
            st.finished = true;
        return static_cast<int>(std::min<long long>(pos, count - 1));
    }
    if (loop == "loopcnt") {
        const long long total = static_cast<long long>(std::max(1, n.loopCnt)) * count;
        if (pos >= total) {
            st.finished = true;
            return -1;
        }
    }
    return static_cast<int>(pos % count);
}

// ---- drawing ----------------------------------------------------------------------------------

struct Frame
{
    Context* gl;
    Projection proj;
    int width, height;
    const std::vector<TrackedFace>* faces;
    double now;
};

void pushQuad(std::vector<V4>& pos, std::vector<float>& uv, const V4 c[4], const float* vt)
{
    static const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k : order) {
        pos.push_back(c[k]);
        uv.push_back(vt[2 * k]);
        uv.push_back(1.0f - vt[2 * k + 1]);
    }
}

/// Texture and texture coordinates of a frame, or of the replacement texture set by "tex".
GLuint frameTexture(const Frame& fr, const RenderItem& it, const Node2d& n, const TexFrame& f, float vt[8])
{
    const std::string repl = text(it, n.name, "tex");
    if (!repl.empty() && it.bundle->image(repl)) {
        const float whole[8] = {0, 1, 1, 1, 1, 0, 0, 0};
        std::copy(whole, whole + 8, vt);
        return fr.gl->texture(it.handle, *it.bundle, repl);
    }
    std::copy(f.vt, f.vt + 8, vt);
    const std::string& atlas = it.bundle->atlases2d[static_cast<std::size_t>(f.atlas)];
    return fr.gl->texture(it.handle, *it.bundle, atlas);
}

void rotateAbout(double& x, double& y, double cx, double cy, double degrees)
{
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double dx = x - cx, dy = y - cy;
    x = cx + c * dx - s * dy;
    y = cy + s * dx + c * dy;
}

void drawScreenNode(const Frame& fr, const RenderItem& it, const Node2d& n, const TexFrame& f, const Placement& pl)
{
    const double W = fr.width, H = fr.height;
    double px[4], py[4];
    if (n.mode == DisplayMode::Foreground) {
        // Centre as a fraction of the screen the designer sees (mirrored here), size in units of
        // the 380 x 672 screen quad.
        const double cx = W - f.v[8] * W - pl.dx * W, cy = f.v[11] * H - pl.dy * H;
        const double vx[4] = {f.v[0], f.v[3], f.v[6], f.v[9]}, vy[4] = {f.v[1], f.v[4], f.v[7], f.v[10]};
        for (int i = 0; i < 4; ++i) {
            px[i] = cx - vx[i] * pl.scale * W / 380.0;
            py[i] = cy - vy[i] * pl.scale * H / 672.0;
            rotateAbout(px[i], py[i], cx, cy, pl.rotation);
        }
    } else {
        // Corner 0 is the picture's upper left as the (mirrored) preview shows it.
        const double x[4] = {W, 0, 0, W}, y[4] = {0, 0, H, H};
        for (int i = 0; i < 4; ++i) {
            px[i] = x[i];
            py[i] = y[i];
        }
    }
    V4 c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = fr.proj.pixel(px[i], py[i]);
    float vt[8];
    const GLuint tex = frameTexture(fr, it, n, f, vt);
    std::vector<V4> pos;
    std::vector<float> uv;
    pushQuad(pos, uv, c, vt);
    fr.gl->drawQuads(pos, uv, tex, pl.color);
}

void drawFaceNode(const Frame& fr, const RenderItem& it, const Node2d& n, const TexFrame& f, const Placement& pl,
                  const TrackedFace& face)
{
    const HeadMesh& head = referenceHead();
    float anchor[3] = {0, 0, 0};
    const int nv = static_cast<int>(head.vertices.size() / 3);
    if (n.baseVertex >= 0 && n.baseVertex < nv) {
        std::copy(&head.vertices[3 * n.baseVertex], &head.vertices[3 * n.baseVertex] + 3, anchor);
    } else {
        // No vertex: the forehead (the mirrored editor x is undone by headToCamera).
        anchor[1] = 55.f;
        anchor[2] = 70.f;
    }
    V4 c[4];
    if (n.rotationType == 1) {
        // Translate only: the quad keeps facing the screen, sized by the face's distance.
        double a[3];
        const float anchorPos[3] = {static_cast<float>(anchor[0] - pl.dx), static_cast<float>(anchor[1] + pl.dy),
                                    static_cast<float>(anchor[2] + pl.dz)};
        headToCamera(face.pose, anchorPos, a);
        if (a[2] <= 1.0)
            return;
        const double s = fr.proj.f / a[2] * pl.scale;
        const double ax = fr.proj.f * a[0] / a[2] + fr.proj.cx, ay = fr.proj.f * a[1] / a[2] + fr.proj.cy;
        for (int i = 0; i < 4; ++i) {
            double x = ax - f.v[3 * i] * s, y = ay - f.v[3 * i + 1] * s;
            rotateAbout(x, y, ax, ay, pl.rotation);
            c[i] = fr.proj.pixel(x, y);
        }
    } else {
        // A large sticker may reach behind the camera with some corners while the rest of it is in
        // view: the GL clips it at the near plane; only a quad wholly behind is left out.
        int behind = 0;
        for (int i = 0; i < 4; ++i) {
            double ox = f.v[3 * i] * pl.scale, oy = f.v[3 * i + 1] * pl.scale;
            rotateAbout(ox, oy, 0, 0, -pl.rotation);
            // The anchor plus the offsets gives the corner as the editor placed it (the stored
            // z has the opposite sign); headToCamera turns the editor's axes into the head's.
            const float p[3] = {static_cast<float>(anchor[0] + ox + pl.dx), static_cast<float>(anchor[1] + oy + pl.dy),
                                static_cast<float>(anchor[2] - f.v[3 * i + 2] * pl.scale + pl.dz)};
            double cam[3];
            headToCamera(face.pose, p, cam);
            behind += cam[2] <= fr.proj.nearZ;
            c[i] = fr.proj.clip(cam[0], cam[1], cam[2]);
        }
        if (behind == 4)
            return;
    }
    float vt[8];
    const GLuint tex = frameTexture(fr, it, n, f, vt);
    std::vector<V4> pos;
    std::vector<float> uv;
    pushQuad(pos, uv, c, vt);
    fr.gl->drawQuads(pos, uv, tex, pl.color);
}

/// Image positions of the head's vertices for one face: the posed head, moved near each
/// landmark by that landmark's distance from where the posed head puts it.
void deformedHead(const Frame& fr, const TrackedFace& face, std::vector<V4>& out, std::vector<char>& front)
{
    const HeadMesh& head = referenceHead();
    const auto& model = headModelPoints();
    double residual[68][2];
    for (int i = 0; i < 68; ++i) {
        const float mv[3] = {-model[i][0], model[i][1], model[i][2]};
        double cam[3];
        headToCamera(face.pose, mv, cam);
        const double z = std::max(1.0, cam[2]);
        residual[i][0] = face.landmarks[2 * i] - (fr.proj.f * cam[0] / z + fr.proj.cx);
        residual[i][1] = face.landmarks[2 * i + 1] - (fr.proj.f * cam[1] / z + fr.proj.cy);
    }
    const std::size_t nv = head.vertices.size() / 3;
    out.resize(nv);
    front.resize(nv);
    for (std::size_t v = 0; v < nv; ++v) {
        const float* p = &head.vertices[3 * v];
        double wsum = 0, dx = 0, dy = 0;
        for (int i = 0; i < 68; ++i) {
            const double ex = p[0] - model[i][0], ey = p[1] - model[i][1], ez = p[2] - model[i][2];
            const double w = std::exp(-(ex * ex + ey * ey + ez * ez) / (2.0 * 18.0 * 18.0));
            wsum += w;
            dx += w * residual[i][0];
            dy += w * residual[i][1];
        }
        const double fade = wsum / (wsum + 0.05);
        if (wsum > 0) {
            dx = dx / wsum * fade;
            dy = dy / wsum * fade;
        }
        const float mv[3] = {-p[0], p[1], p[2]};
        double cam[3];
        headToCamera(face.pose, mv, cam);
        const double z = std::max(1.0, cam[2]);
        const double px = fr.proj.f * cam[0] / z + fr.proj.cx + dx, py = fr.proj.f * cam[1] / z + fr.proj.cy + dy;
        V4 c = fr.proj.clip(cam[0], cam[1], cam[2]);
        c.x = static_cast<float>((2.0 * px / fr.width - 1.0) * c.w);
        c.y = static_cast<float>((2.0 * py / fr.height - 1.0) * c.w);
        out[v] = c;
        front[v] = p[2] > 0.0f;
    }
}

/// The bundle's face mask on the face: every mask vertex at its mean-value combination of the
/// tracked landmarks of the mask's polygon, painted with the mask's face texture.
void drawFaceMask(const Frame& fr, const RenderItem& it, const Node2d& n, const Placement& pl, const TrackedFace& face)
{
    const ArMask& mask = it.bundle->arMask;
    std::vector<float> xy;
    mask.place(face.landmarks.data(), xy);
    std::vector<V4> pos;
    std::vector<float> uv;
    pos.reserve(mask.triangles.size());
    uv.reserve(2 * mask.triangles.size());
    for (int v : mask.triangles) {
        const std::size_t k = static_cast<std::size_t>(v);
        pos.push_back(fr.proj.pixel(xy[2 * k], xy[2 * k + 1]));
        uv.push_back(mask.uv[2 * k]);
        uv.push_back(1.0f - mask.uv[2 * k + 1]);
    }
    const std::string repl = text(it, n.name, "tex");
    const std::string name = !repl.empty() && it.bundle->image(repl) ? repl : it.bundle->arFaceTexture;
    fr.gl->drawQuads(pos, uv, fr.gl->texture(it.handle, *it.bundle, name), pl.color);
}

void drawArNode(const Frame& fr, const RenderItem& it, const Node2d& n, const Placement& pl, const TrackedFace& face)
{
    if (!it.bundle->arMask.empty()) {
        drawFaceMask(fr, it, n, pl, face);
        return;
    }
    const HeadMesh& head = referenceHead();
    std::vector<V4> verts;
    std::vector<char> front;
    deformedHead(fr, face, verts, front);
    std::vector<V4> pos;
    std::vector<float> uv;
    for (std::size_t t = 0; t + 2 < head.triangles.size(); t += 3) {
        const int a = head.triangles[t], b = head.triangles[t + 1], c = head.triangles[t + 2];
        if (!front[a] || !front[b] || !front[c])
            continue;
        for (int k : {a, b, c}) {
            pos.push_back(verts[static_cast<std::size_t>(k)]);
            uv.push_back(head.uvs[2 * k]);
            uv.push_back(1.0f - head.uvs[2 * k + 1]);
        }
    }
    const std::string repl = text(it, n.name, "tex");
    const std::string name = !repl.empty() && it.bundle->image(repl) ? repl : n.path;
    fr.gl->flush();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    fr.gl->drawQuads(pos, uv, fr.gl->texture(it.handle, *it.bundle, name), pl.color);
    fr.gl->flush();
    glDisable(GL_DEPTH_TEST);
}

/// Redraws the camera picture over a background where the person is: the head (from the
/// landmarks) and the shoulders below it.
void keepPerson(const Frame& fr, const TrackedFace& face)
{
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (int i = 0; i < 75; ++i) {
        x0 = std::min(x0, face.landmarks[2 * i]);
        x1 = std::max(x1, face.landmarks[2 * i]);
        y0 = std::min(y0, face.landmarks[2 * i + 1]);
        y1 = std::max(y1, face.landmarks[2 * i + 1]);
    }
    const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1) - 0.1 * (y1 - y0);
    const double rx = 0.75 * (x1 - x0), ry = 0.85 * (y1 - y0);
    std::vector<V4> pos;
    std::vector<float> uv;
    auto add = [&](double x, double y) {
        pos.push_back(fr.proj.pixel(x, y));
        uv.push_back(static_cast<float>(x / fr.width));
        uv.push_back(static_cast<float>(y / fr.height));
    };
    const int seg = 32;
    for (int s = 0; s < seg; ++s) {
        const double a0 = 2 * M_PI * s / seg, a1 = 2 * M_PI * (s + 1) / seg;
        add(cx, cy);
        add(cx + rx * std::cos(a0), cy + ry * std::sin(a0));
        add(cx + rx * std::cos(a1), cy + ry * std::sin(a1));
    }
    const double top = y1, half = 1.4 * (x1 - x0), H = fr.height;
    const double quad[6][2] = {{cx - 0.5 * half, top}, {cx + 0.5 * half, top}, {cx + half, H},
                               {cx - 0.5 * half, top}, {cx + half, H},        {cx - half, H}};
    for (const auto& q : quad)
        add(q[0], q[1]);
    const float white[4] = {1, 1, 1, 1};
    fr.gl->drawQuads(pos, uv, fr.gl->input, white);
}

// ---- 3D ---------------------------------------------------------------------------------------

/// The key frame of an animation t seconds after its start: always one of its frames, whatever
/// the numbers the bundle gave.
int animationFrame(const Animation& a, double t)
{
    if (a.frames <= 0)
        return 0;
    const double fps = std::isfinite(a.fps) && a.fps > 0 ? a.fps : 25.0;
    const double pos = std::isfinite(t) && t > 0 ? std::floor(t * fps) : 0.0;
    const double frame = std::fmod(pos, static_cast<double>(a.frames));
    return std::isfinite(frame) && frame >= 0 ? std::min(static_cast<int>(frame), a.frames - 1) : 0;
}

void setUniforms(GLuint prog, const RenderItem& it, const Mesh& m, Context& gl)
{
    const auto ownUniforms = it.meshUniforms.find(m.name);
    auto fromScript = [&](const std::string& name) -> const Param* {
        if (ownUniforms == it.meshUniforms.end())
            return nullptr;
        const auto p = ownUniforms->second.find(name);
        return p == ownUniforms->second.end() ? nullptr : &p->second;
    };
    int unit = 0;
    for (const Context::Uniform& u : gl.uniformsOf(prog)) {
        const GLint loc = u.location;
        const GLenum type = u.type;
        const std::string& n = u.name;
        if (n.rfind("mat_", 0) == 0 || n.rfind("bones", 0) == 0 || n == "bone_count")
            continue;
        if (type == GL_SAMPLER_2D) {
            std::string tex = text(it, m.name, n);
            if (tex.empty() && n == "tex_albedo")
                tex = m.texture;
            const Param* scripted = fromScript(n);
            if (tex.empty() && scripted && scripted->kind == Param::Text)
                tex = scripted->text;
            GLuint t = tex.empty() ? 0 : gl.texture(it.handle, *it.bundle, tex);
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, t && t != kPending ? t : gl.white);
            glUniform1i(loc, unit);
            ++unit;
            continue;
        }
        std::vector<double> v = vec(it, m.name, n);
        if (const Param* scripted = fromScript(n); v.empty() && scripted && scripted->kind != Param::Text)
            v = scripted->values;
        const bool given = !v.empty();
        if (v.empty()) {
            if (n == "diffuse_color")
                v = {m.kd[0], m.kd[1], m.kd[2]};
            else if (n == "ambient_color")
                v = {0.35, 0.35, 0.38};
            else if (n == "light_dir")
                v = {0.3, -0.6, -1.0};
            else if (n == "light_intensity" || n == "opacity")
                v = {1.0};
            else if (n == "roughness")
                v = {0.5};
            else if (n == "specular")
                v = {m.ks};
            else
                v = {0.0, 0.0, 0.0, 0.0};
        }
        if (n == "diffuse_color" && given)
            for (int c = 0; c < 3 && c < static_cast<int>(v.size()); ++c)
                v[c] *= m.kd[c];
        if (n == "opacity")
            v[0] *= std::clamp(number(it, m.name, "alpha", 1.0), 0.0, 1.0);
        float f[4] = {0, 0, 0, 0};
        for (std::size_t k = 0; k < 4 && k < v.size(); ++k)
            f[k] = static_cast<float>(v[k]);
        if (v.size() == 1 && type != GL_FLOAT)
            f[1] = f[2] = f[3] = f[0];
        switch (type) {
        case GL_FLOAT: glUniform1f(loc, f[0]); break;
        case GL_FLOAT_VEC2: glUniform2fv(loc, 1, f); break;
        case GL_FLOAT_VEC3: glUniform3fv(loc, 1, f); break;
        case GL_FLOAT_VEC4: glUniform4fv(loc, 1, f); break;
        case GL_INT:
        case GL_BOOL: glUniform1i(loc, static_cast<int>(f[0])); break;
        default: break;
        }
    }
    glActiveTexture(GL_TEXTURE0);
}

/// The mesh with its blend shapes applied: shape k weighted by the parameter "bs<k+1>" (of the
/// mesh or the item) plus, when the bundle has an expression animation, that frame's weight k.
/// False when no shape has a weight (the stored arrays are drawn as they are).
bool blendShapes(const RenderItem& it, const Mesh& m, double now, std::vector<float>& p, std::vector<float>& n)
{
    if (m.targets.empty())
        return false;
    const std::vector<float>* row = nullptr;
    const auto& ex = it.bundle->expressions;
    if (!ex.empty()) {
        const double t = std::max(0.0, now - (it.startTime ? *it.startTime : 0.0));
        row = &ex[static_cast<std::size_t>(static_cast<long long>(t * 25.0) % static_cast<long long>(ex.size()))];
    }
    bool any = false;
    for (std::size_t k = 0; k < m.targets.size(); ++k) {
        double w = number(it, m.name, "bs" + std::to_string(k + 1), 0.0);
        if (row && k < row->size())
            w += (*row)[k];
        if (w == 0.0 || !std::isfinite(w))
            continue;
        if (!any) {
            p = m.positions;
            n = m.normals;
            any = true;
        }
        const Mesh::Target& t = m.targets[k];
        for (std::size_t i = 0; i < t.index.size(); ++i)
            p[t.index[i]] += static_cast<float>(w) * t.delta[i];
        for (std::size_t i = 0; i < t.normalIndex.size() && !n.empty(); ++i)
            n[t.normalIndex[i]] += static_cast<float>(w) * t.normalDelta[i];
    }
    return any;
}

/// The program a mesh of the item is drawn with (0 when its shaders do not build), built on first
/// use; anim is set to the animation it plays (null when none or the shaders have no skeleton).
GLuint programFor(Context& gl, const RenderItem& it, const Mesh& m, const Animation*& anim)
{
    const Bundle& b = *it.bundle;
    anim = m.animation >= 0 ? &b.animations[static_cast<std::size_t>(m.animation)] : nullptr;
    // The bundle's shader texts are looked at only when the item's program is first built.
    auto src = [&](const char* name) -> const std::string* {
        auto t = b.texts.find(name);
        return t == b.texts.end() || t->second.empty() ? nullptr : &t->second;
    };
    const std::string* vs = src(anim ? "anim_dq_vert.glsl" : "3d_vert.glsl");
    const std::string* fs = src("3d_frag.glsl");
    if (!vs || !fs)
        anim = nullptr;
    const char* key = anim ? "dq" : (!vs || !fs ? "fallback" : "3d");
    auto found = gl.programs.find({it.handle, key});
    if (found != gl.programs.end())
        return found->second;
    std::string log;
    const GLuint prog = vs && fs ? link(kPrelude + *vs, kPrelude + *fs, log)
                                 : link(std::string(kPrelude) + kFallbackVert, std::string(kPrelude) + kFallbackFrag, log);
    if (!prog)
        notice(mx::Reason(mx::reasons::ItemShadersFail).arg(it.handle).arg(log));
    gl.programs[{it.handle, key}] = prog;
    return prog;
}

/// Draws the item's meshes on one face; false when the item's frame ran past deadline (the
/// meshes after that one are not drawn).
bool draw3d(const Frame& fr, const RenderItem& it, const TrackedFace& face,
            std::chrono::steady_clock::time_point deadline)
{
    const Bundle& b = *it.bundle;
    if (fr.gl->measuring) {
        if (!b.meshes.empty())
            fr.gl->touchAll();
        return true;
    }
    for (const Mesh& m : b.meshes) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        const Placement pl = placement(it, m.name);
        if (!pl.visible)
            continue;
        const Animation* anim = nullptr;
        const GLuint prog = programFor(*fr.gl, it, m, anim);
        if (!prog)
            continue;
        glUseProgram(prog);
        // Model: parameters (offset, scale, rotation about the vertical axis); view: mirrored
        // head pose; projection: the camera.
        const double yaw = pl.rotation * M_PI / 180.0 + number(it, m.name, "rot_delta", 0.0) * 100.0;
        const float cy = static_cast<float>(std::cos(yaw)), sy = static_cast<float>(std::sin(yaw));
        const float s = static_cast<float>(pl.scale);
        const float placed[16] = {s * cy, 0, -s * sy, 0, 0, s, 0, 0, s * sy, 0, s * cy, 0,
                                  static_cast<float>(pl.dx), static_cast<float>(pl.dy), static_cast<float>(pl.dz), 1};
        // The drawcall's own node transform first (its vertices are stored in the node's space),
        // then the placement; both column-major.
        float model[16];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                float v = 0;
                for (int k = 0; k < 4; ++k)
                    v += placed[k * 4 + r] * m.transform[c * 4 + k];
                model[c * 4 + r] = v;
            }
        const Pose& p = face.pose;
        float view[16] = {0};
        for (int r = 0; r < 3; ++r) {
            view[0 * 4 + r] = static_cast<float>(-p.R[3 * r]);
            view[1 * 4 + r] = static_cast<float>(p.R[3 * r + 1]);
            view[2 * 4 + r] = static_cast<float>(p.R[3 * r + 2]);
            view[3 * 4 + r] = static_cast<float>(p.t[r]);
        }
        view[15] = 1;
        const Projection& pr = fr.proj;
        const double a = (pr.farZ + pr.nearZ) / (pr.farZ - pr.nearZ), bb = -2.0 * pr.farZ * pr.nearZ / (pr.farZ - pr.nearZ);
        const float proj[16] = {static_cast<float>(2 * pr.f / pr.w), 0, 0, 0, 0, static_cast<float>(2 * pr.f / pr.h), 0, 0,
                                static_cast<float>(2 * pr.cx / pr.w - 1), static_cast<float>(2 * pr.cy / pr.h - 1),
                                static_cast<float>(a), 1, 0, 0, static_cast<float>(bb), 0};
        float normal[9];
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                normal[c * 3 + r] = view[c * 4 + r];
        glUniformMatrix4fv(fr.gl->uniformLocation(prog, "mat_model"), 1, GL_FALSE, model);
        glUniformMatrix4fv(fr.gl->uniformLocation(prog, "mat_view"), 1, GL_FALSE, view);
        glUniformMatrix4fv(fr.gl->uniformLocation(prog, "mat_proj"), 1, GL_FALSE, proj);
        glUniformMatrix3fv(fr.gl->uniformLocation(prog, "mat_normal"), 1, GL_FALSE, normal);
        setUniforms(prog, it, m, *fr.gl);
        if (anim) {
            const int frame = animationFrame(*anim, fr.now - (it.startTime ? *it.startTime : 0.0));
            const int bones = std::min(anim->bones, 60);
            glUniform4fv(fr.gl->uniformLocation(prog, "bones[0]"), 2 * bones,
                         &anim->keys[static_cast<std::size_t>(frame) * anim->bones * 8]);
            glUniform1f(fr.gl->uniformLocation(prog, "bone_count"), static_cast<float>(anim->bones));
        }
        std::vector<GLuint> enabled;
        auto attrib = [&](const char* name, int comps, const float* data) {
            const GLint loc = glGetAttribLocation(prog, name);
            if (loc < 0)
                return;
            if (!data) {
                const float zero[4] = {0, 0, 1, 0};
                glVertexAttrib4fv(static_cast<GLuint>(loc), zero);
                return;
            }
            glEnableVertexAttribArray(static_cast<GLuint>(loc));
            glVertexAttribPointer(static_cast<GLuint>(loc), comps, GL_FLOAT, GL_FALSE, 0, data);
            enabled.push_back(static_cast<GLuint>(loc));
        };
        std::vector<float> shapedP, shapedN;
        const bool shaped = blendShapes(it, m, fr.now, shapedP, shapedN);
        attrib("P", 3, shaped ? shapedP.data() : m.positions.data());
        attrib("N", 3, m.normals.empty() ? nullptr : (shaped ? shapedN.data() : m.normals.data()));
        attrib("st", 2, m.st.data());
        for (const char* sname : {"SKEL0", "SKEL1", "WEIGHT0", "WEIGHT1"}) {
            auto sit = m.streams.find(sname);
            attrib(sname, 4, sit == m.streams.end() ? nullptr : sit->second->data());
        }
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m.indices.size()), GL_UNSIGNED_INT, m.indices.data());
        glDisable(GL_DEPTH_TEST);
        for (GLuint l : enabled)
            glDisableVertexAttribArray(l);
    }
    return true;
}

// Layers from back to front. An AR node is painted on the face's surface, so it lies behind every
// sticker that follows the face (the edit views and the packer order them so too).
enum Layer { LayerFullBackground, LayerBackground, LayerArFace, LayerFace, Layer3d, LayerScreen, LayerCount };

Layer layerOf(const Node2d& n)
{
    if (n.isAr)
        return LayerArFace;
    switch (n.mode) {
    case DisplayMode::FCBackground: return LayerFullBackground;
    case DisplayMode::Background: return LayerBackground;
    case DisplayMode::Foreground:
    case DisplayMode::FullScreen: return LayerScreen;
    default: return LayerFace;
    }
}

/// Passes the turn on after a frame: a group that starts arms its first member, a member that
/// ends arms the next one (the last one ends a round of the group: the group runs again unless
/// its loops are done), and every node that ends arms the nodes it names to trigger next.
void chainNodes(const Bundle& bundle, std::vector<NodeState>& states, const std::vector<char>& wasFinished)
{
    const std::vector<Node2d>& nodes = bundle.nodes;
    const std::size_t count = nodes.size();
    auto valid = [&](int i) { return i >= 0 && static_cast<std::size_t>(i) < count; };
    std::vector<std::size_t> ended;
    for (std::size_t k = 0; k < count; ++k) {
        const Node2d& n = nodes[k];
        NodeState& st = states[k];
        if (n.nodeType == 1 && st.justStarted && !n.childNodes.empty() && valid(n.childNodes[0]))
            states[static_cast<std::size_t>(n.childNodes[0])].armed = true;
        if (!st.finished || wasFinished[k])
            continue;
        ended.push_back(k);
        if (!isMember(n, count) || n.childNodes.empty() || !valid(n.childNodes[0]))
            continue;
        const std::size_t next = static_cast<std::size_t>(n.childNodes[0]);
        if (next != static_cast<std::size_t>(n.root)) {
            states[next].armed = true;
            continue;
        }
        // The last member: one round of the group is over.
        const Node2d& group = nodes[next];
        NodeState& gs = states[next];
        ++gs.rounds;
        const std::string loop = lower(group.loopType);
        const bool done = loop == "loop1stay" || (loop == "loopcnt" && gs.rounds >= std::max(1, group.loopCnt));
        if (done) {
            gs.finished = true;
            ended.push_back(next);
        } else if (!group.childNodes.empty() && valid(group.childNodes[0])) {
            states[static_cast<std::size_t>(group.childNodes[0])].armed = true;
        }
    }
    // Every name is looked up once, however many ended nodes name it; a node is not armed by
    // its own end alone. The two first different nodes that name it are enough to know that.
    std::unordered_map<std::string_view, std::array<int, 2>> named;
    for (std::size_t k : ended)
        for (const std::string& name : nodes[k].triggerNext) {
            auto at = named.try_emplace(name, std::array<int, 2>{static_cast<int>(k), -1}).first;
            if (at->second[0] != static_cast<int>(k) && at->second[1] < 0)
                at->second[1] = static_cast<int>(k);
        }
    for (const auto& n : named) {
        const auto found = bundle.nodesByName.find(n.first);
        if (found == bundle.nodesByName.end())
            continue;
        for (int j : found->second)
            if (n.second[1] >= 0 || n.second[0] != j)
                states[static_cast<std::size_t>(j)].armed = true;
    }
}

/// Advances the triggers of every node once and returns the frame each node shows (-1: none).
std::vector<std::vector<int>> chooseFrames(const std::vector<RenderItem>& items, const std::vector<TrackedFace>& faces,
                                           double now)
{
    const TrackedFace* first = faces.empty() ? nullptr : &faces.front();
    std::vector<std::vector<int>> frames(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const RenderItem& it = items[i];
        it.states->resize(it.bundle->nodes.size());
        frames[i].resize(it.bundle->nodes.size(), -1);
        const std::vector<Node2d>& nodes = it.bundle->nodes;
        std::vector<NodeState>& states = *it.states;
        std::vector<char> wasFinished(nodes.size());
        for (std::size_t k = 0; k < nodes.size(); ++k)
            wasFinished[k] = states[k].finished;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const Node2d& n = nodes[k];
            const bool waits = n.beTriggered || isMember(n, nodes.size());
            frames[i][k] = n.isAr ? 0 : currentFrame(it, n, states[k], first, now, waits);
        }
        chainNodes(*it.bundle, states, wasFinished);
    }
    return frames;
}

void drawItems(const Frame& fr, const std::vector<RenderItem>& items, const std::vector<std::vector<int>>& frames)
{
    for (int layer = 0; layer < LayerCount; ++layer) {
        if (layer == Layer3d) {
            fr.gl->flush();
            if (!fr.faces->empty()) {
                if (!fr.gl->measuring)
                    glClear(GL_DEPTH_BUFFER_BIT);
                for (const RenderItem& it : items) {
                    // The meshes are drawn with the bundle's own shaders: the time they take is
                    // measured (the GL is waited for before and after) against the item's budget.
                    const bool timed = !fr.gl->measuring && it.budget && !it.bundle->meshes.empty();
                    if (timed) {
                        // Building the item's programs (once) is not drawing: it comes first.
                        for (const Mesh& m : it.bundle->meshes) {
                            const Animation* anim = nullptr;
                            programFor(*fr.gl, it, m, anim);
                        }
                        glFinish();
                    }
                    const auto start = std::chrono::steady_clock::now();
                    const auto deadline =
                        timed ? start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double, std::milli>(kDrawStallMs))
                              : std::chrono::steady_clock::time_point::max();
                    bool inTime = true;
                    for (std::size_t f = 0; inTime && f < fr.faces->size(); ++f)
                        if ((*fr.faces)[f].pose.valid && (f >= it.meshFaces.size() || it.meshFaces[f])) {
                            inTime = draw3d(fr, it, (*fr.faces)[f], deadline);
                            // A face's meshes that keep the GL busy past the deadline end the
                            // item's frame before the next face.
                            if (inTime && timed && f + 1 < fr.faces->size()) {
                                glFinish();
                                inTime = std::chrono::steady_clock::now() <= deadline;
                            }
                        }
                    if (timed) {
                        glFinish();
                        const double ms =
                            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                        it.budget->lastMs = ms;
                        it.budget->overruns = ms > kDrawBudgetMs ? it.budget->overruns + 1 : 0;
                    }
                }
            }
            continue;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            const RenderItem& it = items[i];
            for (std::size_t k = 0; k < it.bundle->nodes.size(); ++k) {
                const Node2d& n = it.bundle->nodes[k];
                if (layerOf(n) != layer || frames[i][k] < 0)
                    continue;
                const Placement pl = placement(it, n.name);
                if (!pl.visible)
                    continue;
                if (n.isAr) {
                    for (const TrackedFace& face : *fr.faces)
                        if (face.pose.valid)
                            drawArNode(fr, it, n, pl, face);
                    continue;
                }
                const TexFrame& f = n.frames[static_cast<std::size_t>(frames[i][k])];
                if (layer == LayerFace) {
                    for (const TrackedFace& face : *fr.faces)
                        if (face.pose.valid)
                            drawFaceNode(fr, it, n, f, pl, face);
                } else {
                    if (fr.gl->measuring) {
                        fr.gl->touchAll();
                        continue;
                    }
                    drawScreenNode(fr, it, n, f, pl);
                    if (layer == LayerBackground)
                        for (const TrackedFace& face : *fr.faces)
                            keepPerson(fr, face);
                }
            }
        }
    }
    fr.gl->flush();
}

} // namespace

const HeadMesh& referenceHead()
{
    static const HeadMesh mesh = [] {
        // A closed ellipsoid facing +z with a nose and a flatter back: radii 75, 100, 85,
        // 12 rings and 16 segments, texture projected from the front.
        HeadMesh m;
        const int rings = 12, segments = 16;
        const double rx = 75, ry = 100, rz = 85;
        auto add = [&](double x, double y, double z) {
            m.vertices.insert(m.vertices.end(), {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
            m.uvs.insert(m.uvs.end(), {static_cast<float>(0.5 + x / (2 * rx)), static_cast<float>(0.5 + y / (2 * ry))});
        };
        add(0, ry, 0);
        for (int i = 1; i < rings; ++i) {
            const double theta = M_PI * i / rings;
            for (int j = 0; j < segments; ++j) {
                const double phi = 2 * M_PI * j / segments;
                const double nx = std::sin(theta) * std::sin(phi), ny = std::cos(theta), nz = std::sin(theta) * std::cos(phi);
                const double k = 1.0 + headBumpR(nx, ny, nz);
                add(rx * nx * k, ry * ny * k, rz * nz * k);
            }
        }
        add(0, -ry, 0);
        const int top = 0, bottom = static_cast<int>(m.vertices.size() / 3) - 1;
        auto ring = [&](int i, int j) { return 1 + (i - 1) * segments + (j % segments); };
        for (int j = 0; j < segments; ++j)
            m.triangles.insert(m.triangles.end(), {top, ring(1, j), ring(1, j + 1)});
        for (int i = 1; i < rings - 1; ++i)
            for (int j = 0; j < segments; ++j) {
                const int a = ring(i, j), b = ring(i, j + 1), c = ring(i + 1, j + 1), d = ring(i + 1, j);
                m.triangles.insert(m.triangles.end(), {a, d, c, a, c, b});
            }
        for (int j = 0; j < segments; ++j)
            m.triangles.insert(m.triangles.end(), {ring(rings - 1, j), bottom, ring(rings - 1, j + 1)});
        return m;
    }();
    return mesh;
}

bool faceActionActive(const std::string& action, const Expression& e)
{
    if (action.empty())
        return false;
    struct Rule
    {
        const char* en;
        const char* zh;
        int metric;
        float threshold;
    };
    static const Rule rules[] = {{"MouthOpen", "张嘴", 0, 0.4f}, {"Blink", "眨眼", 1, 0.6f},
                                 {"BrowRaise", "挑眉", 2, 0.5f}, {"Pout", "嘟嘴", 3, 0.5f},
                                 {"Nod", "点头", 4, 0.2f},       {"HeadShake", "摇头", 5, 0.3f}};
    for (const Rule& r : rules)
        if (action == r.en || action == r.zh) {
            const float v[6] = {e.mouthOpen, e.eyeBlink, e.browRaise, e.mouthPucker, std::fabs(e.pitchSpeed),
                                std::fabs(e.yawSpeed)};
            return v[r.metric] > r.threshold;
        }
    return false;
}

bool renderFrame(unsigned char* pixels, int width, int height, const std::vector<RenderItem>& items,
                 const std::vector<TrackedFace>& faces, float focalScale, double now,
                 const std::vector<int>& liveHandles, std::string& error)
{
    bool own = false;
    void* key = glXGetCurrentContext();
    if (!key) {
        if (!offscreen().make()) {
            error = offscreen().why.empty() ? "no OpenGL context" : offscreen().why;
            return false;
        }
        own = true;
        key = offscreen().context;
    }
    Context& gl = contexts()[key];
    // Leave the caller's GL state as it was.
    GLint prevFbo = 0, prevProgram = 0, prevTex = 0, prevActive = 0, prevBuffer = 0, prevViewport[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prevFbo);
    glGetIntegerv(GL_CURRENT_PROGRAM, &prevProgram);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &prevActive);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTex);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prevBuffer);
    glGetIntegerv(GL_VIEWPORT, prevViewport);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    bool ok = gl.init();
    if (ok) {
        gl.purge(liveHandles);
        gl.takeMade();
        gl.uploadLeft = kUploadBytesPerFrame;
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, gl.input);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        ok = gl.target(width, height);
        if (ok) {
            Frame fr{&gl, Projection{}, width, height, &faces, now};
            const Camera cam = cameraFor(width, height, focalScale);
            fr.proj.f = cam.f;
            fr.proj.cx = cam.cx;
            fr.proj.cy = cam.cy;
            fr.proj.w = width;
            fr.proj.h = height;
            const std::vector<std::vector<int>> frames = chooseFrames(items, faces, now);
            // First find the pixels the items touch: only those go to the GL and come back.
            gl.measuring = true;
            gl.touched = false;
            drawItems(fr, items, frames);
            gl.measuring = false;
            const int x0 = std::max(0, static_cast<int>(std::floor(gl.dirty[0])) - 2);
            const int y0 = std::max(0, static_cast<int>(std::floor(gl.dirty[1])) - 2);
            const int x1 = std::min(width, static_cast<int>(std::ceil(gl.dirty[2])) + 2);
            const int y1 = std::min(height, static_cast<int>(std::ceil(gl.dirty[3])) + 2);
            if (gl.touched && x0 < x1 && y0 < y1) {
                const int rw = x1 - x0, rh = y1 - y0;
                // The frame's part goes straight into the target; a copy of the whole frame is
                // kept only where a background item must show the person again over it.
                glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
                glPixelStorei(GL_UNPACK_SKIP_PIXELS, x0);
                glPixelStorei(GL_UNPACK_SKIP_ROWS, y0);
                glBindTexture(GL_TEXTURE_2D, gl.colour);
                glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, rw, rh, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
                glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
                bool background = false;
                for (const RenderItem& it : items)
                    for (const Node2d& n : it.bundle->nodes)
                        background = background || (!n.isAr && n.mode == DisplayMode::Background);
                if (background) {
                    glBindTexture(GL_TEXTURE_2D, gl.input);
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
                }
                glViewport(0, 0, width, height);
                glEnable(GL_SCISSOR_TEST);
                glScissor(x0, y0, rw, rh);
                glDisable(GL_CULL_FACE);
                glDisable(GL_DEPTH_TEST);
                glDisable(GL_STENCIL_TEST);
                glDepthMask(GL_TRUE);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                glClearDepth(1.0);
                glClear(GL_DEPTH_BUFFER_BIT);
                glEnable(GL_BLEND);
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
                drawItems(fr, items, frames);
                glDisable(GL_BLEND);
                glDisable(GL_SCISSOR_TEST);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glPixelStorei(GL_PACK_ROW_LENGTH, width);
                glPixelStorei(GL_PACK_SKIP_PIXELS, x0);
                glPixelStorei(GL_PACK_SKIP_ROWS, y0);
                glReadPixels(x0, y0, rw, rh, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
                glPixelStorei(GL_PACK_SKIP_ROWS, 0);
            }
        } else {
            error = mx::Reason(mx::reasons::NoFrameBuffer).arg(width).arg(height);
        }
    } else {
        error = mx::Reason(mx::reasons::LayerShadersFail);
    }
    glUseProgram(static_cast<GLuint>(prevProgram));
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(prevFbo));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(prevBuffer));
    glPopClientAttrib();
    glPopAttrib();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prevTex));
    glActiveTexture(static_cast<GLenum>(prevActive));
    glViewport(prevViewport[0], prevViewport[1], prevViewport[2], prevViewport[3]);
    (void)own;  // our own context stays current on this thread for the next frame
    return ok;
}

bool releaseCurrentContext()
{
    void* key = glXGetCurrentContext();
    const auto found = key ? contexts().find(key) : contexts().end();
    if (found == contexts().end())
        return false;
    Context& gl = found->second;
    // The thread that makes large textures shares this context: it ends first, and what it made
    // goes with the rest.
    if (gl.maker) {
        gl.maker->stop();
        for (const auto& made : gl.maker->takeMade())
            if (made.second)
                glDeleteTextures(1, &made.second);
        gl.maker.reset();
    }
    for (auto& entry : gl.textures) {
        if (entry.second.name)
            glDeleteTextures(1, &entry.second.name);
        if (entry.second.standIn)
            glDeleteTextures(1, &entry.second.standIn);
    }
    for (auto& entry : gl.programs)
        if (entry.second)
            glDeleteProgram(entry.second);
    if (gl.quadProgram)
        glDeleteProgram(gl.quadProgram);
    for (GLuint t : {gl.colour, gl.input, gl.white})
        if (t)
            glDeleteTextures(1, &t);
    if (gl.fbo)
        glDeleteFramebuffers(1, &gl.fbo);
    if (gl.depth)
        glDeleteRenderbuffers(1, &gl.depth);
    contexts().erase(found);
    return true;
}

void shutdownRenderer()
{
    // The contexts' texture makers share the offscreen context: they go first.
    contexts().clear();
    offscreen().shutdown();
}

} // namespace tavo
