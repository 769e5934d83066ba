// The parameter board: rows built from the template lists, edits written into the shown row.
#include <QAction>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>

#include "AttrFixture.h"
#include "tree/ParamBoard.h"

namespace {

// Builds one template record from a name, a type and an optional range. min and max stay 0 for
// types that have no range.
TemplateParam record(const std::string& name, const std::string& type, float min = 0, float max = 0)
{
    TemplateParam p;
    p.m_paramName = name;
    p.m_paramType = type;
    p.m_min = min;
    p.m_max = max;
    return p;
}

class Board : public AttrFixture
{
protected:
    // SetUp swaps the singleton's global and model lists for fixed ones so the board layout is
    // known. The old lists are kept for TearDown. A skipped fixture touches neither.
    void SetUp() override
    {
        AttrFixture::SetUp();
        if (IsSkipped())
            return;
        auto holder = MainDataHolder::getInstance();
        m_savedGlobals = holder->m_globalParams;
        m_savedModels = holder->m_modelParams;
        TemplateParam tint = record("tint", "color");
        tint.m_colorR = 1.0f;
        // The global list is a 0..2 slider plus a colour whose red channel is 1.
        holder->m_globalParams = {record("gloss", "slider", 0, 2), tint};
        // The model list has five records: one for each type the board builds widgets for, plus
        // "note" of type "other".
        holder->m_modelParams = {record("gloss", "slider", 0, 2), record("label", "edit"),
                                 record("tex_albedo", "texture"), record("tint", "color"), record("note", "other")};
        m_board = std::make_unique<ParamBoard>(&m_ui, m_attr.get());
        // The board writes into whatever row the provider returns, which here is the panel's
        // current item.
        m_board->setSelectedItemProvider([this] { return m_attr->currentItem(); });
        // itemModified raises the same counter the panel already uses.
        QObject::connect(m_board.get(), &ParamBoard::itemModified, [this] { ++m_modified; });
        // The board is built after the lists are replaced, since its rows come from them.
        m_board->rebuild();
    }
    void TearDown() override
    {
        // The lists are restored only when SetUp got past the skip check, because only then were
        // they saved.
        if (!IsSkipped()) {
            auto holder = MainDataHolder::getInstance();
            holder->m_globalParams = m_savedGlobals;
            holder->m_modelParams = m_savedModels;
        }
        AttrFixture::TearDown();
    }

    /// A sub-mesh row with copies of the model list, shown in the panel.
    Item_3d* showSubMesh(const std::string& name)
    {
        // The row gets a copy of the model list, so its record indexes match the board: gloss 0,
        // label 1, tex_albedo 2, tint 3, note 4. rebuildParamIndex runs after m_params is
        // replaced.
        Item_3d* it = add3d(name, Item3dNodeType_subMesh, true);
        it->m_params = MainDataHolder::getInstance()->m_modelParams;
        it->rebuildParamIndex();
        show(it);
        return it;
    }

    template <class W>
    W* find(const char* name) const
    {
        // The search is limited to the m_param container. This keeps global rows of the same name
        // under g_param from matching.
        return m_ui.centralWidget->findChild<QWidget*>("m_param")->findChild<W*>(QString::fromLatin1(name));
    }

    std::unique_ptr<ParamBoard> m_board;
    std::vector<TemplateParam> m_savedGlobals, m_savedModels;
};

TEST_F(Board, BuildsOneRowPerParameter)
{
    QWidget* board = m_ui.p_scrollArea->widget();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->objectName(), "paramboard");
    EXPECT_EQ(board->size(), QSize(220, (5 + 5) * 30));
    struct Row { const char* name; const char* cls; QRect geometry; };
    // Model rows sit 30 pixels apart in list order, at y 3, 33, 63 and 93. Texture and colour rows
    // pair a 98-wide field with an 18-wide button at x 194.
    const Row rows[] = {
        {"gloss", "QSlider", QRect(90, 3, 80, 20)},
        {"gloss_edit", "QLineEdit", QRect(175, 3, 40, 18)},
        {"label", "QLineEdit", QRect(90, 33, 122, 18)},
        {"tex_albedo", "QLineEdit", QRect(90, 63, 98, 18)},
        {"_tex_albedo", "QPushButton", QRect(194, 60, 18, 24)},
        {"tint_color", "QLineEdit", QRect(90, 93, 98, 18)},
        {"tint", "QPushButton", QRect(194, 90, 18, 24)},
    };
    for (const Row& r : rows) {
        QWidget* w = find<QWidget>(r.name);
        ASSERT_NE(w, nullptr) << r.name;
        EXPECT_STREQ(w->metaObject()->className(), r.cls) << r.name;
        EXPECT_EQ(w->geometry(), r.geometry) << r.name;
    }
    // The slider always spans 0..1000000, whatever the record's range. For 0..2, a value of 1.0
    // sits at 500000.
    EXPECT_EQ(find<QSlider>("gloss")->maximum(), 1000000);
    EXPECT_TRUE(find<QLineEdit>("tex_albedo")->isReadOnly());
    // The "other" type gets its caption only; the g_param rows are hidden at first.
    EXPECT_EQ(find<QWidget>("note"), nullptr);
    // There are five direct labels, one caption per model record, the "note" row included.
    EXPECT_EQ(m_ui.centralWidget->findChild<QWidget*>("m_param")->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 5);
    EXPECT_FALSE(m_ui.centralWidget->findChild<QWidget*>("g_param")->isVisibleTo(board));
}

// With both lists empty, rebuild still returns a 220 × 150 board that has no captions.
TEST_F(Board, EmptyTemplateGivesAnEmptyBoard)
{
    auto holder = MainDataHolder::getInstance();
    holder->m_globalParams.clear();
    holder->m_modelParams.clear();
    QWidget* board = m_board->rebuild();
    EXPECT_EQ(board->size(), QSize(220, 150));
    EXPECT_TRUE(board->findChildren<QLabel*>().isEmpty());  // no rows, no dialogs
}

TEST_F(Board, SliderAndEditWriteIntoTheShownRow)
{
    Item_3d* it = showSubMesh("lips");
    const int before = m_modified;
    // 500000 of 1000000 over the range 0..2 gives 1.0. The edit echoes it with two decimals.
    find<QSlider>("gloss")->setValue(500000);
    EXPECT_FLOAT_EQ(it->m_params[0].m_value, 1.0f);
    EXPECT_EQ(find<QLineEdit>("gloss_edit")->text(), "1.00");
    EXPECT_GT(m_modified, before);

    QLineEdit* edit = find<QLineEdit>("gloss_edit");
    // setText alone does not write, so editingFinished is emitted. A value of 1.5 moves the slider
    // to 750000.
    edit->setText("1.5");
    emit edit->editingFinished();
    EXPECT_FLOAT_EQ(it->m_params[0].m_value, 1.5f);
    EXPECT_EQ(find<QSlider>("gloss")->value(), 750000);
    EXPECT_EQ(edit->text(), "1.50");

    edit->setText("7");  // above max: the slider stops at its end and max is stored
    emit edit->editingFinished();
    EXPECT_EQ(find<QSlider>("gloss")->value(), 1000000);
    EXPECT_FLOAT_EQ(it->m_params[0].m_value, 2.0f);

    // Edit rows write on returnPressed, into m_strValue rather than m_value.
    QLineEdit* label = find<QLineEdit>("label");
    label->setText("hello");
    emit label->returnPressed();
    EXPECT_EQ(it->m_params[1].m_strValue, "hello");
}

TEST_F(Board, RefreshShowsEachRowWithoutWritingBack)
{
    Item_3d* a = showSubMesh("a");
    Item_3d* b = add3d("b", Item3dNodeType_subMesh, false);
    b->m_params = a->m_params;
    b->m_params[0].m_value = 0.3333333f;  // not a multiple of a slider step
    b->m_params[1].m_strValue = "bee";
    b->m_params[3].m_colorG = 1.0f;
    b->rebuildParamIndex();
    // b's mesh is selected before show(b).
    BaseMeshViewer::selectMesh(b->getMesh(), true);
    const int before = m_modified;
    show(b);
    EXPECT_EQ(find<QLineEdit>("label")->text(), "bee");
    // Each colour channel is shown × 255, so a green of 1.0 reads "0,255,0".
    EXPECT_EQ(find<QLineEdit>("tint_color")->text(), "0,255,0");
    // The slider stands at the position sliderPosition gives for the stored value. The stored
    // value keeps its unrounded 0.3333333, and no modification is counted.
    EXPECT_EQ(find<QSlider>("gloss")->value(), AttrController::sliderPosition(b->m_params[0], 0.3333333f));
    EXPECT_FLOAT_EQ(b->m_params[0].m_value, 0.3333333f);
    EXPECT_EQ(m_modified, before);
    // The "Global Params" row shows g_param, sub-mesh rows m_param; file rows hide the board.
    Item_3d* global = add3d("Global Params", Item3dNodeType_global, true);
    global->m_params = MainDataHolder::getInstance()->m_globalParams;
    global->rebuildParamIndex();
    show(global);
    // The "Global Params" row shows the g_param container and hides m_param.
    EXPECT_TRUE(m_ui.centralWidget->findChild<QWidget*>("g_param")->isVisibleTo(m_window.get()));
    EXPECT_FALSE(m_ui.centralWidget->findChild<QWidget*>("m_param")->isVisibleTo(m_window.get()));
    Item_3d* file = add3d("file", Item3dNodeType_file, true);
    show(file);
    // A file row hides the whole board.
    EXPECT_FALSE(m_board->board()->isVisibleTo(m_window.get()));
}

TEST_F(Board, ColourPickStoresAndRebuildClosesTheDialog)
{
    Item_3d* it = showSubMesh("lips");
    QPushButton* button = find<QPushButton>("tint");
    // Each colour button carries its dialog in the "colorDialog" property. A QPointer nulls itself
    // when the dialog is deleted.
    QPointer<QColorDialog> dialog = qobject_cast<QColorDialog*>(qvariant_cast<QObject*>(button->property("colorDialog")));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget() != nullptr, true);
    button->click();
    EXPECT_TRUE(dialog->isVisible());
    const int before = m_modified;
    // 128 / 255 is written both into the shown row and into the singleton's model list.
    emit dialog->colorSelected(QColor(255, 128, 0));
    EXPECT_FLOAT_EQ(it->m_params[3].m_colorR, 1.0f);
    EXPECT_FLOAT_EQ(it->m_params[3].m_colorG, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(MainDataHolder::getInstance()->m_modelParams[3].m_colorG, 128.0f / 255.0f);
    EXPECT_EQ(find<QLineEdit>("tint_color")->text(), "255,128,0");
    EXPECT_GT(m_modified, before);
    // Rebuilding deletes the old dialog, which nulls the QPointer.
    m_board->rebuild();
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(Board, EditsReachThePreview)
{
    std::vector<PreviewCall> calls;
    // The hook collects each preview call so the test can inspect it.
    m_attr->setPreviewHook([&](const PreviewCall& c) { calls.push_back(c); });
    auto holder = MainDataHolder::getInstance();
    const int savedType = holder->m_projectType;

    Item_3d* it = showSubMesh("lips");
    calls.clear();
    // One slider move sends one setParam_f. Its name is JSON holding the row and the parameter,
    // and its value is the row's new value.
    find<QSlider>("gloss")->setValue(500000);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "setParam_f");
    EXPECT_EQ(calls[0].name, R"({"thing":"lips","param":"gloss"})");
    EXPECT_DOUBLE_EQ(calls[0].values.at(0), 1.0);

    QLineEdit* label = find<QLineEdit>("label");
    label->setText("hi");
    calls.clear();
    emit label->returnPressed();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "setParam_s");
    EXPECT_EQ(calls[0].text, "hi");

    calls.clear();
    QPushButton* button = find<QPushButton>("tint");
    auto* dialog = qobject_cast<QColorDialog*>(qvariant_cast<QObject*>(button->property("colorDialog")));
    emit dialog->colorSelected(QColor(0, 255, 0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "setParam_fv");
    // The picked colour is sent as three channels in 0..1.
    EXPECT_EQ(calls[0].values, (std::vector<double>{0.0, 1.0, 0.0}));

    // Avix projects address the avatar controller and the current bundle by the plain name.
    holder->m_projectType = ProjectType_Avix;
    calls.clear();
    find<QSlider>("gloss")->setValue(250000);
    holder->m_projectType = savedType;
    // Avix sends four calls: a string and a float to the controller, then the same pair to the
    // current bundle. 250000 maps to 0.5.
    ASSERT_EQ(calls.size(), 4u);
    const char* methods[] = {"setControllerParam_s", "setControllerParam_f", "setCurrentParam_s", "setCurrentParam_f"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(calls[i].method, methods[i]);
    EXPECT_EQ(calls[0].name, "res_tpye");
    EXPECT_EQ(calls[0].text, "lips");
    EXPECT_EQ(calls[1].name, "gloss");
    EXPECT_DOUBLE_EQ(calls[1].values.at(0), 0.5);

    // Showing the row again moves no slider and sends nothing.
    calls.clear();
    // Reshowing the same row leaves the slider where it is, and no call is sent.
    show(it);
    EXPECT_TRUE(calls.empty());

    // Showing a row whose slider stands elsewhere sends that row's stored value, unquantised.
    Item_3d* other = add3d("brows", Item3dNodeType_subMesh, false);
    other->m_params = it->m_params;
    other->m_params[0].m_value = 0.3333333f;
    other->rebuildParamIndex();
    BaseMeshViewer::selectMesh(other->getMesh(), true);
    calls.clear();
    show(other);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "setParam_f");
    EXPECT_EQ(calls[0].name, R"({"thing":"brows","param":"gloss"})");
    // The value sent is the stored float widened to double, not the slider's rounded position. The
    // row keeps its value.
    EXPECT_DOUBLE_EQ(calls[0].values.at(0), double(0.3333333f));
    EXPECT_FLOAT_EQ(other->m_params[0].m_value, 0.3333333f);
}

// paramMessage names the global row "<global>" and escapes a quote inside a row name.
TEST(ParamMessage, NamesTheRowAndEscapes)
{
    Item_3d global;
    global.setType(ItemType_3d);
    global.setName("Global Params");
    global.setNodeType(Item3dNodeType_global);
    Item_3d row;
    row.setType(ItemType_3d);
    row.setName("lip\"s");
    row.setNodeType(Item3dNodeType_subMesh);
    struct Case { const Item* item; const char* param; const char* expected; };
    const Case cases[] = {
        {&global, "gloss", R"({"thing":"<global>","param":"gloss"})"},
        {&row, "gloss", R"({"thing":"lip\"s","param":"gloss"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttrController::paramMessage(c.item, c.param), c.expected);
    TemplateParam p = record("x", "slider", 0, 2);
    // sliderPosition clamps to the slider's ends: 9 above max 2 gives 1000000, and -1 below min 0
    // gives 0.
    EXPECT_EQ(AttrController::sliderPosition(p, 1.0f), 500000);
    EXPECT_EQ(AttrController::sliderPosition(p, 9.0f), 1000000);
    EXPECT_EQ(AttrController::sliderPosition(p, -1.0f), 0);
    // colorText truncates: 0.5 × 255 = 127.5 becomes 127.
    EXPECT_EQ(AttrController::colorText(1.0f, 0.5f, 0.0f), "255,127,0");
}

} // namespace

TEST_F(Board, TextureButtonsWorkAsSoonAsTheBoardIsBuilt)
{
    // Stands in for the tree controller's texture slot.
    QAction receiver(nullptr);
    QSignalSpy asked(&receiver, &QAction::triggered);
    // The receiver is set before rebuild. Buttons made by each rebuild forward their click to it
    // exactly once.
    m_board->setTextureReceiver(&receiver, SLOT(trigger()));
    m_board->rebuild();
    showSubMesh("body");
    auto* button = find<QPushButton>("_tex_albedo");
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(asked.count(), 1);
    // A second rebuild makes new buttons, wired the same way, and nothing twice.
    m_board->rebuild();
    find<QPushButton>("_tex_albedo")->click();
    EXPECT_EQ(asked.count(), 2);
}
