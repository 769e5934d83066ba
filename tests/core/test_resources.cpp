// ResourceManager: the texture cache (once per path, RGBA, one GL texture per view index), file
// times, the computer name and the FBX loader cache.
#include "core/Log.h"
#include "core/ResourceManager.h"

#include "support/TempRoot.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// A stand-in for the import layer's loader: counts its destructions.
class FBXLoader
{
public:
    explicit FBXLoader(int* destroyed) : m_destroyed(destroyed) {}
    ~FBXLoader() { ++*m_destroyed; }

private:
    int* m_destroyed;
};

namespace {

// Writes a w x h 4-channel image whose every pixel is (b, g, r, a) in the buffer's order.
std::string writeBgra(const mxtest::TempRoot& root, const std::string& name, int w, int h,
                      std::vector<unsigned char> bgra)
{
    ImageBuffer img;
    img.create(w, h, 4, nullptr);
    for (std::size_t i = 0; i < img.data.size(); ++i)
        img.data[i] = bgra[i % 4];
    const std::string path = root.file(name);
    EXPECT_TRUE(img.imwrite(path));
    return path;
}

} // namespace

TEST(ResourceTextures, LoadsOncePerPathAsRgba)
{
    mxtest::TempRoot root;
    const std::string path = writeBgra(root, "tex.png", 3, 2, {10, 20, 30, 40});
    ResourceManager rm;
    rm.addTex(path);
    ASSERT_EQ(rm.m_textures.count(path), 1u);
    const TextureRecord& rec = rm.m_textures.at(path);
    EXPECT_EQ(rec.name, path);
    EXPECT_EQ(rec.image.width, 3);
    EXPECT_EQ(rec.image.height, 2);
    EXPECT_EQ(rec.image.channels, 4);
    ASSERT_EQ(rec.image.data.size(), 24u);
    for (std::size_t i = 0; i < 24; i += 4) {
        EXPECT_EQ(rec.image.data[i + 0], 30);  // red
        EXPECT_EQ(rec.image.data[i + 1], 20);
        EXPECT_EQ(rec.image.data[i + 2], 10);  // blue
        EXPECT_EQ(rec.image.data[i + 3], 40);
    }

    // The file changes, the cache does not: a path is loaded once per run.
    writeBgra(root, "tex.png", 5, 5, {1, 2, 3, 4});
    rm.addTex(path);
    EXPECT_EQ(rm.m_textures.size(), 1u);
    EXPECT_EQ(rm.m_textures.at(path).image.width, 3);

    // The same file under another path string ('\' before the file name) is a second entry,
    // loaded afresh (the backslash is read as a folder separator).
    std::string other = path;
    other[other.rfind('/')] = '\\';
    rm.addTex(other);
    ASSERT_EQ(rm.m_textures.size(), 2u);
    EXPECT_EQ(rm.m_textures.at(other).name, other);
    EXPECT_EQ(rm.m_textures.at(other).image.width, 5);
    EXPECT_EQ(rm.m_textures.at(other).image.data[0], 3);
}

TEST(ResourceTextures, MissingFileKeepsAnEmptyRecord)
{
    mxtest::TempRoot root;
    ResourceManager rm;
    const std::string missing = root.file("missing.png");
    rm.addTex(missing);
    ASSERT_EQ(rm.m_textures.count(missing), 1u);
    EXPECT_TRUE(rm.m_textures.at(missing).name.empty());
    EXPECT_TRUE(rm.m_textures.at(missing).image.data.empty());
    EXPECT_EQ(rm.getTexid(missing, 0), 0u);

    // Creating the file later does not help: the failed path is not tried again.
    writeBgra(root, "missing.png", 2, 2, {0, 0, 0, 255});
    rm.addTex(missing);
    EXPECT_TRUE(rm.m_textures.at(missing).image.data.empty());

    // Views ask at every frame: a path never added is said once.
    {
        TraceCapture capture;
        for (int frame = 0; frame < 100; ++frame)
            EXPECT_EQ(rm.getTexid(root.file("never-added.png"), frame % 4), 0u);
        const std::string said = capture.text();
        EXPECT_NE(said.find("never-added.png"), std::string::npos) << said;
        EXPECT_EQ(said.find("never-added.png"), said.rfind("never-added.png")) << said;
    }
    EXPECT_EQ(rm.m_textures.size(), 1u);  // the lookup adds nothing
    EXPECT_EQ(rm.getTexid(missing, 7), 0u);
    EXPECT_EQ(rm.getTexid(missing, -1), 0u);
}

TEST(ResourceTextures, ChannelConversions)
{
    struct Row
    {
        int channels;
        std::vector<unsigned char> in;   // one pixel
        std::vector<unsigned char> out;  // RGBA
    };
    const std::vector<Row> rows = {
        {4, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {3, {1, 2, 3}, {3, 2, 1, 255}},
        {1, {9}, {9, 9, 9, 9}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.channels);
        ImageBuffer src;
        src.create(1, 1, r.channels, r.in.data());
        ImageBuffer rgba;
        ASSERT_TRUE(ResourceManager::toRgba(src, rgba));
        EXPECT_EQ(rgba.channels, 4);
        EXPECT_EQ(rgba.data, r.out);
    }
    ImageBuffer two;
    two.create(1, 1, 2, nullptr);
    ImageBuffer out;
    EXPECT_FALSE(ResourceManager::toRgba(two, out));
    EXPECT_FALSE(ResourceManager::toRgba(ImageBuffer(), out));
}

TEST(ResourceTextures, UploadsOneTexturePerViewIndex)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "no X display";
    mxtest::TempRoot root;
    const std::string a = writeBgra(root, "a.png", 4, 2, {10, 20, 30, 255});
    const std::string b = writeBgra(root, "b.png", 1, 1, {50, 60, 70, 80});
    ResourceManager rm;
    rm.addTex(a);
    rm.addTex(b);
    rm.addTex(root.file("missing.png"));

    // Without a current context nothing is uploaded.
    rm.uploadTextures(0);
    EXPECT_EQ(rm.getTexid(a, 0), 0u);

    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));

    rm.uploadTextures(1);
    rm.uploadTextures(2);
    for (const auto& entry : rm.m_textures) {
        SCOPED_TRACE(entry.first);
        EXPECT_EQ(entry.second.contextIndex, 2);
        EXPECT_NE(entry.second.texIds[1], 0u);
        EXPECT_NE(entry.second.texIds[2], 0u);
        EXPECT_NE(entry.second.texIds[1], entry.second.texIds[2]);
        EXPECT_EQ(entry.second.texIds[0], 0u);
        EXPECT_EQ(entry.second.texIds[3], 0u);
        EXPECT_TRUE(glIsTexture(entry.second.texIds[1]));
    }
    // The failed load still has a (0 x 0) texture once uploaded.
    EXPECT_NE(rm.getTexid(root.file("missing.png"), 1), 0u);

    // The texture holds the pixels as RGBA.
    const GLuint id = rm.getTexid(a, 2);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(4 * 2 * 4), 0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(pixels[0], 30);
    EXPECT_EQ(pixels[1], 20);
    EXPECT_EQ(pixels[2], 10);
    EXPECT_EQ(pixels[3], 255);

    // Uploading again into one index keeps a texture that holds its picture already.
    const GLuint oldOne = rm.getTexid(b, 1);
    const GLuint two = rm.getTexid(b, 2);
    const std::uint64_t picture = rm.texturePicture(b);
    rm.uploadTextures(1);
    EXPECT_EQ(rm.getTexid(b, 1), oldOne);
    EXPECT_EQ(rm.m_textures.at(b).contextIndex, 1);
    // The picture's file changed and was read again: the next upload into one index replaces
    // that texture with the new pixels and leaves the other; so does one after the context's
    // textures were forgotten.
    writeBgra(root, "b.png", 1, 1, {90, 100, 110, 255});
    rm.reloadTex(b);
    EXPECT_NE(rm.texturePicture(b), picture);
    rm.uploadTextures(1);
    EXPECT_NE(rm.getTexid(b, 1), 0u);
    EXPECT_EQ(rm.getTexid(b, 2), two);
    EXPECT_TRUE(glIsTexture(rm.getTexid(b, 1)));
    if (rm.getTexid(b, 1) != oldOne) {
        EXPECT_FALSE(glIsTexture(oldOne));
    }
    auto firstPixel = [](GLuint texture) {
        std::vector<unsigned char> rgba(4, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return rgba;
    };
    EXPECT_EQ(firstPixel(rm.getTexid(b, 1)), (std::vector<unsigned char>{110, 100, 90, 255}));
    EXPECT_EQ(firstPixel(rm.getTexid(b, 2)), (std::vector<unsigned char>{70, 60, 50, 80}));
    // A context made anew may hold a texture of its own under a name the gone one gave to the
    // cache (here: the old name freed and taken again): the new upload leaves it as it is.
    const GLuint reused = rm.getTexid(b, 2);
    glDeleteTextures(1, &reused);
    glBindTexture(GL_TEXTURE_2D, reused);
    const unsigned char own[4] = {1, 2, 3, 4};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, own);
    glBindTexture(GL_TEXTURE_2D, 0);
    rm.forgetUploads(2);
    rm.uploadTextures(2);
    EXPECT_EQ(firstPixel(rm.getTexid(b, 2)), (std::vector<unsigned char>{110, 100, 90, 255}));
    EXPECT_EQ(rm.m_textures.at(b).contextIndex, 2);
    ASSERT_TRUE(glIsTexture(reused));
    EXPECT_EQ(firstPixel(reused), (std::vector<unsigned char>{1, 2, 3, 4}));
    glDeleteTextures(1, &reused);

    // An index outside the four slots is refused.
    rm.uploadTextures(4);
    EXPECT_EQ(rm.m_textures.at(b).contextIndex, 2);
    context.doneCurrent();
}

TEST(ResourceFiles, RecordsLastWriteTimes)
{
    mxtest::TempRoot root;
    ResourceManager rm;
    const std::string path = root.write("res/head.obj", "v 0 0 0\n");
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(50);
    fs::last_write_time(path, when);
    rm.recordFileTime(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_EQ(rm.m_fileTimes.count(path), 1u);
    EXPECT_EQ(rm.m_fileTimes.at(path), static_cast<std::int64_t>(st.st_mtime));

    // A later change replaces the entry.
    fs::last_write_time(path, when + std::chrono::hours(10));
    rm.recordFileTime(path);
    EXPECT_EQ(rm.m_fileTimes.at(path), static_cast<std::int64_t>(st.st_mtime) + 36000);

    // A missing path changes nothing.
    rm.recordFileTime(root.file("res/none.obj"));
    EXPECT_EQ(rm.m_fileTimes.size(), 1u);

    // A path written with '\' is timed under its own string.
    std::string back = path;
    std::replace(back.begin(), back.end(), '/', '\\');
    back[0] = '/';  // keep it absolute
    rm.recordFileTime(back);
    EXPECT_EQ(rm.m_fileTimes.count(back), 1u);
}

TEST(ResourceHost, ComputerNameAndSingleton)
{
    ResourceManager rm;
    std::vector<char> name(256, '\0');
    ASSERT_EQ(gethostname(name.data(), name.size() - 1), 0);
    EXPECT_EQ(rm.m_computerName, std::string(name.data()));
    EXPECT_FALSE(rm.m_sameHost);
    EXPECT_FALSE(rm.m_highRes);
    EXPECT_TRUE(rm.m_resFolder.empty());

    rm.m_sameHost = true;
    rm.readComputerName();
    EXPECT_FALSE(rm.m_sameHost);

    // One instance for every caller, also when first asked from several threads at once.
    std::vector<std::shared_ptr<ResourceManager>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = ResourceManager::getInstance(); });
    for (std::thread& t : threads)
        t.join();
    for (const auto& p : seen)
        EXPECT_EQ(p.get(), ResourceManager::getInstance().get());
    EXPECT_NE(ResourceManager::getInstance(), nullptr);
}

TEST(ResourceLoaders, PutGetRemoveAndRelease)
{
    int destroyed = 0;
    {
        ResourceManager rm;
        EXPECT_EQ(rm.getLoader("head"), nullptr);

        rm.putLoader("head", std::make_shared<FBXLoader>(&destroyed));
        rm.putLoader("body", std::make_shared<FBXLoader>(&destroyed));
        EXPECT_NE(rm.getLoader("head"), nullptr);
        EXPECT_EQ(rm.getLoader("Head"), nullptr);  // keys are case-sensitive
        EXPECT_EQ(rm.loaderNames(), (std::vector<std::string>{"body", "head"}));

        // Replacing an entry releases the old loader.
        rm.putLoader("head", std::make_shared<FBXLoader>(&destroyed));
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(rm.loaderCount(), 2u);

        EXPECT_TRUE(rm.removeLoader("body"));
        EXPECT_FALSE(rm.removeLoader("body"));
        EXPECT_EQ(destroyed, 2);

        // A loader still held by a worker survives clearing until the worker lets it go.
        std::shared_ptr<FBXLoader> held = rm.getLoader("head");
        rm.clearLoaders();
        EXPECT_EQ(rm.loaderCount(), 0u);
        EXPECT_EQ(destroyed, 2);
        held.reset();
        EXPECT_EQ(destroyed, 3);

        rm.putLoader("anim", std::make_shared<FBXLoader>(&destroyed));
        rm.putLoader("anim", nullptr);  // a null loader removes the entry
        EXPECT_EQ(destroyed, 4);
        EXPECT_EQ(rm.loaderCount(), 0u);

        rm.putLoader("last", std::make_shared<FBXLoader>(&destroyed));
    }
    // The cache's destruction releases what it still holds.
    EXPECT_EQ(destroyed, 5);
}

TEST(ResourceLoaders, KeyIsTheBaseName)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/home/u/Projects/p/res/head.fbx", "head"},
        {"C:\\art\\Hero.FBX", "Hero"},
        {"models/man.walk.fbx", "man.walk"},
        {"noext", "noext"},
        {"dir/.hidden", ".hidden"},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ResourceManager::loaderKey(r.first), r.second) << r.first;
}

TEST(ResourceLoaders, FilesOfOneBaseNameGetNamesOfTheirOwn)
{
    ResourceManager rm;
    int destroyed = 0;
    // Each row: the file to name, then (when given) the loader stored under that name for it.
    struct Row { std::string path; std::string name; bool store; };
    const Row rows[] = {
        {"/art/a/head.fbx", "head", true},
        {"/art/a/head.fbx", "head", false},           // the same file keeps its name
        {"/art/a/../a/head.fbx", "head", false},      // however it is written
        {"/art/b/head.fbx", "head_2", true},          // another file of that base name
        {"/art/c/head.FBX", "head_3", true},
        {"/art/b/head.fbx", "head_2", false},
        {"/art/d/body.fbx", "body", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(rm.loaderNameFor(r.path), r.name) << r.path;
        if (r.store)
            rm.putLoader(r.name, std::make_shared<FBXLoader>(&destroyed), r.path);
    }
    // A loader of unknown origin answers to its name as before.
    rm.putLoader("legacy", std::make_shared<FBXLoader>(&destroyed));
    EXPECT_EQ(rm.loaderNameFor("/anywhere/legacy.fbx"), "legacy");
    // Once a name is free again, the next file takes it.
    EXPECT_TRUE(rm.removeLoader("head"));
    EXPECT_EQ(rm.loaderNameFor("/art/e/head.fbx"), "head");
    rm.clearLoaders();
    EXPECT_EQ(rm.loaderNameFor("/art/b/head.fbx"), "head");
}
