#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mxfbx {
struct SkinCluster;
}

/// One bone's record: its index and name, its bind pose (translation, rotation, scale and the
/// inverse bind matrix), its children and its parent. Made by the FBX loader; the receiver owns it.
struct BoneInfo
{
    int index = 0;
    std::string name;
    /// Translation of the bind matrix (3 values).
    std::vector<float> bindTranslation;
    /// Rotation of the bind matrix as a quaternion x, y, z, w (4 values).
    std::vector<float> bindRotation;
    /// Length of the bind matrix's first axis; 1.0 in a new record.
    float bindScale = 1.0f;
    /// The inverse bind matrix, 16 values with the translation in values 12-14.
    std::vector<float> inverseBind;
    /// Bone indices of the children as decimal text.
    std::vector<std::string> children;
    /// Name of the link node's parent node (empty in default records: it names no bone).
    std::string parentName;
    /// Parent's bone index as decimal text, "-1" for none.
    std::string parentIndex = "-1";
    /// The skin cluster the record was made from (owned by the loader's scene); null in default records.
    const mxfbx::SkinCluster* cluster = nullptr;
};

/// True when both are set and a's index is smaller than b's.
bool compareBoneIndex(const BoneInfo* a, const BoneInfo* b);
/// True when both are set and their indices are equal.
bool equalBoneIndex(const BoneInfo* a, const BoneInfo* b);
inline bool compareBoneIndex(const std::shared_ptr<BoneInfo>& a, const std::shared_ptr<BoneInfo>& b) { return compareBoneIndex(a.get(), b.get()); }
inline bool equalBoneIndex(const std::shared_ptr<BoneInfo>& a, const std::shared_ptr<BoneInfo>& b) { return equalBoneIndex(a.get(), b.get()); }
