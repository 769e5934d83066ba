// Texture assignment from the attribute pages and the parameter board, with the live repack.
#include "tree/TreeViewController.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QPushButton>
#include <QTreeWidget>

#include <opencv2/imgcodecs.hpp>
#include "platform/io/CvIo.h"
#include "platform/os/Reason.h"
#include <opencv2/imgproc.hpp>

#include "core/SafeWrite.h"
#include "core/Helpers.h"
#include "core/ImageBuffer.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ProjectReads.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "core/ResourceManager.h"
#include "core/SafeWrite.h"
#include "pack/PackController.h"
#include "tree/ArFaceTool.h"
#include "tree/LongTask.h"
#include "views/SceneContorller.h"
#include "views/mxtavowidget.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxImageSide = 2048;
constexpr int kRoiWidth = 380;
constexpr int kRoiHeight = 670;

/// Gives the project its own copy of file (a frame sequence whole) under a name no other file of
/// the project has, unless it lies in the project already; records its time.
void copyToResources(const std::string& file, ProjectCopies::Kind kind)
{
    std::string error;
    const std::string copy = ProjectCopies::current().own(file, kind, &error, false);
    if (!error.empty())
        mxTrace("can not copy %s into the project: %s\n", file.c_str(), error.c_str());
    else if (copy != file)
        ResourceManager::getInstance()->recordFileTime(copy);
}

} // namespace

int TreeViewController::checkFrameName(const std::string& baseName)
{
    const auto at = baseName.rfind('_');
    if (at == std::string::npos) {
        mxTrace("no format _ \n");
        return 1;
    }
    const std::string tail = baseName.substr(at + 1);
    if (tail.size() != 5) {
        mxTrace("no format xxx_00000.ext\n");
        return 2;
    }
    if (!std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        mxTrace("not 5 digit\n");
        return 3;
    }
    mxTrace("name:%s tail:%s\n", baseName.c_str(), tail.c_str());
    return 0;
}

void TreeViewController::sarvikRoi(int cols, int rows, int& scaledCols, int& scaledRows, int& cropX)
{
    const double s = std::max(static_cast<double>(kRoiWidth) / cols, static_cast<double>(kRoiHeight) / rows);
    // Truncation can leave a side one pixel short; the crop must stay inside the image.
    scaledCols = std::max(kRoiWidth, static_cast<int>(cols * s));
    scaledRows = std::max(kRoiHeight, static_cast<int>(rows * s));
    cropX = static_cast<int>((scaledCols - kRoiWidth) * 0.5);
}

cv::Mat TreeViewController::sarvikCrop(const cv::Mat& source)
{
    int cols = 0, rows = 0, x = 0;
    sarvikRoi(source.cols, source.rows, cols, rows, x);
    // The crop of the scaled picture, sampled straight from the source as the linear resize
    // samples it (pixel centres): a picture of 300 x 1 would scale to 201000 x 670 first.
    const double sx = static_cast<double>(cols) / source.cols;
    const double sy = static_cast<double>(rows) / source.rows;
    const cv::Mat toSource = (cv::Mat_<double>(2, 3) << 1.0 / sx, 0.0, (x + 0.5) / sx - 0.5,
                              0.0, 1.0 / sy, 0.5 / sy - 0.5);
    cv::Mat roi;
    cv::warpAffine(source, roi, toSource, cv::Size(kRoiWidth, kRoiHeight),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    return roi;
}

void TreeViewController::onTextureChanged()
{
    auto holder = MainDataHolder::getInstance();
    const QString start = QString::fromLocal8Bit(
        joinPath(holder->m_rootPath, g_projectsDir + holder->m_projectName + "/res/").c_str());
    const QString chosen = Prompt::instance().openFileName(
        tree(), tr("Select Texture"), start, QStringLiteral("allfiles(*.png *.jpg *.tga)"));
    if (chosen.isEmpty())
        return;
    applyTextureFile(chosen.toLocal8Bit().toStdString(),
                     sender() ? sender()->objectName() : QString());
}

void TreeViewController::applyTextureFile(const std::string& file, const QString& senderName)
{
    QTreeWidgetItem* row = selectedRow();
    Item* item = itemOf(row);
    if (!row) {
        attrShowUI(nullptr);
        return;
    }
    if (!item)
        return;
    std::string dir, base, ext;
    splitPath(file, dir, base, ext);
    // The user chose this picture (with the frames of its series beside it).
    if (!m_reading)
        ProjectConsent::instance().agreeToChosenFile(file);

    switch (item->getType()) {
    case ItemType_2d:
        if (!apply2dTextureFile(item, file, base))
            return;
        break;
    case ItemType_ar:
        mxTrace("new AR Texture path:%s\n", file.c_str());
        applyTexture(item, file);
        attrUpdateUI();
        changeHighResTexture(file);
        break;
    case ItemType_anim:
        attrUpdateUI();
        return;
    case ItemType_3d:
        apply3dTextureFile(static_cast<Item_3d*>(item), file, base, senderName);
        return;
    case ItemType_sarvik:
        if (!applySarvikTextureFile(item, file, base))
            return;
        break;
    default:
        return;
    }
    m_modified = true;
}

bool TreeViewController::refuseTooLarge(const ImageBuffer& image, const std::string& file)
{
    if (image.width < kMaxImageSide && image.height < kMaxImageSide)
        return false;
    mxTrace("image:%s\n width %d height %d\n", file.c_str(), image.width, image.height);
    mxTrace("!!!ERROR: texture image width or height >= 2048, recommend size is smaller than 1000*1000\n");
    showWarning(tree(), tr("Warning!"), tr("The texture image is too large: its width and height must be less than 2048 pixels."));
    return true;
}

bool TreeViewController::apply2dTextureFile(Item* item, const std::string& file, const std::string& base)
{
    mxTrace("new Texture path:%s\n", file.c_str());
    ImageBuffer image;
    if (!image.imread(file)) {
        mxTrace("Can not load image:%s\n", file.c_str());
        showWarning(tree(), tr("Warning!"),
                    tr("The image cannot be opened:\n%1")
                        .arg(mx::reasonArg(image.lastError())));
        return false;
    }
    if (refuseTooLarge(image, file))
        return false;
    if (checkFrameName(base) != 0) {
        mxTrace("Naming Conventions Invalid\n");
        showWarning(tree(), tr("Warning!"), tr("Naming Conventions Invalid: a frame picture's name ends in an underscore and five digits "
                                                   "before the extension, as in name_00000.png."));
        return false;
    }
    copyToResources(file, ProjectCopies::Kind::Sequence);
    applyTexture(item, file);
    attrUpdateUI();
    return true;
}

void TreeViewController::apply3dTextureFile(Item_3d* it, const std::string& file, const std::string& base,
                                            const QString& senderName)
{
    auto holder = MainDataHolder::getInstance();
    mxTrace("3d Texture change\n");
    if (ui() && ui()->p_btn_weight_3d && senderName == ui()->p_btn_weight_3d->objectName()) {
        it->setWeightMapPath(file);
        it->setWeightMapName(base);
        m_modified = true;
    }
    const std::string param = senderName.size() > 1 ? senderName.mid(1).toStdString()
                                                    : senderName.toStdString();
    auto idx = it->m_paramIndex.find(param);
    if (idx == it->m_paramIndex.end() || idx->second < 0 ||
        idx->second >= static_cast<int>(it->m_params.size()))
        return;
    copyToResources(file, ProjectCopies::Kind::File);
    ImageBuffer image;
    if (!image.imread(file)) {
        mxTrace("Can not load image:%s\n", file.c_str());
        showWarning(tree(), tr("Warning!"), tr("texture not found!"));
        return;
    }
    TemplateParam& rec = it->m_params[static_cast<std::size_t>(idx->second)];
    rec.m_strValue = base + (holder->m_textureFormat == 1 ? ".ktx" : ".webp");
    if (holder->m_textureFormat == 1 && (image.width % 4 != 0 || image.height % 4 != 0)) {
        Prompt::instance().ask(
            tree(), QMessageBox::Information, tr("Info"),
            tr("This image's width/height are not multiplier of 4!\nIt won't be converted to etc texture!"),
            QStringList{tr("Ok")}, 0);
        rec.m_strValue = base + ".webp";
    }
    if (rec.m_isTex)
        applyTexture(it, file);
    rec.m_texPath = file;
    m_modified = true;
    // Live repack: the playing preview shows the new texture at once.
    if (ui() && ui()->p_tavoView && ui()->p_tavoView->isPlaying() &&
        holder->m_projectType != ProjectType_Avix) {
        bool packed = false;
        const std::string name = holder->m_projectName;
        publishLeftOut();
        mx::runLongTask(std::string(), [&](mx::TaskProgress&) { packed = PackController::pack(0, true, name); });
        if (packed)
            emit synBundle();
        else
            mxTrace("live repack failed; the preview keeps the previous bundle\n");
        showSelectedItem();
    }
    showSelectedItem();
}

namespace {

/// Whether the file starts like a PNG or a JPEG picture.
bool isPngOrJpeg(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const std::streamsize n = in.gcount();
    const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return (n == 8 && std::equal(head, head + 8, png)) || (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF);
}

} // namespace

bool TreeViewController::applySarvikTextureFile(Item* item, const std::string& file, const std::string& base)
{
    auto holder = MainDataHolder::getInstance();
    attrUpdateUI();
    mxTrace("new Texture path:%s\n", file.c_str());
    // A Sarvik picture is a PNG or a JPEG (the file itself goes into the bundle as the JPEG). It
    // is read once, through the editor's checked reader (sizes checked before decoding); a file
    // it cannot read is refused before any derived file is written, and the region of interest
    // is cut from the pixels it read.
    ImageBuffer image;
    if (!isPngOrJpeg(file) || !image.imread(file) || !image.isValid() || image.channels != 4) {
        mxTrace("Can not load image:%s\n", file.c_str());
        showWarning(tree(), tr("Warning!"),
                    tr("This image cannot be used as the Sarvik image (use PNG or JPG):\n%1")
                        .arg(mx::verbatim(file)));
        return false;
    }
    if (refuseTooLarge(image, file))
        return false;
    // The derived files belong to the open project, wherever it was opened from; its folders
    // are made when missing, and a file that cannot be written is said.
    const std::string project = holder->projectFolder();
    auto refuse = [&](const std::string& path, const std::string& why) {
        mxTrace("can not write %s: %s\n", path.c_str(), why.c_str());
        // A reason that names the file (the writer's do) is shown without the file again.
        showWarning(tree(), tr("Warning!"),
                    mx::reasonNamesFile(why, path)
                        ? tr("The Sarvik picture could not be stored in the project:\n%1").arg(mx::reasonArg(why))
                        : tr("The Sarvik picture could not be stored in the project:\n%1\n%2")
                              .arg(mx::verbatim(path), mx::reasonArg(why)));
        return false;
    };
    if (project.empty())
        return refuse(file, mx::Reason(mx::reasons::NoProjectOpen));
    // A project may come from someone else: its folders and files are written, never followed
    // out of it through a link.
    for (const char* sub : {"fcopy", "zip"}) {
        std::error_code ec;
        const fs::path folder = fs::path(project) / sub;
        if (fs::is_symlink(folder, ec))
            return refuse(folder.string(), mx::Reason(mx::reasons::LinkInPlaceOfFolder));
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder, ec))
            return refuse(folder.string(), ec ? mx::systemReason(ec.value()) : mx::Reason(mx::reasons::NotAFolder).carried());
    }
    const std::string webp = joinPath(project, "fcopy/sarvik_img.webp");
    const std::string roiPath = joinPath(project, "zip/" + base + "_roi.jpg");
    for (const std::string& own : {webp, roiPath}) {
        std::error_code ec;
        if (fs::is_symlink(own, ec))
            fs::remove(own, ec);
    }
    if (!image.imwrite(webp))
        return refuse(webp, image.lastError());
    mxTrace("save webp tex to: %s\n", webp.c_str());
    const std::string jpg = joinPath(project, "zip/" + holder->m_projectName + ".jpg");
    std::string why;
    if (!mx::copyFileSafely(file, jpg, &why))
        return refuse(jpg, why);

    // The image buffer holds its rows bottom first; the picture is top first.
    cv::Mat source;
    cv::cvtColor(cv::Mat(image.height, image.width, CV_8UC4, image.data.data()), source, cv::COLOR_BGRA2BGR);
    cv::flip(source, source, 0);
    const cv::Mat roi = sarvikCrop(source);
    std::vector<uchar> roiBytes;
    if (!mxcv::imencode(".jpg", roi, roiBytes) ||
        !mx::writeFileQuickly(roiPath, std::string(roiBytes.begin(), roiBytes.end()), &why))
        return refuse(roiPath, why.empty() ? mx::Reason(mx::reasons::PictureNotEncoded).carried() : why);
    applyTexture(item, roiPath);
    attrUpdateUI();
    return true;
}

void TreeViewController::changeFace(std::string sspath)
{
    if (sspath.empty())
        return;
    const ArFaceWidgets face = faceWidgets();
    // A project being opened keeps the mask files of its unchanged photo: the tool runs for a
    // new or changed photo only.
    ArFaceTool::changeFace(sspath, &sceneController(), ui() ? &face : nullptr, m_reading);
    m_modified = true;
}

void TreeViewController::changeHighResTexture(std::string sspath)
{
    const ArFaceWidgets face = faceWidgets();
    ArFaceTool::changeHighResTexture(sspath, ui() ? &face : nullptr);
}

ArFaceWidgets TreeViewController::faceWidgets() const
{
    const TreeWidgets* w = ui();
    return w ? ArFaceWidgets{w->p_g_texture_ar, w->p_freeView, w->p_frontView, w->p_leftView} : ArFaceWidgets{};
}

void TreeViewController::onAnimUpdateHead(std::string pnewname)
{
    // A selected row missing from the map is entered into it first.
    Item* item = enterRow(selectedRow());
    if (ArFaceTool::applyHeadName(item, pnewname, ui() ? ui()->p_text_head : nullptr))
        m_modified = true;
}
