#pragma once

#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

class BaseMeshViewer;
class Item;
class ObjMesh;

/// The project tree's entry point into the edit views' shared scene: attaches and detaches the
/// meshes of items, clears the selection and puts a new texture on the selected mesh, then
/// refreshes the materials of the three views. Keeps no state besides the views.
class SceneContorller : public QObject
{
    Q_OBJECT

public:
    /// Works with the three edit views of the main window (any may be null).
    SceneContorller(BaseMeshViewer *front, BaseMeshViewer *left, BaseMeshViewer *free);
    /// Works with the edit views p_frontView, p_leftView and p_freeView of the main window's
    /// generated form.
    template <class Form>
    explicit SceneContorller(Form *form)
        : SceneContorller(form ? form->p_frontView : nullptr, form ? form->p_leftView : nullptr,
                          form ? form->p_freeView : nullptr)
    {
    }
    ~SceneContorller() override;

    /// The scene mesh of an item: the quad of 2D and Sarvik items, the head of AR items, the mesh
    /// of 3D items; null for animation items and unknown types.
    static ObjMesh *meshOf(Item *item);

    /// Attaches the item's mesh under the scene's root and refreshes the views. Always true.
    bool attachItem(Item *item);
    /// Attaches the child 3D item's mesh under the node of the parent 3D item's mesh and
    /// refreshes the views. Always true.
    bool attachItemToParent(Item *parent, Item *child);
    /// Clears the views' selection.
    void clearSelection();
    /// Clears the selection, then detaches the item's mesh. False for a null item or a mesh
    /// that is not in the scene. The views are not refreshed.
    bool detachItem(Item *item);
    /// Loads the image at path as the texture of the first selected mesh and refreshes the
    /// views; the AR demo texture is replaced by the default AR texture.
    void onItemChangeTexture(std::string path);
    /// Loads the image at path as the texture of the item's own mesh (whatever the views have
    /// selected) and refreshes the views; the AR demo texture is replaced by the default AR
    /// texture. Without a mesh of its own, the selected mesh gets it (onItemChangeTexture).
    void changeItemTexture(Item *item, const std::string &path);
    /// Reads the images at paths again (their files changed) and refreshes the views, so that
    /// every mesh using them shows the new pictures.
    void reloadTextures(const std::vector<std::string> &paths);

    /// updateAllMat on the free, front and left views.
    void refreshViews();

private:

    QPointer<BaseMeshViewer> m_front;
    QPointer<BaseMeshViewer> m_left;
    QPointer<BaseMeshViewer> m_free;
};
