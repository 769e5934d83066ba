#pragma once

// The main window's widgets that the project tree works on besides the attribute panel: a narrow
// view of the window's form, so that the tree needs no generated form header. The window (or a
// test) hands its form to the controller, which fills this with fromForm() when first needed.
class BaseMeshViewer;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;
class mxtavowidget;

struct TreeWidgets
{
    QWidget* centralWidget = nullptr;
    QTreeWidget* p_tree_scene = nullptr;
    QTreeWidget* p_tree_bundle = nullptr;
    mxtavowidget* p_tavoView = nullptr;
    BaseMeshViewer* p_frontView = nullptr;
    BaseMeshViewer* p_leftView = nullptr;
    BaseMeshViewer* p_freeView = nullptr;
    QPushButton* p_btn_add_item = nullptr;
    QPushButton* p_btn_delete_item = nullptr;
    QPushButton* p_btn_moveup_item = nullptr;
    QPushButton* p_btn_movedown_item = nullptr;
    QPushButton* p_btn_weight_3d = nullptr;
    QWidget* p_g_texture_ar = nullptr;
    QLineEdit* p_text_name = nullptr;
    QLineEdit* p_text_name_ar = nullptr;
    QLineEdit* p_text_name_sarv = nullptr;
    QLineEdit* p_text_name_3d = nullptr;
    QLineEdit* p_text_name_anim = nullptr;
    QLineEdit* p_text_head = nullptr;

    /// Takes the widgets of the same names from form (the main window's generated form).
    template <class Form>
    static TreeWidgets fromForm(const Form& form)
    {
        TreeWidgets w;
        w.centralWidget = form.centralWidget;
        w.p_tree_scene = form.p_tree_scene;
        w.p_tree_bundle = form.p_tree_bundle;
        w.p_tavoView = form.p_tavoView;
        w.p_frontView = form.p_frontView;
        w.p_leftView = form.p_leftView;
        w.p_freeView = form.p_freeView;
        w.p_btn_add_item = form.p_btn_add_item;
        w.p_btn_delete_item = form.p_btn_delete_item;
        w.p_btn_moveup_item = form.p_btn_moveup_item;
        w.p_btn_movedown_item = form.p_btn_movedown_item;
        w.p_btn_weight_3d = form.p_btn_weight_3d;
        w.p_g_texture_ar = form.p_g_texture_ar;
        w.p_text_name = form.p_text_name;
        w.p_text_name_ar = form.p_text_name_ar;
        w.p_text_name_sarv = form.p_text_name_sarv;
        w.p_text_name_3d = form.p_text_name_3d;
        w.p_text_name_anim = form.p_text_name_anim;
        w.p_text_head = form.p_text_head;
        return w;
    }
};
