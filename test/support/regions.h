// Regions for tests, made of boxes the test lists: one box added to a
// region, and a region initialised as the union of boxes.
#pragma once

#include <initializer_list>

#include "regionstr.h"

namespace tarn::test {

// Adds box b to region r.
inline void UnionBox(RegionPtr r, const BoxRec &b)
{
    RegionRec one;
    RegionInit(&one, &b, 1);
    RegionUnion(r, r, &one);
    RegionUninit(&one);
}

// Initialises r as the union of boxes; the caller uninitialises it.
template <class Boxes>
void RegionOfBoxes(RegionPtr r, const Boxes &boxes)
{
    RegionNull(r);
    for (const BoxRec &b : boxes)
        UnionBox(r, b);
}

inline void RegionOfBoxes(RegionPtr r, std::initializer_list<BoxRec> boxes)
{
    RegionOfBoxes<std::initializer_list<BoxRec>>(r, boxes);
}

}  // namespace tarn::test
