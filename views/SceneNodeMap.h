#pragma once

#include <map>

class GLNode;
class ObjMesh;

/// Scene nodes of the edit views' shared scene and the mesh each holds, ordered by node address.
/// Owns nothing: nodes belong to the scene's root, meshes to their items.
using SceneNodeMap = std::map<GLNode *, ObjMesh *>;
