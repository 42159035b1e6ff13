// The cursor records: a cursor (colours, hot spot through its image,
// references) and its image (source and mask bitmaps, optional ARGB).
//
// A cursor is made by AllocARGBCursor or AllocGlyphCursor with one
// reference, its creator's (for request-made cursors, the resource's);
// windows, grabs, sprites and extensions add references with RefCursor and
// give them back with FreeCursor, which frees the cursor at zero. An image
// of its own lives in the cursor's block (refcnt -1); a glyph image shared
// by cursors of the same font and characters is a block of its own whose
// refcnt counts those cursors, and it goes with the last of them.
#pragma once

#include "cursor.h"
#include "misc.h"
#include "privates.h"

typedef struct _CursorBits {
    unsigned char *source;  // height rows padded to 32 bits, the server's bitmap order
    unsigned char *mask;    // the same layout
    Bool emptyMask;         // nothing of the cursor is visible
    unsigned short width, height;
    unsigned short xhot, yhot;  // hot spot from the top-left corner
    int refcnt;                 // -1: inside its cursor's block; else cursors sharing it
    PrivateRec *devPrivates;    // PRIVATE_CURSOR_BITS
    CARD32 *argb;               // width × height pixels, alpha on top; null for core cursors
} CursorBits, *CursorBitsPtr;

typedef struct _Cursor {
    CursorBitsPtr bits;
    unsigned short foreRed, foreGreen, foreBlue;
    unsigned short backRed, backGreen, backBlue;
    int refcnt;
    PrivateRec *devPrivates;  // PRIVATE_CURSOR
    XID id;                   // the creating id; 0 for the server's own cursors
    CARD32 serialNumber;      // from a counter that never resets
    Atom name;                // None unless XFIXES names it
} CursorRec;

// Size and hot spot of a cursor.
typedef struct _CursorMetric {
    unsigned short width, height, xhot, yhot;
} CursorMetricRec;
