// Vantel: makes an AR face mask from a photo.
//
//   Vantel -img_path <photo> -res_dir <data folder>/ -save_dir <folder> -gen_flag 1|2|3 -pack_debug 0
//
// Finds the face in the photo and its 75 landmarks, warps the face into the texture layout of
// the AR heads in <data folder>/ref (gen_flag 1: the low-resolution head ar_demo3.obj, 2: the
// high-resolution head ar_demo3_ex.obj, 3: both) and writes under the save folder, for a photo
// <name>.<ext> and the suffix "" (low) or "_ext" (high):
//   res_tex/<name><suffix>.png
//   prop_file/mask_<name><suffix>/<name><suffix>.bin   (the photo's landmarks)
//   prop_file/mask_<name><suffix>/mvc<suffix>.bin      (mean-value coordinates of the head)
// The file layouts are described in platform/tavo/mxmaskdata.h.
//
// Nothing is written outside the save folder. Every file is made in a private folder inside the
// save folder first and moved into place only when all of them were made, so a failed run leaves
// nothing behind. Exit codes: 0 done, 1 bad command line, 2 unreadable photo or data, 3 no face in
// the photo, 4 the save folder cannot be written; the reason is printed on stderr.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FaceMask.h"

namespace fs = std::filesystem;

namespace {

enum Exit { Done = 0, BadCommandLine = 1, BadInput = 2, NoFace = 3, CannotWrite = 4 };

constexpr const char* kModelFile = "shape_predictor_68_face_landmarks.dat";
constexpr const char* kSystemModel = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

/// Texture sizes of the two head forms.
constexpr int kLowResSize = 512;
constexpr int kHighResSize = 1024;

int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "Vantel: %s\n", message.c_str());
    return code;
}

void usage()
{
    std::fprintf(stderr, "usage: Vantel -img_path <photo> -res_dir <data folder>/ -save_dir <folder> "
                         "-gen_flag 1|2|3 -pack_debug 0\n");
}

bool writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

bool writePng(const fs::path& path, const cv::Mat& image)
{
    try {
        return cv::imwrite(path.string(), image);
    } catch (const cv::Exception&) {
        return false;
    }
}

/// The private working folder inside the save folder; removed with what is left in it.
class WorkFolder
{
public:
    bool make(const fs::path& saveDir)
    {
        std::string pattern = (saveDir / ".vantel-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return false;
        m_path = pattern;
        return true;
    }
    ~WorkFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

/// Moves the made files (relative paths) from the work folder into the save folder. The folders
/// below the save folder are walked one at a time without following a link (a link there could
/// lead anywhere), and each file is renamed into the folder it opened: a link at the file's name is
/// replaced, never written through. On a failure the files and folders moved or made so far are
/// removed again.
bool moveIntoPlace(const fs::path& work, const fs::path& save, const std::vector<fs::path>& files,
                   std::string& error)
{
    struct Made
    {
        fs::path path;
        bool folder;
    };
    std::vector<Made> made;  // files and folders created in the save folder, in order
    auto undo = [&]() {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            ::unlinkat(AT_FDCWD, it->path.c_str(), it->folder ? AT_REMOVEDIR : 0);  // folders only go when empty
    };
    auto failWith = [&](const std::string& text) {
        error = text;
        undo();
        return false;
    };
    for (const fs::path& rel : files) {
        int dir = ::open(save.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return failWith("cannot open " + save.string() + ": " + std::strerror(errno));
        fs::path walked = save;
        for (const fs::path& part : rel.parent_path()) {
            walked /= part;
            bool created = false;
            if (::mkdirat(dir, part.c_str(), 0755) == 0)
                created = true;
            else if (errno != EEXIST) {
                const int e = errno;
                ::close(dir);
                return failWith("cannot create " + walked.string() + ": " + std::strerror(e));
            }
            if (created)
                made.push_back({walked, true});
            const int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int e = errno;
            ::close(dir);
            if (next < 0)
                return failWith(walked.string() + (e == ELOOP || e == ENOTDIR ? " is a link or not a folder"
                                                                             : ": " + std::string(std::strerror(e))));
            dir = next;
        }
        const fs::path target = save / rel;
        const int moved = ::renameat(AT_FDCWD, (work / rel).c_str(), dir, rel.filename().c_str());
        const int e = errno;
        ::close(dir);
        if (moved != 0)
            return failWith("cannot write " + target.string() + ": " + std::strerror(e));
        made.push_back({target, false});
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    static const char* const kOptions[] = {"-img_path", "-res_dir", "-save_dir", "-gen_flag", "-pack_debug"};
    std::map<std::string, std::string> opt;
    for (int i = 1; i < argc; i += 2) {
        const std::string key = argv[i];
        bool known = false;
        for (const char* o : kOptions)
            known = known || key == o;
        if (!known || i + 1 >= argc || opt.count(key)) {
            usage();
            return fail(BadCommandLine, known ? "missing or repeated value for " + key : "unknown option " + key);
        }
        opt[key] = argv[i + 1];
    }
    for (const char* o : {"-img_path", "-res_dir", "-save_dir", "-gen_flag"}) {
        if (opt[o].empty()) {
            usage();
            return fail(BadCommandLine, std::string("missing ") + o);
        }
    }
    const std::string flag = opt["-gen_flag"];
    if (flag != "1" && flag != "2" && flag != "3") {
        usage();
        return fail(BadCommandLine, "-gen_flag must be 1, 2 or 3");
    }
    const int genFlag = flag[0] - '0';

    const fs::path photoPath = opt["-img_path"];
    const fs::path dataDir = opt["-res_dir"];
    const fs::path saveDir = opt["-save_dir"];
    const std::string name = photoPath.stem().string();
    std::error_code ec;
    if (name.empty() || !fs::is_regular_file(photoPath, ec))
        return fail(BadInput, "cannot read image " + photoPath.string());

    cv::Mat photo;
    try {
        photo = cv::imread(photoPath.string(), cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        photo.release();
    }
    if (photo.empty())
        return fail(BadInput, "cannot read image " + photoPath.string() + " (not an image or damaged)");

    struct Form
    {
        const char* mesh;
        const char* suffix;
        int size;
        vantel::HeadMesh head;
    };
    std::vector<Form> forms;
    if (genFlag & 1)
        forms.push_back({"ar_demo3.obj", "", kLowResSize, {}});
    if (genFlag & 2)
        forms.push_back({"ar_demo3_ex.obj", "_ext", kHighResSize, {}});
    for (Form& f : forms) {
        std::string error;
        if (!vantel::readHeadMesh((dataDir / "ref" / f.mesh).string(), f.head, error))
            return fail(BadInput, error);
    }

    // The save folder: made when missing (and removed again when the run fails).
    bool madeSaveDir = false;
    if (!fs::exists(saveDir, ec)) {
        madeSaveDir = fs::create_directories(saveDir, ec);
        if (!madeSaveDir)
            return fail(CannotWrite, "cannot create save folder " + saveDir.string());
    }
    struct SaveDirGuard
    {
        const fs::path& dir;
        bool remove;
        ~SaveDirGuard()
        {
            std::error_code e;
            if (remove)
                fs::remove_all(dir, e);
        }
    } saveGuard{saveDir, madeSaveDir};
    if (!fs::is_directory(saveDir, ec))
        return fail(CannotWrite, "save folder is not a folder: " + saveDir.string());
    WorkFolder work;
    if (!work.make(saveDir))
        return fail(CannotWrite, "cannot write to save folder " + saveDir.string());

    std::string modelPath = (dataDir / "tools" / kModelFile).string();
    if (!fs::is_regular_file(modelPath, ec))
        modelPath = kSystemModel;
    vantel::FaceFinder finder;
    std::string error;
    if (!finder.load(modelPath, error))
        return fail(BadInput, error);
    vantel::FaceFound face;
    switch (finder.find(photo, face, error)) {
    case vantel::FaceFinder::Result::Found:
        break;
    case vantel::FaceFinder::Result::NoFace:
        return fail(NoFace, "no face found in " + photoPath.string());
    case vantel::FaceFinder::Result::ModelError:
        return fail(BadInput, error);
    }

    const vantel::Landmarks texture = vantel::textureLandmarks(finder.meanShape());
    std::vector<fs::path> files;
    for (const Form& f : forms) {
        const std::string stem = name + f.suffix;
        const fs::path png = fs::path("res_tex") / (stem + ".png");
        const fs::path maskDir = fs::path("prop_file") / ("mask_" + stem);
        const fs::path faceBin = maskDir / (stem + ".bin");
        const fs::path mvcBin = maskDir / ("mvc" + std::string(f.suffix) + ".bin");
        fs::create_directories(work.path() / "res_tex", ec);
        fs::create_directories(work.path() / maskDir, ec);
        const cv::Mat tex = vantel::warpFace(photo, face.points, texture, f.size);
        if (!writePng(work.path() / png, tex) ||
            !writeBytes(work.path() / faceBin,
                        vantel::faceFileBytes(photo.size(), face, texture, tex.size())) ||
            !writeBytes(work.path() / mvcBin, vantel::mvcFileBytes(f.head, texture)))
            return fail(CannotWrite, "cannot write to save folder " + saveDir.string());
        files.insert(files.end(), {png, faceBin, mvcBin});
    }
    if (!moveIntoPlace(work.path(), saveDir, files, error))
        return fail(CannotWrite, error);
    saveGuard.remove = false;
    std::printf("Vantel: face mask of %s written to %s\n", photoPath.string().c_str(), saveDir.string().c_str());
    return Done;
}
