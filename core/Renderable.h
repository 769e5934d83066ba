#pragma once

#include "core/MathTypes.h"

#include <string>

/// Abstract base of everything an edit view draws: scene nodes, polygon meshes and half-edge
/// meshes.
class Renderable
{
public:
    /// Type identifiers reported by getType().
    static constexpr int kTypeRenderable = 0x10000000; ///< Renderable itself and ObjMesh
    static constexpr int kTypeGLNode = 0x10000006;
    static constexpr int kTypeBMesh = 0x10000009;

    Renderable() = default;
    Renderable(const Renderable &) = default;
    Renderable &operator=(const Renderable &) = default;
    virtual ~Renderable();

    /// Draws the object with the view's draw flags; extra is passed through unchanged.
    virtual void draw(int flags, int extra) = 0;
    /// Draws the object in the one flat colour given (identifier picking).
    virtual void drawForPicking(const Vec3f &colour) = 0;
    /// Returns the type identifier (kTypeRenderable here).
    virtual int getType() const;
    /// Empties the object; does nothing here.
    virtual void clear();

    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }
    void setSelected(bool selected) { m_selected = selected; }
    bool isSelected() const { return m_selected; }
    void setName(const std::string &name) { m_name = name; }
    const std::string &getName() const { return m_name; }

    /// When false, scene nodes skip this subtree when drawing and meshes draw nothing.
    bool m_visible = true;
    /// Selection state used by the views.
    bool m_selected = false;
    /// Display name.
    std::string m_name = "Renderable";
};

/// Encodes a picking identifier as a flat colour: red from bits 16-23, green from bits 8-15,
/// blue from bits 0-7, each divided by 255.
Vec3f idToColour(int id);
/// Decodes the identifier from 8-bit red, green and blue values read back from the frame buffer.
int colourToId(unsigned char red, unsigned char green, unsigned char blue);
