// Names and paths as the user reads them in the Chinese interface, whatever bytes a received
// project or bundle puts in them: the bytes that frame the editor's reasons, reasons nested
// 100,000 deep, a megabyte. Each goes in as an item name, a missing picture's path, a project
// name and a name inside a bundle, and is shown at open, save, pack and preview load byte for
// byte (a control byte as its code), with the sentence around it in Chinese.
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTranslator>

#include "ChineseInterface.h"
#include "TestVideo.h"
#include "WindowFixture.h"
#include "core/Item.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "core/gui/StatusBarController.h"
#include "support/ShownBytes.h"
#include "support/StoredZip.h"
#include "views/CameraController.h"
#include "views/mxtavowidget.h"
#include "ui_MxEditor.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

/// About a megabyte of frame bytes, places, reasons' words and text.
std::string megabyte()
{
    static const char* const pieces[] = {"\x02", "\x03", "\x0e" "1", "\x0f", "\x10", "%1", "Permission denied", "a name"};
    std::string out;
    for (unsigned i = 0; out.size() < (1u << 20); ++i)
        out += pieces[(i * 5 + i / 8) % (sizeof pieces / sizeof pieces[0])];
    return out;
}

struct Name
{
    const char* what;
    std::string bytes;
    bool fileName;  ///< short enough for a file of its own (a project)
};

const std::vector<Name>& names()
{
    static const std::vector<Name> all = {
        {"the start of a reason", "a\x02" "b", true},
        {"the end of a reason", "a\x03" "b", true},
        {"a place", "a\x0e" "1b", true},
        {"the end of a place", "a\x0f" "b", true},
        {"an escape", "a\x10" "b", true},
        {"a reason's own words", "\x02Permission denied\x03", true},
        {"reasons nested 100,000 deep", mxtest::nestedReasons(100000, "core"), false},
        {"a megabyte", megabyte(), false},
    };
    return all;
}

/// text as a JSON string (quotes, backslashes and control bytes escaped).
std::string json(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", unsigned(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

QString shown(const std::string& bytes)
{
    return QString::fromStdString(mxtest::onScreen(bytes));
}

/// True when a line of text is template with its one place filled by a value that ends in end.
bool hasLineEndingIn(const QString& text, const QString& templ, const QString& end)
{
    const QString before = templ.section(QStringLiteral("%1"), 0, 0);
    const QString after = templ.section(QStringLiteral("%1"), 1);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(before) && line.endsWith(end + after))
            return true;
    }
    return false;
}

class ShownNames : public ChineseWindow
{
protected:
    void SetUp() override
    {
        ChineseWindow::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_editor->show();
        m_ui->actionChinese->trigger();
    }

    /// The Chinese text of a source text, read from the shipped catalogue (never the English).
    QString chinese(const char* context, const char* text) const
    {
        const QString out = ChineseWindow::chinese(context, text);
        EXPECT_FALSE(out.isEmpty()) << context << ": " << text;
        return out;
    }

    /// Writes Projects/<folder>/<file>.mxproj holding the members and opens it.
    std::string openProject(const std::string& folder, const std::string& file, const std::string& members)
    {
        const std::string path = m_root.write("Projects/" + folder + "/" + file + ".mxproj", "{" + members + "}");
        m_prompt.asked.clear();
        m_editor->openProject(path);
        settle();
        return path;
    }

    QString status() const { return StatusBarController::instance()->message(); }
};

TEST_F(ShownNames, ItemNamesAndPicturePathsAtOpenSaveAndPack)
{
    for (const Name& n : names()) {
        SCOPED_TRACE(n.what);
        const QString name = shown(n.bytes);
        const QString picture = shown(n.bytes + ".png");

        // Open: the name cannot be a file name of the bundle, so the item gets another; the
        // picture is missing. One box says both.
        openProject("items", "items",
                    "\"projectname\":\"items\",\"projecttype\":3,\"2D\":[{\"itemname\":" + json(n.bytes) +
                        ",\"texpath\":" + json("res/" + n.bytes + ".png") + "}]");
        ASSERT_EQ(m_holder->m_projectName, "items");
        std::string given;
        for (Item* item : m_holder->m_lst_items)
            if (item->getType() == ItemType_2d)
                given = item->getName();
        ASSERT_FALSE(given.empty());
        ASSERT_EQ(m_prompt.asked.size(), 1u);
        const QString opened = m_prompt.asked.back().text;
        EXPECT_TRUE(opened.startsWith(chinese("TreeViewController", "Some entries of the project could not be restored:\n")));
        EXPECT_TRUE(opened.contains(chinese("TreeViewController", "2D item \"%1\" was renamed to \"%2\"")
                                        .arg(name, QString::fromStdString(given))));
        EXPECT_TRUE(hasLineEndingIn(opened, chinese("TreeViewController", "missing file: %1"), picture));

        // Save: the file is written; the open named the missing picture already, so no box says
        // it again, and the status bar says that a file is missing.
        m_prompt.asked.clear();
        m_ui->actionSave_Project->trigger();
        EXPECT_TRUE(m_prompt.asked.empty());
        EXPECT_EQ(status(), QCoreApplication::translate("TreeViewController",
                                                        "Project saved; %n file(s) the items use are missing", "", 1));
        EXPECT_NE(status().toStdString().find_first_not_of(" -~"), std::string::npos) << "said in Chinese";

        // Pack: the item without its picture is left out, and the outcome says which and why.
        m_prompt.asked.clear();
        m_editor->onPackBundle(0);
        settle(50);
        const QString left = chinese("PackController", "The 2D item %1 has no picture that can be packed (%2); it is "
                                                       "left out of the bundle.");
        EXPECT_TRUE(status().contains(left.section(QStringLiteral("%2"), 0, 0).arg(QString::fromStdString(given))));
        EXPECT_TRUE(status().contains(picture + left.section(QStringLiteral("%2"), 1))) << n.what;
    }
}

TEST_F(ShownNames, ProjectNamesAtOpenAndPack)
{
    for (const Name& n : names()) {
        SCOPED_TRACE(n.what);
        // A file that names another project than its own: refused, both names said as they are.
        const std::string refused = openProject("other", "other", "\"projectname\":" + json(n.bytes));
        ASSERT_EQ(m_prompt.asked.size(), 1u);
        EXPECT_EQ(m_prompt.asked[0].text.toStdString(),
                  chinese("MxEditor", "The project could not be opened: %1\n%2")
                      .arg(chinese("ProjectFile", "the file names the project %1, not %2")
                               .arg(QStringLiteral("\"") + shown(n.bytes) + QStringLiteral("\""),
                                    QStringLiteral("\"other\"")),
                           QString::fromStdString(refused))
                      .toStdString());
        if (!n.fileName)
            continue;

        // A project whose name holds the bytes opens; its name cannot name the bundle's files.
        openProject(n.bytes, n.bytes, "\"projectname\":" + json(n.bytes) + ",\"projecttype\":3");
        ASSERT_EQ(m_holder->m_projectName, n.bytes);
        m_prompt.asked.clear();
        m_editor->onPackBundle(0);
        settle(50);
        const QString said = status() + QStringLiteral("\n") + (m_prompt.asked.empty() ? QString() : m_prompt.asked.back().text);
        EXPECT_TRUE(said.contains(chinese("PackController", "The project name %1 cannot be a file name.").arg(shown(n.bytes))))
            << said.toStdString();
    }
}

TEST_F(ShownNames, NamesInsideABundleAtPreviewLoad)
{
    openProject("bundle", "bundle", "\"projectname\":\"bundle\",\"projecttype\":3");
    ASSERT_EQ(m_holder->m_projectName, "bundle");
    mxtavowidget* preview = m_ui->p_tavoView;
    preview->m_camera->setSourceType(1);
    preview->m_camera->m_videoPath = writeVideo(m_root.file("clip.avi"));
    // The preview starts with the first Sync (the project has no bundle yet).
    m_ui->p_btn_rsync->click();
    settle();
    ASSERT_TRUE(preview->m_initialised);
    const QString refused = chinese("Reason", "the bundle is refused: %1");
    const QString previewSays = chinese("mxtavowidget", "Preview: %1");

    for (const Name& n : names()) {
        SCOPED_TRACE(n.what);
        // A node of the bundle's 2D list, named by the bytes, that names no atlas.
        const std::string node = "[{\"name\":" + json(n.bytes) + ",\"texture_frames\":[{\"bigtexidx\":0}]}]";
        m_root.write("Projects/bundle/build/iOS/bundle_debug.bundle", mxtest::storedZip({{"2d_desc.json", node}}));
        m_ui->p_btn_rsync->click();
        settle(50);
        EXPECT_EQ(status().toStdString(),
                  previewSays.arg(refused.arg(chinese("Reason", "node %1 names a missing atlas").arg(shown(n.bytes))))
                      .toStdString());

        // An atlas entry the bundle names by the bytes, which it does not hold.
        const std::string entry = n.bytes + ".png";
        m_root.write("Projects/bundle/build/iOS/bundle_debug.bundle",
                     mxtest::storedZip({{"2d_bigtex_desc.json", "{\"bigtexs\":[" + json(entry) + "]}"},
                                        {"2d_desc.json", "[{\"name\":\"n\",\"texture_frames\":[{\"bigtexidx\":0}]}]"}}));
        m_ui->p_btn_rsync->click();
        settle(50);
        EXPECT_EQ(status().toStdString(),
                  previewSays.arg(refused.arg(chinese("Reason", "missing %1").arg(shown(entry)))).toStdString());
    }
}

TEST_F(ShownNames, MarkupInANameIsShownAsWritten)
{
    // A path that reads as markup, in a real box and in the status bar: its characters, not what
    // they would format.
    const std::string path = "res/<b>bold</b><img src=x.png>";
    const QString text = chinese("TreeViewController", "missing file: %1").arg(mx::verbatim(path));
    const QString expected = chinese("TreeViewController", "missing file: %1").arg(QString::fromStdString(path));

    Qt::TextFormat format = Qt::AutoText;
    QString boxText;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->stop();
        poll->deleteLater();
        format = box->textFormat();
        boxText = box->text();
        for (QPushButton* b : box->findChildren<QPushButton*>())
            b->click();
    });
    poll->start(20);
    QtPrompt real;
    real.warn(m_editor.get(), QStringLiteral("x"), text);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(boxText.toStdString(), expected.toStdString());

    StatusBarController::instance()->showMessage(text.toStdString(), 0);
    int shown = 0;
    for (QLabel* label : m_editor->statusBar()->findChildren<QLabel*>()) {
        if (label->text() != expected)
            continue;
        ++shown;
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(shown, 1);
}

} // namespace
