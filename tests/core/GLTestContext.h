#pragma once

// A current legacy (compatibility-profile) GL context with an offscreen RGBA8 framebuffer, for
// tests that draw and read pixels back. Needs an X display (the tests run under xvfb-run).
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <memory>

#include "support/TempRoot.h"

namespace mxtest {

class GLTestContext
{
public:
    /// Creates the context and the framebuffer and makes them current; check ok().
    GLTestContext(int width, int height)
    {
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGL);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setVersion(2, 1);
        format.setDepthBufferSize(24);
        format.setSamples(0);
        m_surface.setFormat(format);
        m_surface.create();
        m_context.setFormat(format);
        if (!m_surface.isValid() || !m_context.create() || !m_context.makeCurrent(&m_surface))
            return;
        QOpenGLFramebufferObjectFormat fboFormat;
        fboFormat.setAttachment(QOpenGLFramebufferObject::Depth);
        fboFormat.setInternalTextureFormat(0x8058); // GL_RGBA8
        m_fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, fboFormat);
        m_ok = m_fbo->isValid() && m_fbo->bind();
        pinDriverModules();
    }

    ~GLTestContext()
    {
        if (m_context.isValid()) {
            m_context.makeCurrent(&m_surface);
            m_fbo.reset();
            m_context.doneCurrent();
        }
    }

    GLTestContext(const GLTestContext &) = delete;
    GLTestContext &operator=(const GLTestContext &) = delete;

    bool ok() const { return m_ok; }

    /// Makes the context and its framebuffer current again.
    bool makeCurrent()
    {
        return m_ok && m_context.makeCurrent(&m_surface) && m_fbo->bind();
    }

private:
    // The GL loader unloads the DRI driver at exit, before the leak check runs; the driver's
    // own exit-time allocations would then show up from an "unknown module" that no
    // suppression can name. Marking the loaded driver modules as never-unloaded keeps them
    // attributable.
    static void pinDriverModules()
    {
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *) {
                const char *name = info->dlpi_name;
                if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")
                             || std::strstr(name, "libLLVM"))) {
                    // NOLOAD: only takes a reference on what is already loaded.
                    void *handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                    (void)handle; // kept on purpose: the module stays for the process
                }
                return 0;
            },
            nullptr);
    }

    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    bool m_ok = false;
};

/// A 64 x 64 context that lives until the tests have run, made current on every call. It is
/// closed before the display connection goes (a context left on a closed display can hang the
/// software GL's threads at exit); the driver's modules stay loaded (pinDriverModules), so their
/// own exit-time allocations stay attributable (and suppressed) in leak reports.
inline GLTestContext &sharedGLTestContext()
{
    static GLTestContext *context = [] {
        auto *made = new GLTestContext(64, 64);
        beforeDisplayCloses([made] { delete made; });
        return made;
    }();
    context->makeCurrent();
    return *context;
}

} // namespace mxtest
