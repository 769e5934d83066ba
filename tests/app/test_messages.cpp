// What the window says, as the user reads it: the texts in the interface language, a rename that
// could not take the typed name, the frame-picture rules, the attribute panel that can be
// scrolled back, and the progress bar after a job.
#include <filesystem>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTranslator>

#include "WindowFixture.h"
#include "core/Item.h"
#include "core/gui/StatusBarController.h"
#include "tree/LongTask.h"
#include "ui_MxEditor.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

class Messages : public Window
{
protected:
    void SetUp() override
    {
        Window::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_chinese.load(QString::fromStdString(m_root.file("data/language/cn.qm"))));
    }
    /// The Chinese text of a source text, read from the shipped catalogue.
    QString chinese(const char* context, const char* text) const { return m_chinese.translate(context, text); }

    QTranslator m_chinese;
};

} // namespace

TEST_F(Messages, TheChineseInterfaceSaysSavesAndSkippedEntriesInChinese)
{
    m_editor->show();
    m_ui->actionChinese->trigger();
    const QString saved = chinese("TreeViewController", "Project Saved");
    ASSERT_FALSE(saved.isEmpty());
    ASSERT_NE(saved, QStringLiteral("Project Saved"));

    // A project whose first 2D entry has no name: it is skipped, and the box says so in Chinese.
    open("skips", ",\"projecttype\":3,\"2D\":[{\"texpath\":\"x.png\"}]");
    settle();
    ASSERT_EQ(m_holder->m_projectName, "skips");
    ASSERT_EQ(m_prompt.asked.size(), 1u);
    const QString skipped = chinese("ProjectFile", "2D entry %1: no name or texture").arg(0);
    ASSERT_NE(skipped, QStringLiteral("2D entry 0: no name or texture"));
    EXPECT_TRUE(m_prompt.asked[0].text.contains(skipped)) << m_prompt.asked[0].text.toStdString();
    EXPECT_FALSE(m_prompt.asked[0].text.contains(QStringLiteral("2D entry"))) << m_prompt.asked[0].text.toStdString();

    m_ui->actionSave_Project->trigger();
    EXPECT_EQ(StatusBarController::instance()->message(), saved);

}

TEST_F(Messages, ARenameToATakenNameSaysWhichNameTheItemGot)
{
    m_editor->show();
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "names"));
    ASSERT_NE(addRow(*m_editor, TreeGroup_2D, "sun"), nullptr);
    QTreeWidgetItem* second = addRow(*m_editor, TreeGroup_2D, "moon");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(m_prompt.asked.empty());

    // Typed into the name field as the user does.
    m_ui->p_text_name->setText(QStringLiteral("sun"));
    emit m_ui->p_text_name->returnPressed();
    emit m_ui->p_text_name->editingFinished();
    const QString got = second->text(0);
    EXPECT_NE(got, QStringLiteral("sun"));
    ASSERT_EQ(m_prompt.asked.size(), 1u) << "said once";
    EXPECT_TRUE(m_prompt.asked[0].text.contains(QStringLiteral("\"sun\""))) << m_prompt.asked[0].text.toStdString();
    EXPECT_TRUE(m_prompt.asked[0].text.contains(QStringLiteral("\"") + got + QStringLiteral("\"")))
        << m_prompt.asked[0].text.toStdString();
    EXPECT_EQ(m_ui->p_text_name->text(), got);

    // A free name is taken without a word.
    m_ui->p_text_name->setText(QStringLiteral("star"));
    emit m_ui->p_text_name->returnPressed();
    EXPECT_EQ(second->text(0), QStringLiteral("star"));
    EXPECT_EQ(m_prompt.asked.size(), 1u);
}

TEST_F(Messages, FramePicturesUpTo2047PixelsAreTakenAndTheRefusalsSayTheRule)
{
    m_editor->show();
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "frames"));
    QTreeWidgetItem* row = addRow(*m_editor, TreeGroup_2D, "pic");
    ASSERT_NE(row, nullptr);
    auto* item = dynamic_cast<Item_2d*>(m_editor->treeController().itemOf(row));
    ASSERT_NE(item, nullptr);
    auto picture = [this](const std::string& name, int side) {
        QImage image(side, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const std::string path = m_root.file("pictures/" + name);
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    };
    const struct
    {
        const char* name;
        int side;
        bool taken;
        const char* says;  // a word of the box; null: no box
    } cases[] = {
        {"wide_00000.png", 2047, true, nullptr},
        {"wider_00000.png", 2048, false, "2048"},
        {"unnumbered.png", 16, false, "_00000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompt.asked.clear();
        const std::string path = picture(c.name, c.side);
        m_prompt.fileAnswer = QString::fromStdString(path);
        m_ui->p_btn_texture->click();
        const std::string stem = fs::path(c.name).stem().string();
        EXPECT_EQ(item->getTexName().find(stem) != std::string::npos, c.taken) << item->getTexName();
        if (!c.says) {
            EXPECT_TRUE(m_prompt.asked.empty()) << m_prompt.lines().front();
            continue;
        }
        ASSERT_EQ(m_prompt.asked.size(), 1u);
        const QString text = m_prompt.asked[0].text;
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.says))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("greater than 2048"))) << "2048 itself is refused";
    }
}

TEST_F(Messages, TheAttributePanelScrollsBackToItsLabels)
{
    m_editor->show();
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "panel"));
    QTreeWidgetItem* row = addRow(*m_editor, TreeGroup_2D, "pic");
    ASSERT_NE(row, nullptr);
    m_editor->treeController().onTreeViewAction(row, 0);
    settle();
    QScrollArea* area = m_ui->p_2dScroll;
    ASSERT_TRUE(area->isVisible());
    // Narrower than its page: the page can be scrolled sideways and back.
    area->setFixedWidth(120);
    settle();
    QScrollBar* bar = area->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    EXPECT_TRUE(bar->isVisible()) << "no way back to the labels";
    bar->setValue(0);
    EXPECT_EQ(area->widget()->mapTo(area->viewport(), QPoint(0, 0)).x(), 0);
}

TEST_F(Messages, TheProgressBarEmptiesAfterAJob)
{
    auto bar = StatusBarController::instance();
    std::string error;
    ASSERT_TRUE(mx::runLongTask("Reading", [](mx::TaskProgress& p) { p.set("Reading", 60); }, &error));
    EXPECT_EQ(bar->shownProgress(), 100) << "the bar ends full";
    QTRY_COMPARE_WITH_TIMEOUT(bar->shownProgress(), 0, 30000);
}
