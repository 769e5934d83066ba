/*
 * Gives Renderable its base type tag and an empty clear, and packs an id's low 24 bits into an RGB
 * colour and back.
 */
#include "core/Renderable.h"

Renderable::~Renderable() = default;

int Renderable::getType() const
{
    return kTypeRenderable;
}

void Renderable::clear()
{
}

// id 65793 (bytes 1,1,1) gives each channel 1/255; bits above the low 24 are dropped.
Vec3f idToColour(int id)
{
    return Vec3f(static_cast<float>((id >> 16) & 0xFF) / 255.0f,
                 static_cast<float>((id >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(id & 0xFF) / 255.0f);
}

int colourToId(unsigned char red, unsigned char green, unsigned char blue)
{
    return (static_cast<int>(red) << 16) | (static_cast<int>(green) << 8) | static_cast<int>(blue);
}
