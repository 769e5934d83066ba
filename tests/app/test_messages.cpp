// What the window says, as the user reads it: the texts in the interface language, a rename that
// could not take the typed name, the frame-picture rules, the attribute panel that can be
// scrolled back, and the progress bar after a job.
#include <filesystem>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QTranslator>

#include "ChineseInterface.h"
#include "WindowFixture.h"
#include "core/Clock.h"
#include "core/Item.h"
#include "core/SafeWrite.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "core/gui/StatusBarController.h"
#include "pack/PackController.h"
#include "platform/os/Reason.h"
#include "tree/LongTask.h"
#include "views/TavoLibrary.h"
#include "ui_MxEditor.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

class Messages : public ChineseWindow
{
};

/// A rename typed into the name field: Return, or the focus leaving the field. A real box takes
/// the focus from the field while it shows, and the field says editingFinished then.
enum class Typed
{
    Return,     ///< returnPressed, then editingFinished as the box takes the focus and again after
    FocusOut,   ///< editingFinished alone, then again as the box takes the focus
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

TEST_F(Messages, TheChineseInterfaceLeavesNoEnglishInBoxesButtonsOrTheStatusBar)
{
    m_editor->show();
    m_ui->actionChinese->trigger();
    auto status = [] { return StatusBarController::instance()->message(); };
    auto expectChinese = [](const char* where, const QString& text) {
        EXPECT_FALSE(text.isEmpty()) << where;
        EXPECT_TRUE(englishWords(text).isEmpty())
            << where << ": " << text.toStdString() << " [" << englishWords(text).join(",").toStdString() << "]";
    };
    auto expectBoxChinese = [&](const char* where, const QString& button) {
        ASSERT_FALSE(m_prompt.asked.empty()) << where;
        const auto& box = m_prompt.asked.back();
        expectChinese(where, box.title + QStringLiteral(" ") + box.text);
        EXPECT_EQ(box.buttons, QStringList{button}) << where << ": " << box.buttons.join(",").toStdString();
    };
    const QString ok = chinese("Prompt", "Ok");
    const QString cancel = chinese("Prompt", "Cancel");
    ASSERT_NE(ok, QStringLiteral("Ok"));
    ASSERT_NE(cancel, QStringLiteral("Cancel"));

    // The template the project file names, or does not.
    open("plain", ",\"projecttype\":3");
    expectChinese("no template", status());
    EXPECT_EQ(status(), chinese("MxEditor", "project file names no template, using \"default\""));
    open("outside", ",\"projecttype\":3,\"template\":\"../../elsewhere\"");
    expectChinese("template refused", status());

    // A capture before the preview showed a frame.
    m_ui->actionScreenshot->trigger();
    expectChinese("capture", status());

    // A project from another computer naming a picture that is missing here: its record of where
    // its copies came from is not followed (no news to the user), and the report of what could
    // not be restored only tells.
    m_prompt.asked.clear();
    m_root.write("Projects/given/copies.json", "{\"hostname\":\"elsewhere\",\"copies\":[]}");
    open("given", ",\"projecttype\":3,\"2D\":[{\"itemname\":\"gone\",\"texpath\":\"gone_00000.png\"}]");
    settle();
    expectBoxChinese("a missing picture in a project from another computer", ok);

    // A warning that refuses what the user asked for: a frame picture of the wrong name.
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "words"));
    ASSERT_NE(addRow(*m_editor, TreeGroup_2D, "sun"), nullptr);
    QTreeWidgetItem* row = addRow(*m_editor, TreeGroup_2D, "moon");
    ASSERT_NE(row, nullptr);
    m_editor->treeController().onTreeViewAction(row, 0);
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const std::string picture = m_root.file("pictures/unnumbered.png");
    fs::create_directories(fs::path(picture).parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(picture)));
    m_prompt.asked.clear();
    m_prompt.fileAnswer = QString::fromStdString(picture);
    m_ui->p_btn_texture->click();
    expectBoxChinese("frame picture refused", ok);

    // A rename to a taken name.
    m_prompt.asked.clear();
    m_ui->p_text_name->setText(QStringLiteral("sun"));
    emit m_ui->p_text_name->returnPressed();
    expectBoxChinese("taken name", ok);

    // The reasons of the guarded file layer, shown in a box: a folder of the project that is a
    // link to one outside.
    const std::string project = m_root.file("Projects/words");
    const std::string outside = m_root.file("outside");
    fs::create_directories(outside);
    fs::remove_all(project + "/out");
    fs::create_directory_symlink(outside, project + "/out");
    std::string why;
    ASSERT_FALSE(mx::FolderRoot(project).makeFolders("out/sub", &why));
    m_prompt.asked.clear();
    Prompt::instance().warn(nullptr, chinese("PackController", "Warning"), QString::fromStdString(why));
    expectBoxChinese("a link in the project", ok);
    EXPECT_FALSE(fs::exists(outside + "/sub"));

    // The preview's refusal of a bundle, as its layer words it, in the status bar.
    const std::string junk = "not a bundle at all";
    EXPECT_EQ(mxtavo::mxCreateItemFromPackage(junk.data(), static_cast<int>(junk.size())), 0);
    char told[1024];
    ASSERT_GT(mxtavo::mxTakeMessage(told, static_cast<int>(sizeof told)), 0);
    StatusBarController::instance()->showMessage(told, 0);
    expectChinese("bundle refused", status());

    // Texts of the status bar the steps above do not reach.
    const std::pair<const char*, const char*> others[] = {
        {"TavoViewController", "bundle loaded"},
        {"TavoViewController", "bundle removed"},
        {"mxtavowidget", "can not save capture %1"},
        {"mxtavowidget", "Preview: %1"},
        {"PackController", "Packing bundle!"},
    };
    for (const auto& [context, text] : others)
        expectChinese(text, chinese(context, text));
}

TEST_F(Messages, ARenameThroughTheFieldSaysOnceWhichNameTheItemHas)
{
    m_editor->show();
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "renames"));
    ASSERT_NE(addRow(*m_editor, TreeGroup_2D, "sun"), nullptr);
    QTreeWidgetItem* row = addRow(*m_editor, TreeGroup_2D, "moon");
    ASSERT_NE(row, nullptr);
    QLineEdit* field = m_ui->p_text_name;
    // Under a real box the field loses the focus and says editingFinished while the box shows.
    m_prompt.whileShown = [field] { emit field->editingFinished(); };
    const struct
    {
        const char* typed;
        bool box;       // a box is shown
        bool takesIt;   // the item is named as typed
    } cases[] = {
        {"star", false, true},
        {"sun", true, false},
        {"materials", true, false},
        {"a/b", true, false},
    };
    int n = 0;
    for (const Typed how : {Typed::Return, Typed::FocusOut}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (how == Typed::Return ? " + Return" : " + focus out"));
            // A fresh name first, so every row starts from a name of its own.
            const QString before = QStringLiteral("moon%1").arg(++n);
            field->setText(before);
            emit field->editingFinished();
            ASSERT_EQ(row->text(0), before);
            m_prompt.asked.clear();

            field->setText(QString::fromLatin1(c.typed));
            if (how == Typed::Return)
                emit field->returnPressed();
            emit field->editingFinished();
            const QString now = row->text(0);
            EXPECT_EQ(now == QLatin1String(c.typed), c.takesIt) << now.toStdString();
            EXPECT_EQ(field->text(), now);
            if (!c.box) {
                EXPECT_TRUE(m_prompt.asked.empty()) << m_prompt.lines().front();
                continue;
            }
            ASSERT_EQ(m_prompt.asked.size(), 1u) << "said once";
            const QString text = m_prompt.asked[0].text;
            EXPECT_TRUE(text.contains(QStringLiteral("\"") + now + QStringLiteral("\""))) << text.toStdString();
            if (!c.takesIt && now != before) {
                EXPECT_FALSE(text.contains(QStringLiteral("\"") + before + QStringLiteral("\"")));
            }
        }
    }
}

TEST_F(Messages, GroupsTheEditorNamesAreNamedWithoutAWord)
{
    m_editor->show();
    ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, "groups"));
    TreeViewController& tc = m_editor->treeController();
    QStringList groups;
    for (const char* name : {"one", "two", "three"}) {
        QTreeWidgetItem* row = addRow(*m_editor, TreeGroup_2D, name);
        ASSERT_NE(row, nullptr);
        tc.onTreeViewInsertGroupItem();
        ASSERT_NE(row->parent(), nullptr);
        groups << row->parent()->text(0);
    }
    EXPECT_TRUE(m_prompt.asked.empty()) << m_prompt.lines().front();
    EXPECT_EQ(groups.removeDuplicates(), 0) << groups.join(",").toStdString();
    EXPECT_EQ(groups.front(), QStringLiteral("group"));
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

// ---- the reasons of the lower layers, read in the Chinese interface ----------------------------

/// Every reason a lower layer can give has a Chinese translation with the same places, and a
/// reason composed with its values reads wholly in Chinese: no English word is left but the
/// values themselves.
TEST_F(Messages, EveryReasonOfTheLowerLayersReadsWhollyInChinese)
{
    m_editor->show();
    m_ui->actionChinese->trigger();
    auto places = [](const QString& text) {
        static const QRegularExpression place(QStringLiteral("%[1-9]"));
        QStringList out;
        auto it = place.globalMatch(text);
        while (it.hasNext())
            out << it.next().captured();
        out.sort();
        return out;
    };
    ASSERT_GT(mx::allReasonSources().size(), 100u);
    for (const mx::ReasonSource& source : mx::allReasonSources()) {
        SCOPED_TRACE(source.text);
        const QString english = QString::fromUtf8(source.text);
        const QString translated = chinese("Reason", source.text);
        EXPECT_FALSE(translated.isEmpty());
        EXPECT_NE(translated, english);
        EXPECT_EQ(places(translated), places(english));
        // The values are marks no language writes; each shows once, as it was given.
        mx::Reason reason(source);
        const int count = places(english).size();
        for (int i = 1; i <= count; ++i)
            reason.arg("<" + std::to_string(i) + "%" + std::to_string(i) + ">");
        QString shown = mx::shownText(reason.carried());
        for (int i = 1; i <= count; ++i) {
            const QString mark = QStringLiteral("<%1%%1>").arg(i);
            EXPECT_EQ(shown.count(mark), 1) << shown.toStdString();
            shown.remove(mark);
        }
        EXPECT_TRUE(englishWords(shown).isEmpty()) << shown.toStdString() << " ["
                                                     << englishWords(shown).join(",").toStdString() << "]";
    }
}

/// Names the user wrote, made of the reasons' own words, reach the boxes and the status bar
/// byte for byte while the reason beside them is in Chinese: a picture that is no picture, and
/// a pack refused because a folder of the project is a link (the folder it points to stays as it
/// was).
TEST_F(Messages, NamesMadeOfTheReasonsOwnWordsAreShownAsWritten)
{
    m_editor->show();
    m_ui->actionChinese->trigger();
    const QString ok = chinese("Prompt", "Ok");
    const QString unsupported =
        chinese("Reason", "unsupported image format (PNG, JPEG, WebP, BMP and TGA images are read)");
    const QString linkedFolder = chinese("Reason", "'%1' in '%2' is a link to '%3'; linked folders are not used");
    ASSERT_FALSE(unsupported.isEmpty());
    ASSERT_FALSE(linkedFolder.isEmpty());
    const std::string names[] = {"missing x", "empty picture", "Permission denied", "x is a folder",
                                 "the missing parts", "50%2 done %1"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(m_editor->createProject(ProjectType_2D3D, name));
        m_ui->actionChinese->trigger();
        const QString project = QString::fromStdString(m_root.file("Projects/" + name));
        ASSERT_EQ(QString::fromStdString(m_holder->projectFolder()), project);

        // A picture that is no picture.
        QTreeWidgetItem* row = addRow(*m_editor, TreeGroup_2D, "pic");
        ASSERT_NE(row, nullptr);
        m_editor->treeController().onTreeViewAction(row, 0);
        const std::string picture = m_root.write("pictures/" + name + ".png", name);
        m_prompt.asked.clear();
        m_prompt.fileAnswer = QString::fromStdString(picture);
        m_ui->p_btn_texture->click();
        ASSERT_EQ(m_prompt.asked.size(), 1u);
        QString box = m_prompt.asked[0].text;
        EXPECT_TRUE(box.contains(QStringLiteral("%1：%2").arg(QString::fromStdString(picture), unsupported)))
            << box.toStdString();
        EXPECT_EQ(m_prompt.asked[0].buttons, QStringList{ok});
        box.remove(QString::fromStdString(picture));
        EXPECT_TRUE(englishWords(box).isEmpty()) << box.toStdString();

        // The pack stops at a folder of the project that is a link.
        const std::string outside = m_root.file("outside/" + name);
        m_root.write("outside/" + name + "/keep.txt", name);
        fs::remove_all(project.toStdString() + "/out");
        fs::create_directory_symlink(outside, project.toStdString() + "/out");
        m_prompt.asked.clear();
        m_ui->p_cmb_pack->setCurrentIndex(PackType_Auto);
        m_ui->p_btn_pack_bundle->click();
        const QString reason = linkedFolder.arg(QStringLiteral("out"), project, QString::fromStdString(outside));
        const QString status = StatusBarController::instance()->message();
        EXPECT_TRUE(status.contains(reason)) << status.toStdString();
        ASSERT_FALSE(m_prompt.asked.empty());
        EXPECT_TRUE(m_prompt.asked.back().text.contains(reason)) << m_prompt.asked.back().text.toStdString();
        for (QString text : {status, m_prompt.asked.back().text}) {
            text.remove(project).remove(QString::fromStdString(outside)).remove(QStringLiteral("\u201cout\u201d"));
            EXPECT_TRUE(englishWords(text).isEmpty()) << text.toStdString();
        }
        EXPECT_EQ(mxtest::TempRoot::read(outside + "/keep.txt"), name);
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    }
}

/// Every pack mode and a save that warns leave the progress bar empty, and the status bar shows
/// the outcome whole on its one line, the details in its tooltip.
TEST_F(Messages, PackModesAndSavesLeaveTheBarEmptyAndTheOutcomeOnOneLine)
{
    m_editor->resize(1200, 800);
    m_editor->show();
    m_ui->actionChinese->trigger();
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const std::string picture = m_root.file("art/modes.png");
    fs::create_directories(fs::path(picture).parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(picture)));
    open("modes", ",\"projecttype\":19,\"2D\":[{\"itemname\":\"a\",\"texpath\":\"" + picture + "\",\"childcnt\":0}]");
    settle();
    m_ui->actionChinese->trigger();
    m_ui->actionWebp->trigger();
    auto bar = StatusBarController::instance();
    // The bar's message label: the one showing the message's first line.
    auto label = [&]() -> QLabel* {
        for (QLabel* l : m_ui->statusBar->findChildren<QLabel*>())
            if (!l->toolTip().isEmpty() && l->toolTip() == bar->message())
                return l;
        return nullptr;
    };
    const QString project = QString::fromStdString(m_holder->projectFolder());
    const struct
    {
        int mode;
        const char* outcome;  // the first line, in the MxEditor context; nullptr: a bundle path
    } modes[] = {
        {PackType_Step1, "Step 1 done: the bundle's files were built; Step 2 zips them."},
        {PackType_Step2, nullptr},
        {PackType_Auto, nullptr},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        m_ui->p_cmb_pack->setCurrentIndex(m.mode);
        m_ui->p_btn_pack_bundle->click();
        settle();
        EXPECT_EQ(bar->shownProgress(), 0);
        QLabel* shown = label();
        ASSERT_NE(shown, nullptr) << bar->message().toStdString();
        const QString line = shown->text();
        EXPECT_EQ(line, bar->message().section(QLatin1Char('\n'), 0, 0));
        if (m.outcome)
            EXPECT_EQ(line, chinese("MxEditor", m.outcome));
        else
            EXPECT_TRUE(line.contains(project + QStringLiteral("/build/iOS/modes_debug.bundle"))) << line.toStdString();
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(line), shown->contentsRect().width())
            << "cut: " << line.toStdString();
        QString words = line;
        words.remove(project);
        EXPECT_TRUE(englishWords(words).isEmpty()) << line.toStdString();
    }

    // A save that warns: the original picture is gone and the project's own copy too.
    fs::remove(picture);
    fs::remove_all(project.toStdString() + "/res");
    int progressWhileWarned = -1;
    m_prompt.whileShown = [&] { progressWhileWarned = bar->shownProgress(); };
    m_prompt.asked.clear();
    m_ui->actionSave_Project->trigger();
    m_prompt.whileShown = nullptr;
    ASSERT_FALSE(m_prompt.asked.empty());
    EXPECT_EQ(m_prompt.asked.back().buttons, QStringList{chinese("Prompt", "Ok")});
    EXPECT_EQ(progressWhileWarned, 0) << m_prompt.asked.back().text.toStdString();
    EXPECT_EQ(bar->shownProgress(), 0);
}

/// Qt's own dialogs speak Chinese in the Chinese interface, as Qt's own catalogue words them: the
/// file dialog's labels and buttons, and the details button of a box too long to show whole.
TEST_F(Messages, QtsOwnDialogsSpeakChinese)
{
    m_editor->show();
    m_ui->actionChinese->trigger();
    QTranslator qt;
    ASSERT_TRUE(qt.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)));
    static const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));

    // Closes the first modal dialog of type T once it shows, after read looked at it.
    auto whenShown = [](auto read) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, read] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            poll->stop();
            poll->deleteLater();
            read(modal);
        });
        poll->start(20);
    };

    QtPrompt real;
    QStringList fileDialog;
    whenShown([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return modal->close();
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            auto* l = dialog->findChild<QLabel*>(QString::fromLatin1(name));
            fileDialog << (l ? l->text() : QString());
        }
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        for (QDialogButtonBox::StandardButton b : {QDialogButtonBox::Open, QDialogButtonBox::Cancel})
            fileDialog << (buttons && buttons->button(b) ? buttons->button(b)->text() : QString());
        dialog->reject();
        return true;
    });
    EXPECT_TRUE(real.openFileName(m_editor.get(), QStringLiteral("x"), QString::fromStdString(m_root.path()),
                                  QStringLiteral("*.png"))
                    .isEmpty());
    ASSERT_EQ(fileDialog.size(), 5);
    EXPECT_EQ(fileDialog[0], qt.translate("QFileDialog", "Look in:"));
    EXPECT_EQ(fileDialog[1], qt.translate("QFileDialog", "File &name:"));
    EXPECT_EQ(fileDialog[2], qt.translate("QFileDialog", "Files of type:"));
    for (const QString& text : fileDialog)
        EXPECT_TRUE(text.contains(han)) << text.toStdString();

    // A box of more lines than it shows: the rest is behind its details button.
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("/Projects/missing x/res/%1.png").arg(i);
    QString details;
    whenShown([&](QWidget* modal) {
        for (QPushButton* b : modal->findChildren<QPushButton*>()) {
            if (b->text() != chinese("Prompt", "Ok"))
                details = b->text();
        }
        for (QPushButton* b : modal->findChildren<QPushButton*>()) {
            if (b->text() == chinese("Prompt", "Ok"))
                b->click();
        }
        return true;
    });
    real.warn(m_editor.get(), QStringLiteral("x"), lines.join(QLatin1Char('\n')));
    EXPECT_EQ(details, qt.translate("QMessageBox", "Show Details..."));
    EXPECT_TRUE(details.contains(han)) << details.toStdString();
}
