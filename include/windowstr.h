// The window record and its optional record.
//
// A window is one allocation holding the record and its screen's window
// privates; it is a resource of the window type whose delete function
// destroys it with all its descendants. Every root window has an optional
// record; other windows get one when they need a value of their own
// (visual, colormap, cursor, shapes, selections, properties), and it stays
// until the window goes. A pixmap background or border holds one pixmap
// reference; the optional record's cursor holds one cursor reference.
//
// The record is complete; the functions over it arrive with the window
// layer (window.h lists those that exist so far).
#pragma once

#include "misc.h"
#include "gcstruct.h"
#include "pixmapstr.h"
#include "regionstr.h"
#include "window.h"

typedef struct _Cursor *CursorPtr;
typedef struct _DeviceIntRec *DeviceIntPtr;
typedef struct _Property *PropertyPtr;
typedef struct _GrabRec *GrabPtr;
struct _OtherClients;
struct _OtherInputMasks;
union _Validate;

// Background states of a window.
#define None_BG           0
#define ParentRelative_BG 1
#define BackgroundPixel   2
#define BackgroundPixmap  3

// One per-device cursor of a window; a null cursor is inherited.
typedef struct _DevCursorNode {
    CursorPtr cursor;
    DeviceIntPtr dev;
    struct _DevCursorNode *next;
} DevCursNodeRec, *DevCursNodePtr, *DevCursorList;

typedef struct _WindowOpt {
    CursorPtr cursor;  // holds one reference; null for None
    VisualID visual;
    Colormap colormap;  // None allowed
    Mask dontPropagateMask;
    Mask otherEventMasks;  // union of other clients' selections
    struct _OtherClients *otherClients;
    GrabPtr passiveGrabs;
    PropertyPtr userProps;  // newest first
    CARD32 backingBitPlanes;
    CARD32 backingPixel;
    RegionPtr boundingShape;  // relative to the inside; null when unshaped
    RegionPtr clipShape;
    RegionPtr inputShape;
    struct _OtherInputMasks *inputMasks;
    DevCursorList deviceCursors;
} WindowOptRec, *WindowOptPtr;

typedef struct _Window {
    DrawableRec drawable;
    PrivateRec *devPrivates;
    WindowPtr parent;          // null for a root window
    WindowPtr nextSib;         // the sibling directly below
    WindowPtr prevSib;         // the sibling directly above
    WindowPtr firstChild;      // top of the children's stacking order
    WindowPtr lastChild;       // bottom
    RegionRec clipList;        // visible inside, screen coordinates
    RegionRec borderClip;      // visible part with the border
    union _Validate *valdata;  // while marked for validation
    RegionRec winSize;
    RegionRec borderSize;
    DDXPointRec origin;  // inside relative to the parent's inside
    unsigned short borderWidth;
    unsigned short deliverableEvents;
    Mask eventMask;  // the creating client's selection
    PixUnion background;
    PixUnion border;
    void *backStorage;  // never used
    WindowOptPtr optional;
    unsigned backgroundState : 2;  // None_BG .. BackgroundPixmap
    unsigned borderIsPixel : 1;
    unsigned cursorIsNone : 1;  // no cursor of its own
    unsigned backingStore : 2;
    unsigned saveUnder : 1;
    unsigned DIXsaveUnder : 1;
    unsigned bitGravity : 4;
    unsigned winGravity : 4;
    unsigned overrideRedirect : 1;
    unsigned visibility : 2;  // VisibilityUnobscured .. VisibilityNotViewable
    unsigned mapped : 1;
    unsigned realized : 1;  // mapped and all ancestors mapped
    unsigned viewable : 1;  // realized and InputOutput
    unsigned dontPropagate : 3;
    unsigned forcedBS : 1;
    unsigned redirectDraw : 2;
    unsigned forcedBG : 1;
    unsigned damagedDescendants : 1;
    unsigned inhibitBGPaint : 1;
} WindowRec;

// The visibility value of a window that is not viewable.
#define VisibilityNotViewable 3

// The window's visual and colormap, from the nearest record that has them.
inline VisualID wVisual(WindowPtr w)
{
    return w->optional ? w->optional->visual : FindWindowWithOptional(w)->optional->visual;
}
inline Colormap wColormap(WindowPtr w)
{
    if (w->drawable.c_class == InputOnly)
        return None;
    return w->optional ? w->optional->colormap : FindWindowWithOptional(w)->optional->colormap;
}
