/*
 * Keeps the fixed table of pick elements and turns a pick-image pixel back into one: pickIdAt
 * decodes the colour at a position into an identifier, and lookupPickElement folds that identifier
 * into its class before finding the element. fillPickElementTable must fill the table before
 * lookups can find anything.
 */
#include "views/PickElement.h"

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <initializer_list>

namespace {

void insertRow(PickElementTable &table, int firstId, std::initializer_list<const char *> names, int group)
{
    // Identifiers are consecutive from firstId: the translate row takes 1 to 7, the scale row 20
    // to 26.
    int id = firstId;
    for (const char *name : names) {
        // An identifier that is taken keeps its first element.
        table.emplace(id, PickElement{id, name, group});
        ++id;
    }
}

} // namespace

void fillPickElementTable(PickElementTable &table)
{
    insertRow(table, 1,
              {"translate-x", "translate-y", "translate-z", "translate-xy", "translate-yz",
               "translate-zx", "translate-xyz"},
              PickGroup_Translate);
    insertRow(table, 10, {"rotate-x", "rotate-y", "rotate-z"}, PickGroup_Rotate);
    insertRow(table, 20,
              {"scale-x", "scale-y", "scale-z", "scale-xy", "scale-yz", "scale-xz", "scale-xyz"},
              PickGroup_Scale);
    insertRow(table, 30, {"mirror"}, PickGroup_Mirror);
    insertRow(table, 1000, {"marker"}, PickGroup_Object);
    insertRow(table, 2000,
              {"selected marker", "selected marker-x", "selected marker-y", "selected marker-z",
               "selected marker-xy", "selected marker-yz", "selected marker-zx", "selected marker-xyz"},
              PickGroup_Object);
    insertRow(table, 2010, {"bone"}, PickGroup_Object);
    insertRow(table, 10000,
              {"selected bone", "selected bone-x", "selected bone-y", "selected bone-z",
               "selected bone-xy", "selected bone-yz", "selected bone-zx", "selected bone-xyz"},
              PickGroup_Object);
    // 10004 is already "selected bone-xy", so "face" is not stored.
    insertRow(table, 10004, {"face"}, PickGroup_MeshElement);
    insertRow(table, kVertexPickBase, {"vert"}, PickGroup_MeshElement);
    insertRow(table, 6000000, {"edge"}, PickGroup_MeshElement);
    insertRow(table, kMeshPickBase, {"mesh object"}, PickGroup_Object);
}

const PickElement *lookupPickElement(const PickElementTable &table, unsigned int id)
{
    unsigned int key = id;
    // Each range maps to one representative; vertex id 3000005, for example, is looked up under
    // 10004, while mesh ids from kMeshPickBase upward fall through unchanged.
    if (id >= 10004u && id <= 9999999u)
        key = 10004u;
    else if (id >= 2010u && id <= 9999u)
        key = 2010u;
    else if (id >= 1000u && id <= 1999u)
        key = 1000u;
    // The table's keys are int, so a larger key cannot be present.
    if (key > static_cast<unsigned int>(INT32_MAX))
        return nullptr;
    const auto it = table.find(static_cast<int>(key));
    return it == table.end() ? nullptr : &it->second;
}

int pickIdAt(const QImage &image, const QPoint &pos)
{
    if (image.isNull() || !image.valid(pos))
        return 0;
    // pixel() hands back the stored channels (premultiplied or not), which is what was drawn:
    // the pick pass writes opaque flat colours on a cleared (0, 0, 0, 0) background.
    const QRgb c = image.pixel(pos);
    // For a pixel (1, 2, 3): 65536 + 512 + 3 = 66051. The cleared background decodes to 0, which
    // no row stores.
    return (qRed(c) << 16) | (qGreen(c) << 8) | qBlue(c);
}
