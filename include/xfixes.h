// What XFIXES offers other layers: its region type and copy, and the two
// switches of cursor visibility.
#pragma once

#include "misc.h"
#include "regionstr.h"
#include "resource.h"

extern RESTYPE RegionResType;
// A new region equal to pRegion, or null when memory runs out.
RegionPtr XFixesRegionCopy(RegionPtr pRegion);

// No cursor shows until a client sets one (and never under -nocursor):
// TRUE once a window or device cursor has been set by a client.
extern Bool CursorVisible;
// TRUE while XFIXES wraps the screens' DisplayCursor and applies the
// visibility rule itself.
extern Bool XFixesCursorWrapped;

