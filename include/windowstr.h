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
// Validation data (ValidateRec) lives from the first mark of a window until
// the exposure pass after its validation frees it; the marker UnmapValData
// stands for a window that is being unmapped and owns nothing.
#pragma once

#include "misc.h"
#include "gcstruct.h"
#include "pixmapstr.h"
#include "regionstr.h"
#include "scrnintstr.h"
#include "window.h"

typedef struct _Cursor *CursorPtr;
typedef struct _DeviceIntRec *DeviceIntPtr;
typedef struct _Property *PropertyPtr;
typedef struct _GrabRec *GrabPtr;
struct _OtherInputMasks;

// One selection of a client other than the creator on a window. The record
// is a resource of RESTYPE_OTHERCLIENT in the selecting client's id space,
// so it goes with that client; OtherClientGone unlinks and frees it.
typedef struct _OtherClients {
    struct _OtherClients *next;
    XID resource;
    Mask mask;
} OtherClients, *OtherClientsPtr;

// Validation data of a marked window: the before part from marking to the
// validation, which reads it and then turns the same storage into the
// after part read by the exposure pass.
typedef struct _BeforeValidate {
    DDXPointRec oldAbsCorner;  // drawable x, y when marked
    RegionPtr borderVisible;   // heap region of the border visible before, or null
    Bool resized;
} BeforeValidate;

typedef struct _AfterValidate {
    RegionRec exposed;        // inside to expose, screen coordinates
    RegionRec borderExposed;  // border to repaint
} AfterValidate;

typedef union _Validate {
    BeforeValidate before;
    AfterValidate after;
} ValidateRec, *ValidatePtr;

// valdata of a viewable window that is being unmapped.
#define UnmapValData ((ValidatePtr)1)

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
    OtherClientsPtr otherClients;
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
    WindowPtr parent;      // null for a root window
    WindowPtr nextSib;     // the sibling directly below
    WindowPtr prevSib;     // the sibling directly above
    WindowPtr firstChild;  // top of the children's stacking order
    WindowPtr lastChild;   // bottom
    RegionRec clipList;    // visible inside, screen coordinates
    RegionRec borderClip;  // visible part with the border
    ValidatePtr valdata;   // while marked for validation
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

// The input core's shared do-not-propagate masks (index 0 is empty).
#define DNPMCOUNT 8
extern Mask DontPropagateMasks[DNPMCOUNT];

// Values derived from the optional record, the nearest ancestor's, or the
// defaults when there is none.
inline CursorPtr wCursor(WindowPtr w)
{
    if (w->cursorIsNone)
        return nullptr;
    return w->optional ? w->optional->cursor : FindWindowWithOptional(w)->optional->cursor;
}
inline Mask wDontPropagateMask(WindowPtr w)
{
    return w->optional ? w->optional->dontPropagateMask : DontPropagateMasks[w->dontPropagate];
}
inline Mask wOtherEventMasks(WindowPtr w) { return w->optional ? w->optional->otherEventMasks : 0; }
inline OtherClientsPtr wOtherClients(WindowPtr w)
{
    return w->optional ? w->optional->otherClients : nullptr;
}
inline GrabPtr wPassiveGrabs(WindowPtr w)
{
    return w->optional ? w->optional->passiveGrabs : nullptr;
}
inline PropertyPtr wUserProps(WindowPtr w)
{
    return w->optional ? w->optional->userProps : nullptr;
}
inline CARD32 wBackingBitPlanes(WindowPtr w)
{
    return w->optional ? w->optional->backingBitPlanes : ~0u;
}
inline CARD32 wBackingPixel(WindowPtr w) { return w->optional ? w->optional->backingPixel : 0; }
inline RegionPtr wBoundingShape(WindowPtr w)
{
    return w->optional ? w->optional->boundingShape : nullptr;
}
inline RegionPtr wClipShape(WindowPtr w) { return w->optional ? w->optional->clipShape : nullptr; }
inline RegionPtr wInputShape(WindowPtr w)
{
    return w->optional ? w->optional->inputShape : nullptr;
}
// The client the window's id belongs to.
ClientPtr wClient(WindowPtr w);

// Border width, or a clip shape, gives a window a border.
inline bool HasBorder(WindowPtr w) { return w->borderWidth || wClipShape(w); }
inline bool HasParentRelativeBorder(WindowPtr w)
{
    return !w->borderIsPixel && HasBorder(w) && w->backgroundState == ParentRelative_BG;
}
// Both masks of the window: the creator's and the other clients'.
inline Mask wAllEventMasks(WindowPtr w) { return w->eventMask | wOtherEventMasks(w); }

// Restacks pWin directly above pSib (null: the bottom) and revalidates.
void ReflectStackChange(WindowPtr pWin, WindowPtr pSib, VTKind kind);
