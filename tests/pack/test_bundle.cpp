#include "PackFixture.h"
#include "core/gui/StatusBarController.h"
#include "support/StoredZip.h"

#include "pack/PackSteps.h"
#include "platform/os/ProcessRunner.h"
#include "platform/os/Reason.h"
#include "platform/tavo/Bundle.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

TEST_F(PackFixture, ZipAndBundlesWithRealArchiver)
{
    if (PackController::findArchiver().empty())
        GTEST_SKIP() << "no 7-Zip installed";
    root.write("Projects/demo/out/a.txt", "from out");
    root.write("Projects/demo/out/sub/b.txt", "b");
    root.write("Projects/demo/fcopy/a.txt", "from fcopy");
    root.write("Projects/demo/fcopy/c d.txt", "c");
    root.write("Projects/demo/fcopy/sub/e.txt", "e");  // merged into the existing out/sub

    // Zip stage only.
    ASSERT_TRUE(PackController::pack(PackType_Step2, true, "demo"));
    const std::string zipPath = root.file("Projects/demo/zip/demo.zip");
    const std::string zip = mxtest::TempRoot::read(zipPath);
    ASSERT_FALSE(zip.empty());
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/demo/build/iOS/demo_debug.bundle")), zip);
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/demo/build/Android/demo_debug.mp3")), zip);

    const std::string archiver = PackController::findArchiver();
    const mxos::ProcessResult list = mxos::ProcessRunner::run(archiver, {"l", "-slt", zipPath});
    ASSERT_EQ(list.exitCode, 0);
    for (const char *entry : {"Path = a.txt", "Path = sub/b.txt", "Path = c d.txt", "Path = sub/e.txt"})
        EXPECT_NE(list.stdOut.find(entry), std::string::npos) << entry << "\n" << list.stdOut;
    const mxos::ProcessResult a = mxos::ProcessRunner::run(archiver, {"e", "-so", zipPath, "a.txt"});
    EXPECT_EQ(a.stdOut, "from fcopy");

    // A second pack replaces the Android copy; a file deleted from out/ stays in the zip.
    fs::remove(root.file("Projects/demo/out/sub/b.txt"));
    ASSERT_TRUE(PackController::pack(PackType_Step2, true, "demo"));
    const std::string zip2 = mxtest::TempRoot::read(zipPath);
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/demo/build/Android/demo_debug.mp3")), zip2);
    const mxos::ProcessResult list2 = mxos::ProcessRunner::run(archiver, {"l", "-slt", zipPath});
    EXPECT_NE(list2.stdOut.find("Path = sub/b.txt"), std::string::npos);
}

/// The zip's entries as the archiver lists them: each path's method.
std::map<std::string, std::string> zipMethods(const std::string &archiver, const std::string &zipPath)
{
    const mxos::ProcessResult list = mxos::ProcessRunner::run(archiver, {"l", "-slt", "-tzip", zipPath});
    EXPECT_EQ(list.exitCode, 0) << list.stdOut;
    std::map<std::string, std::string> methods;
    std::string path, line;
    std::istringstream lines(list.stdOut);
    while (std::getline(lines, line)) {
        if (line.rfind("Path = ", 0) == 0)
            path = line.substr(7);
        else if (line.rfind("Method = ", 0) == 0)
            methods[path] = line.substr(9);
    }
    return methods;
}

// Pictures are compressed already: the zip stores them as they are and deflates the rest, at any
// depth of out/; every entry reads back whole. The pictures' bytes here would deflate well (the
// archiver stores what does not shrink anyway), so only their names decide. A few small pictures
// (a 3D template's) go with the rest.
TEST_F(PackFixture, ZipStoresPicturesAndDeflatesTheRest)
{
    if (PackController::findArchiver().empty())
        GTEST_SKIP() << "no 7-Zip installed";
    std::string noise, text;
    unsigned state = 11;
    for (int i = 0; i < 64 * 1024; ++i) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>(state >> 24);
    }
    while (text.size() < 64 * 1024)
        text += "{\"bigtexidx\":0,\"lbrtwh\":[8,8,120,120,112,112]},";
    const std::map<std::string, std::pair<std::string, std::string>> entries = {
        {"2d_bigtex_0.webp", {text + "webp", "Store"}}, {"sub/icon.png", {text + "png", "Store"}},
        {"photo.jpg", {text + "jpg", "Store"}}, {"noise.bin", {noise, "Store"}}, {"notes.json", {text, "Deflate"}},
        {"sub/main.js", {text + "js", "Deflate"}}, {"3d_bigtex_0.ktx", {text + "ktx", "Deflate"}}};
    for (const auto &entry : entries)
        root.write("Projects/demo/out/" + entry.first, entry.second.first);
    ASSERT_TRUE(PackController::pack(PackType_Step2, true, "demo"));

    const std::string archiver = PackController::findArchiver();
    const std::string zipPath = root.file("Projects/demo/build/iOS/demo_debug.bundle");
    std::map<std::string, std::string> methods = zipMethods(archiver, zipPath);
    for (const auto &entry : entries) {
        EXPECT_EQ(methods[entry.first], entry.second.second) << entry.first;
        const mxos::ProcessResult back = mxos::ProcessRunner::run(archiver, {"e", "-so", "-tzip", zipPath, entry.first});
        EXPECT_TRUE(back.stdOut == entry.second.first) << entry.first;
    }

    for (const auto &entry : entries)
        fs::remove(root.file("Projects/demo/out/" + entry.first));
    const std::map<std::string, std::string> small = {{"white.png", text.substr(0, 2000) + "png"},
                                                      {"3d_script.js", text.substr(0, 3000) + "js"}};
    for (const auto &entry : small)
        root.write("Projects/demo/out/" + entry.first, entry.second);
    ASSERT_TRUE(PackController::pack(PackType_Step2, true, "demo"));
    methods = zipMethods(archiver, zipPath);
    for (const auto &entry : small) {
        EXPECT_EQ(methods[entry.first], "Deflate") << entry.first;
        const mxos::ProcessResult back = mxos::ProcessRunner::run(archiver, {"e", "-so", "-tzip", zipPath, entry.first});
        EXPECT_TRUE(back.stdOut == entry.second) << entry.first;
    }
}

TEST_F(PackFixture, ZipFailuresAreReported)
{
    root.write("Projects/demo/out/a.txt", "x");
    root.write("Projects/demo/build/iOS/demo_debug.bundle", "stale");
    PackContext context = packContext();
    {
        // No archiver anywhere: false, and the stale bundle is not left behind.
        PathOverride path(root.file("empty-path"));
        EXPECT_FALSE(mxpack::packBundle(context).ok);
        EXPECT_FALSE(fs::exists(root.file("Projects/demo/build/iOS/demo_debug.bundle")));
    }

    // An archiver that fails (exit code 2) even though it leaves a zip.
    root.write("data/tools/7z", "#!/bin/sh\nmkdir -p Projects/demo/zip\n"
                                "echo broken > Projects/demo/zip/demo.zip\nexit 2\n");
    fs::permissions(root.file("data/tools/7z"), fs::perms::owner_all);
    EXPECT_FALSE(mxpack::packBundle(context).ok);
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/build/iOS/demo_debug.bundle")));

    // A warning (exit code 1: a file it could not read is missing from the zip) fails with the
    // file named, as the archiver names it.
    root.write("data/tools/7z", "#!/bin/sh\nmkdir -p Projects/demo/zip\n"
                                "echo zip > Projects/demo/zip/demo.zip\n"
                                "printf 'WARNING: errno=2 : No such file or directory\\n/p/out/gone.webp\\n' >&2\nexit 1\n");
    const PackResult warned = mxpack::packBundle(context);
    EXPECT_FALSE(warned.ok);
    EXPECT_TRUE(warned.error.contains(QStringLiteral("/p/out/gone.webp: errno=2 : No such file or directory")))
        << warned.error.toStdString();

    // An archiver that says it succeeded but leaves what the preview cannot read: refused with
    // the preview's reason, and neither that zip nor an earlier bundle (iOS or Android) is left.
    for (const char *earlier : {"zip/demo.zip", "build/iOS/demo_debug.bundle", "build/Android/demo_debug.mp3"})
        root.write(std::string("Projects/demo/") + earlier, "an earlier pack's");
    root.write("data/tools/7z", "#!/bin/sh\nmkdir -p Projects/demo/zip\n"
                                "echo zip > Projects/demo/zip/demo.zip\nexit 0\n");
    const PackResult junk = mxpack::packBundle(context);
    EXPECT_FALSE(junk.ok);
    EXPECT_TRUE(junk.error.contains(QStringLiteral("not a readable zip archive"))) << junk.error.toStdString();
    for (const char *earlier : {"zip/demo.zip", "build/iOS/demo_debug.bundle", "build/Android/demo_debug.mp3"})
        EXPECT_FALSE(fs::exists(root.file(std::string("Projects/demo/") + earlier))) << earlier;

    // A bundle folder that cannot be made fails.
    root.write("good.zip", mxtest::storedZip({{"a.txt", "x"}}));
    root.write("data/tools/7z", "#!/bin/sh\nmkdir -p Projects/demo/zip\n"
                                "cp good.zip Projects/demo/zip/demo.zip\nexit 0\n");
    EXPECT_TRUE(mxpack::packBundle(context).ok);
    fs::remove_all(root.file("Projects/demo/build"));
    root.write("Projects/demo/build", "a file where the folder belongs");
    EXPECT_FALSE(mxpack::packBundle(context).ok);

    // No pack name, or one that is no file name: nothing is done.
    context.packName.clear();
    EXPECT_FALSE(mxpack::packBundle(context).ok);
    EXPECT_FALSE(PackController::pack(PackType_Step2, true, "../evil"));
}

TEST_F(PackFixture, PipelineBuildStageAndModes)
{
    const std::string tex = writePng("art/s_00000.png", 4, 4);
    add2d("s", tex, 1.0f);
    root.write("Projects/demo/zip/demo.zip", "old");
    root.write("Projects/demo/out/stale.txt", "old");

    // Step 1: clean, 2D pack, hand config; the missing top script only logs.
    ASSERT_TRUE(PackController::pack(PackType_Step1, true, ""));
    EXPECT_EQ(g_packProjectName, "demo");
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/zip/demo.zip")));
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/out/stale.txt")));
    EXPECT_TRUE(fs::is_directory(root.file("Projects/demo/out")));
    EXPECT_FALSE(out("2d_desc.json").empty());
    EXPECT_NE(out("config.json").find("\"num_classes\": 2,\n"), std::string::npos);

    // An unknown mode runs neither stage.
    EXPECT_TRUE(PackController::pack(5, true, ""));
    EXPECT_FALSE(out("2d_desc.json").empty());

    // A 3D sub-mesh brings in the 3D packer; one without a mesh is skipped and the pack goes on.
    auto *sub = new Item_3d();
    sub->setType(ItemType_3d);
    sub->setNodeType(Item3dNodeType_subMesh);
    holder->m_lst_items.push_back(sub);
    EXPECT_TRUE(PackController::pack(PackType_Step1, false, ""));

    // A Sarvik project without its avatar file fails after the wait, with a warning.
    holder->m_lst_items.pop_back();
    delete sub;
    auto *sarvik = new Item_sarvik();
    sarvik->setType(ItemType_sarvik);
    holder->m_lst_items.push_back(sarvik);
    // The shipped Sarvik template, with a folder of the user's own added inside it.
    fs::create_directories(root.file("data/tools"));
    fs::copy(std::string(MX_RUNTIME_DIR) + "/data/tools/Sarvik_template", root.file("data/tools/Sarvik_template"),
             fs::copy_options::recursive);
    root.write("data/tools/Sarvik_template/sub/t.js", "t");
    QStringList warned;
    PackController::setWarningHandler([&warned](const QString &, const QString &text) {
        warned << text;
    });
    PackContext sarvikContext = packContext();
    EXPECT_FALSE(mxpack::runPack(sarvikContext, PackType_Step1, false).ok);
    ASSERT_EQ(warned.size(), 1);
    EXPECT_TRUE(warned.front().startsWith("Sarvik file not found, Please add jpg file first!"));
    EXPECT_EQ(out("t.js"), "t");
    EXPECT_EQ(out("sarvik_script.js"),
              mxtest::TempRoot::read(std::string(MX_RUNTIME_DIR) + "/data/tools/Sarvik_template/sarvik_script.js"));
    root.write("Projects/demo/fcopy/sarvik_avatar.bin", "s");
    EXPECT_TRUE(mxpack::runPack(sarvikContext, PackType_Step1, false).ok);
    recordWarnings();
}

/// Holds the Sarvik step's waits at the test's own gate for the scope of the object.
struct SarvikGate
{
    explicit SarvikGate(PackController::SarvikPause pause) { PackController::setSarvikPause(std::move(pause)); }
    ~SarvikGate() { PackController::setSarvikPause(nullptr); }
};

// The Sarvik step looks for the avatar file as the copy into out/ reads it (a link out of the
// project is no file there), and says in the status bar how many seconds it still waits while the
// progress moves. Each wait is held at the test's gate, which never sleeps.
TEST_F(PackFixture, TheSarvikWaitLooksForTheFileTheCopyTakesAndTellsTheSecondsLeft)
{
    auto *sarvik = new Item_sarvik();
    sarvik->setType(ItemType_sarvik);
    holder->m_lst_items.push_back(sarvik);
    root.write("data/tools/Sarvik_template/t.js", "t");
    recordWarnings();
    const std::string avatar = "Projects/demo/fcopy/sarvik_avatar.bin";
    root.write("Projects/demo/art/avatar.bin", "inside");
    root.write("elsewhere/avatar.bin", "outside");
    struct Row
    {
        const char *what;
        std::function<void(mxtest::TempRoot &)> plant;
        int arrivesAfter;  ///< the wait after which the file is there (-1: never)
        bool ok;
        bool link;  ///< the warning says a link is there
        std::size_t waits;
    };
    const std::vector<Row> rows = {
        {"a file there from the start", [](mxtest::TempRoot &r) { r.write("Projects/demo/fcopy/sarvik_avatar.bin", "a"); },
         -1, true, false, 0},
        {"a file that comes during the wait", [](mxtest::TempRoot &) {}, 2, true, false, 2},
        {"a link to a file of the project",
         [](mxtest::TempRoot &r) { fs::create_symlink("../art/avatar.bin", r.file("Projects/demo/fcopy/sarvik_avatar.bin")); },
         -1, true, false, 0},
        {"a link out of the project",
         [](mxtest::TempRoot &r) { fs::create_symlink(r.file("elsewhere/avatar.bin"), r.file("Projects/demo/fcopy/sarvik_avatar.bin")); },
         -1, false, true, 11},
        {"a dangling link",
         [](mxtest::TempRoot &r) { fs::create_symlink("gone.bin", r.file("Projects/demo/fcopy/sarvik_avatar.bin")); },
         -1, false, true, 11},
        {"fcopy a link to a folder out of the project",
         [](mxtest::TempRoot &r) {
             fs::remove_all(r.file("Projects/demo/fcopy"));
             fs::create_symlink(r.file("elsewhere"), r.file("Projects/demo/fcopy"));
             fs::copy_file(r.file("elsewhere/avatar.bin"), r.file("elsewhere/sarvik_avatar.bin"),
                           fs::copy_options::overwrite_existing);
         },
         -1, false, false, 11},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(root.file("Projects/demo/fcopy"));  // (a link goes itself)
        fs::create_directories(root.file("Projects/demo/fcopy"));
        row.plant(root);
        shownWarnings.clear();
        std::vector<std::pair<QString, int>> seen;  // the status line and the progress at each wait
        SarvikGate gate([&](int look, int intervalMs) {
            EXPECT_EQ(intervalMs, 1000);
            auto status = StatusBarController::instance();
            seen.emplace_back(status->message(), status->shownProgress());
            if (look + 1 == row.arrivesAfter)
                root.write(avatar, "came");
        });
        PackContext context = PackContext::fromHolder("demo");
        StatusBarController::instance()->setProgress(5);

        const PackResult result = mxpack::copySarvikTemplate(context);

        EXPECT_EQ(result.ok, row.ok) << result.error.toStdString();
        ASSERT_EQ(seen.size(), row.waits);
        for (std::size_t k = 0; k < seen.size(); ++k) {
            EXPECT_TRUE(seen[k].first.contains(root.file(avatar).c_str())) << seen[k].first.toStdString();
            EXPECT_TRUE(seen[k].first.contains(QStringLiteral("%1 s left").arg(11 - int(k)))) << seen[k].first.toStdString();
            if (k > 0)
                EXPECT_GT(seen[k].second, seen[k - 1].second) << "the progress moves";
        }
        if (row.ok) {
            EXPECT_TRUE(shownWarnings.empty());
            continue;
        }
        ASSERT_EQ(shownWarnings.size(), 1u);
        const std::string &warning = shownWarnings.front();
        EXPECT_EQ(warning.rfind("Warning|Sarvik file not found, Please add jpg file first!", 0), 0u) << warning;
        EXPECT_EQ(warning.find("a link") != std::string::npos, row.link) << warning;
        EXPECT_TRUE(result.shown);
    }
    // What the wait took for the file is what the copy into out/ takes.
    fs::remove_all(root.file("Projects/demo/fcopy"));
    fs::create_directories(root.file("Projects/demo/fcopy"));
    fs::create_symlink("../art/avatar.bin", root.file(avatar));
    EXPECT_TRUE(mxpack::forceCopy(packContext()));
    EXPECT_EQ(out("sarvik_avatar.bin"), "inside");
}

TEST_F(PackFixture, AutoPackBuildsAndZips)
{
    if (PackController::findArchiver().empty())
        GTEST_SKIP() << "no 7-Zip installed";
    add2d("s", writePng("art/s_00000.png", 4, 4), 1.0f);
    ASSERT_TRUE(PackController::pack(PackType_Auto, true, "demo"));
    const std::string zipPath = root.file("Projects/demo/zip/demo.zip");
    const mxos::ProcessResult list =
        mxos::ProcessRunner::run(PackController::findArchiver(), {"l", "-slt", zipPath});
    ASSERT_EQ(list.exitCode, 0);
    for (const char *entry : {"Path = 2d_desc.json", "Path = 2d_bigtex_0.webp",
                              "Path = 2d_bigtex_desc.json", "Path = config.json"})
        EXPECT_NE(list.stdOut.find(entry), std::string::npos) << entry;
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/demo/build/iOS/demo_debug.bundle")),
              mxtest::TempRoot::read(zipPath));
}

TEST_F(PackFixture, DispatchFollowsTheProjectsItemsTypeAndTemplate)
{
    // Wrap-AR comes from the last AR item in list order.
    Item_ar *first = addAr("first", holder->m_defaultArTexPath, 1.0f);
    Item_ar *last = addAr("last", holder->m_defaultArTexPath, 0.0f);
    first->setWrapAR(true);
    last->setWrapAR(false);
    PackContext context = packContext();
    ASSERT_TRUE(mxpack::runPack(context, PackType_Step1, true).ok);
    EXPECT_FALSE(context.wrapAr);
    last->setWrapAR(true);
    first->setWrapAR(false);
    ASSERT_TRUE(mxpack::runPack(context, PackType_Step1, true).ok);
    EXPECT_TRUE(context.wrapAr);
    EXPECT_TRUE(fs::exists(root.file("Projects/demo/out/config.json"))) << "2D/AR projects get the hand configuration";
    for (Item *item : holder->m_lst_items)
        delete item;
    holder->m_lst_items.clear();

    // An animation template packs the animations without any 3D row, and no top script or hand
    // configuration.
    holder->m_template = "animation_basic";
    auto *anim = new Item_anim();
    anim->setType(ItemType_anim);
    anim->setName("wave");
    holder->m_lst_items.push_back(anim);
    ASSERT_TRUE(PackController::pack(PackType_Step1, true, ""));
    EXPECT_EQ(out("animConf.json"), "{\"animName\":\"wave\"}\n");
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/out/config.json")));
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/out/script.js")));
    holder->m_template = "default";
    holder->m_lst_items.clear();
    delete anim;

    // Avix face beauty without any 3D row: globals only; Avix camera: the camera track.
    holder->m_projectType = ProjectType_Avix;
    holder->m_bundleType = BundleType_facebeauty;
    ASSERT_TRUE(PackController::pack(PackType_Step1, true, ""));
    EXPECT_EQ(out("globals.json"), "{\n}");
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/out/anim.json")));
    holder->m_bundleType = BundleType_camera;
    ASSERT_TRUE(PackController::pack(PackType_Step1, true, ""));
    EXPECT_EQ(out("anim.json"), "{\"frame_num\":0,\"fov\":0,\"fps\":0}");
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/out/globals.json")));
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/out/config.json"))) << "no hand configuration in Avix";
    holder->m_projectType = ProjectType_2D3D;
    holder->m_bundleType = BundleType_notAvix;
}

TEST_F(PackFixture, ALargeBundleZippedOnSeveralThreadsIsTheArchiveOfOne)
{
    if (PackController::findArchiver().empty())
        GTEST_SKIP() << "no 7-Zip installed";
    // About 9 MB: numbers as text (compressible) and noise (not), in three files.
    std::string text, noise;
    unsigned state = 7;
    while (text.size() < 6u * 1024 * 1024) {
        state = state * 1103515245u + 12345u;
        text += std::to_string(state % 100000) + (state % 7 ? "," : "\n");
    }
    for (int i = 0; i < 3 * 1024 * 1024; ++i) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>(state >> 24);
    }
    root.write("Projects/demo/out/mesh.txt", text);
    root.write("Projects/demo/out/sub/noise.bin", noise);
    root.write("Projects/demo/out/config.json", "{}");
    ASSERT_TRUE(PackController::pack(PackType_Step2, false, "demo"));

    const std::string archiver = PackController::findArchiver();
    const std::string single = root.file("single.zip");
    const mxos::ProcessResult made = mxos::ProcessRunner::run(
        archiver, {"a", "-y", "-scsUTF-8", "-mmt=1", single, root.file("Projects/demo/out") + "/*"});
    ASSERT_EQ(made.exitCode, 0) << made.stdOut;
    const std::string bundle = mxtest::TempRoot::read(root.file("Projects/demo/build/iOS/demo_debug.bundle"));
    EXPECT_TRUE(bundle == mxtest::TempRoot::read(single)) << bundle.size() << " bytes";
    const mxos::ProcessResult back = mxos::ProcessRunner::run(
        archiver, {"e", "-so", root.file("Projects/demo/zip/demo.zip"), "sub/noise.bin"});
    EXPECT_TRUE(back.stdOut == noise);
}

// The last check reads a bundle's atlases as the preview does (several at a time): a bundle with an
// atlas that cannot be read is refused naming the first such atlas in the list, whatever follows
// it, and the preview reads every atlas of the others whole under its own name.
TEST_F(PackFixture, TheLastCheckReadsEveryAtlasAndRefusesAtTheFirstBadOne)
{
    // Atlases of distinct colours, encoded as the pack writes them.
    auto atlas = [](int shade) {
        ImageBuffer image;
        image.create(96, 40 + shade % 17, 4);
        for (std::size_t i = 0; i < image.data.size(); i += 4) {
            image.data[i] = static_cast<unsigned char>(shade);
            image.data[i + 1] = static_cast<unsigned char>(i / 4 % 96);
            image.data[i + 2] = 30;
            image.data[i + 3] = static_cast<unsigned char>(i % 7 ? 255 : 0);
        }
        std::vector<unsigned char> bytes;
        EXPECT_TRUE(image.encode(".webp", bytes));
        return std::string(bytes.begin(), bytes.end());
    };
    // An atlas without transparency (no alpha plane), and one coded lossless, as a bundle from
    // elsewhere may hold them.
    auto opaque = [](int shade) {
        std::string bytes;
        ImageBuffer image;
        image.create(64, 30, 4);
        for (std::size_t i = 0; i < image.data.size(); ++i)
            image.data[i] = static_cast<unsigned char>(i % 4 == 3 ? 255 : (i * 7 + shade) & 0xff);
        std::vector<unsigned char> encoded;
        EXPECT_TRUE(image.encode(".webp", encoded));
        return std::string(encoded.begin(), encoded.end());
    };
    std::string lossless;
    {
        std::vector<uint8_t> rgba(50 * 20 * 4);
        for (std::size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<uint8_t>(i * 13 % 251);
        uint8_t *out = nullptr;
        const std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), 50, 20, 50 * 4, &out);
        lossless.assign(reinterpret_cast<const char *>(out), n);
        WebPFree(out);
    }
    // Whole, but with the coded picture damaged past its headers.
    std::string damaged = atlas(130);
    for (std::size_t i = damaged.size() / 2; i < damaged.size(); i += 3)
        damaged[i] = static_cast<char>(damaged[i] ^ 0xa5);
    // An ETC2 texture of 8 x 8 as an ETC pack writes its atlases (KTX), and the same cut in its
    // blocks: every block decodes, so a KTX page is refused only for what its header and length say.
    std::string ktx;
    {
        auto u32 = [&ktx](std::uint32_t v) { ktx.append(reinterpret_cast<const char *>(&v), 4); };
        ktx = std::string("\xABKTX 11\xBB\r\n\x1A\n", 12);
        for (std::uint32_t v : {0x04030201u, 0u, 1u, 0u, 0x9274u, 0x1907u, 8u, 8u, 0u, 0u, 1u, 1u, 0u})
            u32(v);
        u32(32);
        for (int i = 0; i < 32; ++i)
            ktx.push_back(static_cast<char>(i * 37 + 11));
    }
    const std::string ktxCut = ktx.substr(0, ktx.size() - 9);
    const std::string cut = atlas(90).substr(0, 200);                            // header whole, picture cut
    const std::string broken = "RIFF\x20\0\0\0WEBPVP8X" + std::string(24, '\xff');  // no header to read
    std::vector<unsigned char> pngBytes;
    ImageBuffer png;
    png.create(8, 8, 4);
    ASSERT_TRUE(png.encode(".png", pngBytes));
    const std::string pngAtlas(pngBytes.begin(), pngBytes.end());
    const std::string missing;  // listed, not in the zip

    struct Row
    {
        const char *what;
        std::vector<std::string> atlases;  // entry i is 2d_bigtex_<i>.webp
        int refusedAt;                     // -1: read
        const char *reason;
    };
    const std::vector<Row> rows = {
        {"WebP and PNG atlases", {atlas(10), atlas(60), pngAtlas, atlas(110), atlas(160), atlas(210)}, -1, ""},
        {"a cut atlas before a missing one", {atlas(10), cut, atlas(60), missing}, 1, "can not decode"},
        {"a missing atlas before a cut one", {atlas(10), atlas(60), missing, cut}, 2, "missing"},
        {"an atlas without a header among good ones", {atlas(10), broken, atlas(60), atlas(110)}, 1, "can not decode"},
        {"the first atlas cut", {cut, atlas(10), atlas(60), atlas(110)}, 0, "can not decode"},
        {"a cut atlas after a PNG", {atlas(10), pngAtlas, cut}, 2, "can not decode"},
        {"opaque and lossless atlases", {atlas(10), opaque(40), lossless, atlas(60)}, -1, ""},
        {"a KTX atlas among WebP ones", {atlas(10), ktx, atlas(60)}, -1, ""},
        {"a KTX atlas cut in its blocks", {atlas(10), ktx, ktxCut, atlas(60)}, 2, "can not decode"},
        {"a damaged atlas after opaque and lossless ones", {opaque(40), lossless, damaged, atlas(60)}, 2, "can not decode"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::string desc = "[{\"name\":\"sticker\",\"texture_frames\":[";
        std::string list = "{\"bigtexs\":[";
        std::vector<std::pair<std::string, std::string>> files;
        for (std::size_t i = 0; i < row.atlases.size(); ++i) {
            const std::string name = "2d_bigtex_" + std::to_string(i) + ".webp";
            desc += (i ? ",{\"bigtexidx\":" : "{\"bigtexidx\":") + std::to_string(i) + "}";
            list += (i ? ",\"" : "\"") + name + "\"";
            if (!row.atlases[i].empty())
                files.push_back({name, row.atlases[i]});
        }
        files.push_back({"2d_desc.json", desc + "]}]"});
        files.push_back({"2d_bigtex_desc.json", list + "]}"});
        const std::string zip = mxtest::zipArchive(files, false);
        const std::string zipPath = root.file("check.zip");
        root.write("check.zip", zip);

        const PackResult checked = mxpack::checkZippedBundle(zipPath);
        std::string error, checkError;
        const std::unique_ptr<tavo::Bundle> read = tavo::readBundle(zip.data(), zip.size(), error);
        // The check agrees with the preview's load, reason for reason.
        EXPECT_EQ(tavo::checkBundle(zip.data(), zip.size(), checkError), read != nullptr);
        EXPECT_EQ(checkError, error);
        if (row.refusedAt < 0) {
            EXPECT_TRUE(checked.ok) << checked.error.toStdString();
            ASSERT_NE(read, nullptr) << error;
            for (std::size_t i = 0; i < row.atlases.size(); ++i) {
                const std::string name = "2d_bigtex_" + std::to_string(i) + ".webp";
                const tavo::Image *image = read->image(name);
                ASSERT_NE(image, nullptr) << name;
                // The picture stored under the name, as its own codec decodes it.
                int w = 0, h = 0;
                std::vector<unsigned char> expected;
                const std::string &bytes = row.atlases[i];
                if (bytes == pngAtlas) {
                    w = h = 8;
                    expected.assign(8 * 8 * 4, 0);
                } else if (bytes == ktx) {
                    // Its blocks decoded by the preview's own ETC decoder: the size is what is known.
                    EXPECT_EQ(image->width, 8) << name;
                    EXPECT_EQ(image->height, 8) << name;
                    EXPECT_EQ(image->rgba.size(), std::size_t(8 * 8 * 4)) << name;
                    continue;
                } else {
                    uint8_t *rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &w, &h);
                    ASSERT_NE(rgba, nullptr);
                    expected.assign(rgba, rgba + std::size_t(w) * h * 4);
                    WebPFree(rgba);
                }
                EXPECT_EQ(image->width, w) << name;
                EXPECT_EQ(image->height, h) << name;
                EXPECT_TRUE(image->rgba == expected) << name;
            }
            continue;
        }
        EXPECT_FALSE(checked.ok);
        EXPECT_EQ(read, nullptr);
        const std::string named = "2d_bigtex_" + std::to_string(row.refusedAt) + ".webp";
        const std::string why = mx::plainText(checked.error.toStdString());
        EXPECT_NE(why.find(named), std::string::npos) << why;
        EXPECT_NE(why.find(row.reason), std::string::npos) << why;
        EXPECT_NE(mx::plainText(error).find(named), std::string::npos) << error;
    }
}
