#pragma once

#include <map>
#include <string>

class QImage;
class QPoint;

/// What a pick element stands for.
enum PickGroup : int
{
    PickGroup_MeshElement = 0,
    PickGroup_Object = 1,
    PickGroup_Translate = 2,
    PickGroup_Rotate = 3,
    PickGroup_Scale = 4,
    PickGroup_Mirror = 5,
};

/// One entry of an edit view's pick-element table: an identifier drawn into the pick image and
/// what it stands for.
struct PickElement
{
    int identifier = 0;
    std::string name;
    int group = PickGroup_MeshElement;
};

/// The pick-element table of a view, keyed by identifier.
using PickElementTable = std::map<int, PickElement>;

/// Identifier of the first mesh of the shared scene in the pick image (mesh k is this + k).
constexpr int kMeshPickBase = 10000000;
/// Number of mesh identifiers a click resolves (k from 0 to this - 1).
constexpr int kMeshPickRange = 2000000;
/// Identifier of vertex 0 of the edit mesh in the pick image.
constexpr int kVertexPickBase = 3000000;

/// Fills table with the fixed elements (translate, rotate and scale handles, markers, bones,
/// mesh elements). An identifier already present keeps its first element.
void fillPickElementTable(PickElementTable &table);

/// Looks an identifier up by its class: any id from 10004 to 9999999 resolves to 10004, 2010 to
/// 9999 to 2010, 1000 to 1999 to 1000, every other id to itself. Returns null when the table has
/// no element there.
const PickElement *lookupPickElement(const PickElementTable &table, unsigned int id);

/// True when element is a translate handle.
inline bool isTranslateHandle(const PickElement *element)
{
    return element && element->group == PickGroup_Translate;
}

/// Decodes the identifier at pos (widget coordinates, top-left origin) of a pick image: red * 65536
/// + green * 256 + blue, alpha ignored. 0 for a null image or a position outside it.
int pickIdAt(const QImage &image, const QPoint &pos);
