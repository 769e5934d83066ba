#pragma once

// The rules of the item tree without widgets: which rows may be dragged and where they may land.
// The tree keeps five group rows in fixed places, each with its "+" row last; 2D items may be
// regrouped inside the 2D group (groups are one level deep); everything else stays where the
// tree's own commands put it.

namespace treerules {

/// What a row of the item tree is.
enum class RowKind
{
    GroupRow,      ///< one of the five top-level rows
    PlusRow,       ///< the "+" row of a group
    GlobalParams,  ///< the "Global Params" row of the 3D group
    Item2d,        ///< a plain 2D item directly under "2D"
    Group2d,       ///< a 2D group row (its children are 2D items)
    Member2d,      ///< a 2D item inside a 2D group
    OtherItem,     ///< an AR, 3D, animation or Sarvik item, or a 3D sub-mesh row
};

/// Where a drop would put rows: the new parent.
enum class TargetKind
{
    Root,         ///< the top level of the tree
    Group2dRow,   ///< the "2D" group row
    OtherGroup,   ///< any other group row
    Group2d,      ///< a 2D group row
    Other,        ///< any other row ("+", items)
};

/// Rows that may be picked up at all.
inline bool canDrag(RowKind kind)
{
    return kind == RowKind::Item2d || kind == RowKind::Group2d || kind == RowKind::Member2d;
}

/// Whether a row of kind may land under target at index; itemRows is the number of rows of the
/// target that are not its "+" row (a drop behind "+" would break the group).
inline bool canDrop(RowKind kind, TargetKind target, int index, int itemRows)
{
    if (!canDrag(kind) || index < 0)
        return false;
    switch (target) {
    case TargetKind::Group2dRow:
        return index <= itemRows;
    case TargetKind::Group2d:
        // Groups are one level deep.
        return kind != RowKind::Group2d && index <= itemRows;
    default:
        return false;
    }
}

} // namespace treerules
