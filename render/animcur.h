// Animated cursors: a cursor record whose frames are ordinary cursors,
// shown in turn by a layer of screen wraps that advances them from the
// screen's block handler while some pointer on that screen shows one.
#pragma once

#include "cursor.h"
#include "cursorstr.h"
#include "scrnintstr.h"

// Installs the layer's wraps on the screen; FALSE when its record cannot be made.
Bool AnimCurInit(ScreenPtr pScreen);

// Makes an animated cursor of the n frames (n > 0) with their delays in
// milliseconds; each frame gets one more reference. BadImplementation
// when a screen lacks the layer, BadMatch when a frame is animated itself.
int AnimCursorCreate(CursorPtr *cursors, CARD32 *deltas, int ncursor, CursorPtr *ppCursor,
                     ClientPtr client, XID cid);

// Whether the cursor is an animated one.
Bool IsAnimCursor(CursorPtr pCursor);
