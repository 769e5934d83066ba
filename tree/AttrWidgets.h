/*
 * AttrWidgets is a copy of non-owning widget pointers, all null by default, filled from any form
 * type that has members of the same names. fromForm copies the first group of fields itself and
 * hands the rest to readOtherPages, so each field is copied by exactly one of the two.
 * AttrWidgetsRef holds such a copy either outright or together with a reader of a form pointer.
 * With a reader, each access through get() or operator-> copies the form again for as long as the
 * copy's centralWidget is null. The parameter board code reaches the preview through p_tavoView
 * and finds its editors by searching centralWidget.
 */
#pragma once

// The main window's widgets that the attribute panel and the parameter board work on: a narrow
// view of the window's form, so that the project tree needs no generated form header. The
// window (or a test) fills it from its form with fromForm().
#include <functional>

// Forward declarations are enough because the struct only stores pointers; a file that calls
// through a field includes the widget's header itself, as AttrController_param.cpp does.
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QWidget;
class mxtavowidget;

// A plain aggregate: copying it copies the pointers, not the widgets, and a default-made one names
// no widget at all. Users test a field before calling through it, as previewReady does with
// p_tavoView.
struct AttrWidgets
{
    // AttrWidgetsRef::get takes a null here to mean a form not yet set up. refreshParamBoard
    // searches it for "paramboard", "g_param" and "m_param", so it must be non-null by then.
    QWidget* centralWidget = nullptr;
    // Null means no preview: without a hook previewReady is then false, and sendPreview drops the
    // call.
    mxtavowidget* p_tavoView = nullptr;
    // This field and those down to p_chk_isactiveonce are copied by fromForm itself, in the same
    // order as declared here.
    QTabWidget* p_Attr2ds = nullptr;
    QWidget* p_2dAttrTab = nullptr;
    QLineEdit* p_text_name = nullptr;
    QWidget* p_g_texture = nullptr;
    QLineEdit* p_text_texture = nullptr;
    QWidget* p_g_texturefliphorizontal = nullptr;
    QCheckBox* p_chk_flipHorizontal = nullptr;
    QWidget* p_g_textureflipvertical = nullptr;
    QCheckBox* p_chk_flipVertical = nullptr;
    QWidget* p_g_item_ztype = nullptr;
    QComboBox* p_combo_item_ztype = nullptr;
    QWidget* p_g_rotation_type = nullptr;
    QComboBox* p_combo_rotation_type = nullptr;
    QWidget* p_g_islandscape = nullptr;
    QCheckBox* p_chk_islandscape = nullptr;
    QWidget* p_g_position = nullptr;
    QDoubleSpinBox* p_spin_x = nullptr;
    QDoubleSpinBox* p_spin_y = nullptr;
    QLabel* p_label_z = nullptr;
    QDoubleSpinBox* p_spin_z = nullptr;
    QWidget* p_g_keepaspect = nullptr;
    QCheckBox* p_chk_aspectratio = nullptr;
    QWidget* p_g_rect = nullptr;
    QDoubleSpinBox* p_spin_height = nullptr;
    QDoubleSpinBox* p_spin_width = nullptr;
    QWidget* p_g_depth_test = nullptr;
    QCheckBox* p_chk_depth_test = nullptr;
    QWidget* p_2dAniTab = nullptr;
    QWidget* p_g_fps = nullptr;
    QDoubleSpinBox* p_spin_fps = nullptr;
    QWidget* p_g_triggerstart = nullptr;
    QComboBox* p_combo_triggerstart = nullptr;
    QCheckBox* p_chk_betriggered = nullptr;
    QWidget* p_g_startaction = nullptr;
    QComboBox* p_combo_faceaction_start = nullptr;
    QCheckBox* p_chk_needkeepfaceaction = nullptr;
    QWidget* p_g_handaction = nullptr;
    QComboBox* p_combo_handaction = nullptr;
    QWidget* p_g_looptype = nullptr;
    QComboBox* p_combo_looptype = nullptr;
    QWidget* p_g_loopcount = nullptr;
    QSpinBox* p_spin_loopcount = nullptr;
    QWidget* p_g_triggerend = nullptr;
    QComboBox* p_combo_triggerend = nullptr;
    QWidget* p_g_endaction = nullptr;
    QComboBox* p_combo_faceaction_end = nullptr;
    QWidget* p_g_triggernext = nullptr;
    QLineEdit* p_text_triggernext = nullptr;
    QWidget* p_g_isactiveonce = nullptr;
    QCheckBox* p_chk_isactiveonce = nullptr;
    // From here to the end the fields are copied by readOtherPages, in the same order. A new field
    // needs a line in one of the two functions, or it stays null when read from a form.
    QTabWidget* p_AttrSarv = nullptr;
    QLineEdit* p_text_name_sarv = nullptr;
    QLineEdit* p_text_texture_sarv = nullptr;
    QTabWidget* p_AttrArs = nullptr;
    QLineEdit* p_text_texture_ar = nullptr;
    QLineEdit* p_text_name_ar = nullptr;
    QWidget* p_g_advblend = nullptr;
    QCheckBox* p_chk_advblend = nullptr;
    QCheckBox* p_chk_highres = nullptr;
    QLineEdit* p_text_changeface = nullptr;
    QCheckBox* p_chk_wrap_armesh = nullptr;
    QTabWidget* p_AttrAnims = nullptr;
    QLineEdit* p_text_name_anim = nullptr;
    QWidget* p_g_mesh_anim = nullptr;
    QLineEdit* p_text_mesh_anim = nullptr;
    QComboBox* p_combo_item_anim = nullptr;
    QCheckBox* p_chk_physical = nullptr;
    QWidget* p_g_startaction_anim = nullptr;
    QComboBox* p_combo_faceaction_start_anim = nullptr;
    QCheckBox* p_chk_needkeepfaceaction_anim = nullptr;
    QComboBox* p_combo_looptype_anim = nullptr;
    QComboBox* p_combo_triggerstart_anim = nullptr;
    QCheckBox* p_chk_betriggered_anim = nullptr;
    QDoubleSpinBox* p_spin_fps_anim = nullptr;
    QWidget* p_g_endaction_anim = nullptr;
    QComboBox* p_combo_faceaction_end_anim = nullptr;
    QComboBox* p_combo_triggerend_anim = nullptr;
    QCheckBox* p_chk_isactiveonce_anim = nullptr;
    QWidget* p_g_loopcount_anim = nullptr;
    QSpinBox* p_spin_loopcount_anim = nullptr;
    QWidget* p_g_triggernext_anim = nullptr;
    QLineEdit* p_text_triggernext_anim = nullptr;
    QTabWidget* p_Attr3ds = nullptr;
    QLineEdit* p_text_name_3d = nullptr;
    QWidget* p_g_mesh_3d = nullptr;
    QLineEdit* p_text_mesh_3d = nullptr;
    QWidget* p_g_weight_3d = nullptr;
    QLineEdit* p_text_weight_3d = nullptr;
    QTabWidget* p_transform = nullptr;
    QDoubleSpinBox* p_spin_3d_px = nullptr;
    QDoubleSpinBox* p_spin_3d_pz = nullptr;
    QDoubleSpinBox* p_spin_3d_py = nullptr;
    QDoubleSpinBox* p_spin_3d_rx = nullptr;
    QDoubleSpinBox* p_spin_3d_rz = nullptr;
    QDoubleSpinBox* p_spin_3d_ry = nullptr;
    QDoubleSpinBox* p_spin_3d_sx = nullptr;
    QDoubleSpinBox* p_spin_3d_sz = nullptr;
    QDoubleSpinBox* p_spin_3d_sy = nullptr;
    QScrollArea* p_scrollArea = nullptr;
    QWidget* p_3dAniTab = nullptr;
    QDoubleSpinBox* p_spin_fps_3d = nullptr;
    QComboBox* p_combo_triggerstart_3d = nullptr;
    QCheckBox* p_chk_betriggered_3d = nullptr;
    QWidget* p_g_startaction_3d = nullptr;
    QComboBox* p_combo_faceaction_start_3d = nullptr;
    QCheckBox* p_chk_needkeepfaceaction_3d = nullptr;
    QComboBox* p_combo_looptype_3d = nullptr;
    QWidget* p_g_loopcount_3d = nullptr;
    QSpinBox* p_spin_loopcount_3d = nullptr;
    QComboBox* p_combo_triggerend_3d = nullptr;
    QWidget* p_g_endaction_3d = nullptr;
    QComboBox* p_combo_faceaction_end_3d = nullptr;
    QWidget* p_g_triggernext_3d = nullptr;
    QLineEdit* p_text_triggernext_3d = nullptr;
    QCheckBox* p_chk_isactiveonce_3d = nullptr;

    /// Takes the widgets of the same names from form (the main window's generated form).
    template <class Form>
    static AttrWidgets fromForm(const Form& form)
    {
        // Form being const makes only its pointer members const, not the widgets they point at, so
        // the widget pointers copy out unchanged. Form needs only members of these names whose
        // types convert to the field types; a missing one fails to compile where fromForm is used.
        AttrWidgets w;
        // A form read before its setup gives null here, and that null makes AttrWidgetsRef read
        // the form again on its next access.
        w.centralWidget = form.centralWidget;
        w.p_tavoView = form.p_tavoView;
        w.p_Attr2ds = form.p_Attr2ds;
        w.p_2dAttrTab = form.p_2dAttrTab;
        w.p_text_name = form.p_text_name;
        w.p_g_texture = form.p_g_texture;
        w.p_text_texture = form.p_text_texture;
        w.p_g_texturefliphorizontal = form.p_g_texturefliphorizontal;
        w.p_chk_flipHorizontal = form.p_chk_flipHorizontal;
        w.p_g_textureflipvertical = form.p_g_textureflipvertical;
        w.p_chk_flipVertical = form.p_chk_flipVertical;
        w.p_g_item_ztype = form.p_g_item_ztype;
        w.p_combo_item_ztype = form.p_combo_item_ztype;
        w.p_g_rotation_type = form.p_g_rotation_type;
        w.p_combo_rotation_type = form.p_combo_rotation_type;
        w.p_g_islandscape = form.p_g_islandscape;
        w.p_chk_islandscape = form.p_chk_islandscape;
        w.p_g_position = form.p_g_position;
        w.p_spin_x = form.p_spin_x;
        w.p_spin_y = form.p_spin_y;
        w.p_label_z = form.p_label_z;
        w.p_spin_z = form.p_spin_z;
        w.p_g_keepaspect = form.p_g_keepaspect;
        w.p_chk_aspectratio = form.p_chk_aspectratio;
        w.p_g_rect = form.p_g_rect;
        w.p_spin_height = form.p_spin_height;
        w.p_spin_width = form.p_spin_width;
        w.p_g_depth_test = form.p_g_depth_test;
        w.p_chk_depth_test = form.p_chk_depth_test;
        w.p_2dAniTab = form.p_2dAniTab;
        w.p_g_fps = form.p_g_fps;
        w.p_spin_fps = form.p_spin_fps;
        w.p_g_triggerstart = form.p_g_triggerstart;
        w.p_combo_triggerstart = form.p_combo_triggerstart;
        w.p_chk_betriggered = form.p_chk_betriggered;
        w.p_g_startaction = form.p_g_startaction;
        w.p_combo_faceaction_start = form.p_combo_faceaction_start;
        w.p_chk_needkeepfaceaction = form.p_chk_needkeepfaceaction;
        w.p_g_handaction = form.p_g_handaction;
        w.p_combo_handaction = form.p_combo_handaction;
        w.p_g_looptype = form.p_g_looptype;
        w.p_combo_looptype = form.p_combo_looptype;
        w.p_g_loopcount = form.p_g_loopcount;
        w.p_spin_loopcount = form.p_spin_loopcount;
        w.p_g_triggerend = form.p_g_triggerend;
        w.p_combo_triggerend = form.p_combo_triggerend;
        w.p_g_endaction = form.p_g_endaction;
        w.p_combo_faceaction_end = form.p_combo_faceaction_end;
        w.p_g_triggernext = form.p_g_triggernext;
        w.p_text_triggernext = form.p_text_triggernext;
        w.p_g_isactiveonce = form.p_g_isactiveonce;
        w.p_chk_isactiveonce = form.p_chk_isactiveonce;
        // The second group goes into the same w before it is returned, so the caller gets both
        // groups from one read.
        w.readOtherPages(form);
        return w;
    }

    /// Takes the widgets of the Sarvik, AR, animation and 3D pages from form.
    template <class Form>
    void readOtherPages(const Form& form)
    {
        // Plain assignments overwrite whatever the fields held. Calling this on an existing
        // AttrWidgets refreshes only this group and leaves the fields copied by fromForm as they
        // were.
        p_AttrSarv = form.p_AttrSarv;
        p_text_name_sarv = form.p_text_name_sarv;
        p_text_texture_sarv = form.p_text_texture_sarv;
        p_AttrArs = form.p_AttrArs;
        p_text_texture_ar = form.p_text_texture_ar;
        p_text_name_ar = form.p_text_name_ar;
        p_g_advblend = form.p_g_advblend;
        p_chk_advblend = form.p_chk_advblend;
        p_chk_highres = form.p_chk_highres;
        p_text_changeface = form.p_text_changeface;
        p_chk_wrap_armesh = form.p_chk_wrap_armesh;
        p_AttrAnims = form.p_AttrAnims;
        p_text_name_anim = form.p_text_name_anim;
        p_g_mesh_anim = form.p_g_mesh_anim;
        p_text_mesh_anim = form.p_text_mesh_anim;
        p_combo_item_anim = form.p_combo_item_anim;
        p_chk_physical = form.p_chk_physical;
        p_g_startaction_anim = form.p_g_startaction_anim;
        p_combo_faceaction_start_anim = form.p_combo_faceaction_start_anim;
        p_chk_needkeepfaceaction_anim = form.p_chk_needkeepfaceaction_anim;
        p_combo_looptype_anim = form.p_combo_looptype_anim;
        p_combo_triggerstart_anim = form.p_combo_triggerstart_anim;
        p_chk_betriggered_anim = form.p_chk_betriggered_anim;
        p_spin_fps_anim = form.p_spin_fps_anim;
        p_g_endaction_anim = form.p_g_endaction_anim;
        p_combo_faceaction_end_anim = form.p_combo_faceaction_end_anim;
        p_combo_triggerend_anim = form.p_combo_triggerend_anim;
        p_chk_isactiveonce_anim = form.p_chk_isactiveonce_anim;
        p_g_loopcount_anim = form.p_g_loopcount_anim;
        p_spin_loopcount_anim = form.p_spin_loopcount_anim;
        p_g_triggernext_anim = form.p_g_triggernext_anim;
        p_text_triggernext_anim = form.p_text_triggernext_anim;
        p_Attr3ds = form.p_Attr3ds;
        p_text_name_3d = form.p_text_name_3d;
        p_g_mesh_3d = form.p_g_mesh_3d;
        p_text_mesh_3d = form.p_text_mesh_3d;
        p_g_weight_3d = form.p_g_weight_3d;
        p_text_weight_3d = form.p_text_weight_3d;
        p_transform = form.p_transform;
        // Each field is copied by name, so the z-before-y order of these spin boxes has no effect.
        p_spin_3d_px = form.p_spin_3d_px;
        p_spin_3d_pz = form.p_spin_3d_pz;
        p_spin_3d_py = form.p_spin_3d_py;
        p_spin_3d_rx = form.p_spin_3d_rx;
        p_spin_3d_rz = form.p_spin_3d_rz;
        p_spin_3d_ry = form.p_spin_3d_ry;
        p_spin_3d_sx = form.p_spin_3d_sx;
        p_spin_3d_sz = form.p_spin_3d_sz;
        p_spin_3d_sy = form.p_spin_3d_sy;
        p_scrollArea = form.p_scrollArea;
        p_3dAniTab = form.p_3dAniTab;
        p_spin_fps_3d = form.p_spin_fps_3d;
        p_combo_triggerstart_3d = form.p_combo_triggerstart_3d;
        p_chk_betriggered_3d = form.p_chk_betriggered_3d;
        p_g_startaction_3d = form.p_g_startaction_3d;
        p_combo_faceaction_start_3d = form.p_combo_faceaction_start_3d;
        p_chk_needkeepfaceaction_3d = form.p_chk_needkeepfaceaction_3d;
        p_combo_looptype_3d = form.p_combo_looptype_3d;
        p_g_loopcount_3d = form.p_g_loopcount_3d;
        p_spin_loopcount_3d = form.p_spin_loopcount_3d;
        p_combo_triggerend_3d = form.p_combo_triggerend_3d;
        p_g_endaction_3d = form.p_g_endaction_3d;
        p_combo_faceaction_end_3d = form.p_combo_faceaction_end_3d;
        p_g_triggernext_3d = form.p_g_triggernext_3d;
        p_text_triggernext_3d = form.p_text_triggernext_3d;
        p_chk_isactiveonce_3d = form.p_chk_isactiveonce_3d;
    }
};

/// The widgets as a controller holds them: either given outright, or read from the window's form
/// on use, since a controller is made before the window has set its form up. Once read from a
/// set-up form (its central widget exists), the pointers are kept.
class AttrWidgetsRef
{
public:
    // m_read stays empty, so get() returns these widgets exactly as given, even with a null
    // centralWidget, and no form is ever read.
    AttrWidgetsRef(const AttrWidgets& widgets)  // NOLINT: a plain set of widgets converts
        : m_widgets(widgets)
    {
    }
    // The lambda captures only the form pointer and dereferences it at each read until the form is
    // set up. The pointer must therefore be non-null and the form must outlive this object.
    template <class Form>
    explicit AttrWidgetsRef(const Form* form)
        : m_read([form] { return AttrWidgets::fromForm(*form); })
    {
    }

    // Every member access goes through get(), so the first access after the form's setup is the
    // one that fills the copy.
    const AttrWidgets* operator->() const { return &get(); }
    // Though const, this may overwrite m_widgets. Before setup each call copies all 117 pointers
    // again; after a read that finds centralWidget non-null, later changes to the form are not
    // seen.
    const AttrWidgets& get() const
    {
        // Example: a controller made before setup calls get() while the form's centralWidget is
        // still null, so the copy stays all null and the next call reads again. Once setup has
        // run, one read fills the copy for good.
        if (m_read && !m_widgets.centralWidget)
            m_widgets = m_read();
        // The reference points into this object's cache, so it stays valid as long as the object
        // does, and a later read replaces what it refers to.
        return m_widgets;
    }

private:
    // mutable so that the const get() can store what it reads.
    mutable AttrWidgets m_widgets;
    // Empty when built from an AttrWidgets; only the form constructor sets it.
    std::function<AttrWidgets()> m_read;
};
