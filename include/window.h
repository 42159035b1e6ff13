// Windows: creation and destruction, the tree walks, the optional record,
// attributes, mapping and visibility, and the core window requests.
#pragma once

#include <X11/Xproto.h>

#include "misc.h"

typedef struct _Screen *ScreenPtr;
typedef struct _Window *WindowPtr;
typedef struct _Client *ClientPtr;
typedef struct pixman_region16 RegionRec, *RegionPtr;
typedef struct pixman_box16 BoxRec, *BoxPtr;

#define NullWindow ((WindowPtr)0)

// Visitor results of TraverseTree and WalkTree.
#define VISIT_STOP          0
#define VISIT_CHILDREN      1
#define VISIT_SKIP_CHILDREN 2
#define VISIT_NO_MATCH      3

typedef int (*VisitWindowProcPtr)(WindowPtr pWin, void *data);

// Visits pWin and its subtree, each window before its children, children
// from the top of the stack down; VISIT_STOP when a visitor stopped the walk,
// VISIT_NO_MATCH otherwise (also for no window).
int TraverseTree(WindowPtr pWin, VisitWindowProcPtr func, void *data);
// TraverseTree from the screen's root.
int WalkTree(ScreenPtr pScreen, VisitWindowProcPtr func, void *data);
// Visitor that stops at the window whose id is *(XID *)data.
int CompareWIDs(WindowPtr pWin, void *data);

// Makes the screen's root window record; FALSE on failure.
Bool CreateRootWindow(ScreenPtr pScreen);
// Finishes and maps a root window once fonts and the root cursor exist.
void InitRootWindow(WindowPtr pWin);
// Gives the root the 4 by 4 stipple of white and black (-retro).
void MakeRootTile(WindowPtr pWin);

// Makes an unmapped child of pParent; null with *error set on failure. The
// caller adds the resource.
WindowPtr CreateWindow(Window wid, WindowPtr pParent, int x, int y, unsigned w, unsigned h,
                       unsigned bw, unsigned c_class, Mask vmask, XID *vlist, int depth,
                       ClientPtr client, VisualID visual, int *error);
// Delete function of the window resource type: the window and its subtree.
int DeleteWindow(void *value, XID wid);
// Destroys all children; Success, or the access hook's refusal of any
// child with nothing destroyed or unmapped.
int DestroySubwindows(WindowPtr pWin, ClientPtr client);

// Gives the window its own optional record; FALSE when out of memory.
Bool MakeWindowOptional(WindowPtr pWin);
// Keeps the optional record: once made it stays until the window goes.
void CheckWindowOptionalNeed(WindowPtr pWin);
// The nearest proper ancestor with an optional record.
WindowPtr FindWindowWithOptional(WindowPtr pWin);

// The child below which new and restacked children go (null: the top).
typedef WindowPtr (*RealChildHeadProc)(WindowPtr pWin);
void RegisterRealChildHeadProc(RealChildHeadProc proc);
WindowPtr RealChildHead(WindowPtr pWin);

// The window's inside and outside clipped by its ancestors (and shapes).
void SetWinSize(WindowPtr pWin);
void SetBorderSize(WindowPtr pWin);
// Resets pRgn to the box (x, y, w, h) clipped by pWin's winSize.
void ClippedRegionFromBox(WindowPtr pWin, RegionPtr pRgn, int x, int y, int w, int h);

// Applies a window-attribute value list; Success or the first error.
int ChangeWindowAttributes(WindowPtr pWin, Mask vmask, XID *vlist, ClientPtr client);
// Fills a zeroed GetWindowAttributes reply.
void GetWindowAttributes(WindowPtr pWin, ClientPtr client, xGetWindowAttributesReply *wa);

// Mapping and unmapping; MapWindow and UnmapWindow always answer Success.
int MapWindow(WindowPtr pWin, ClientPtr client);
void MapSubwindows(WindowPtr pParent, ClientPtr client);
int UnmapWindow(WindowPtr pWin, Bool fromConfigure);
void UnmapSubwindows(WindowPtr pWin);
// Asks the resource hook for access on each child of pParent that a
// request with that access acts on (ACCESS_SHOW: the unmapped children,
// ACCESS_HIDE: the mapped ones a root's saver window leaves, ACCESS_DESTROY:
// all); Success, or the first refusal before anything is changed.
int CheckChildrenAccess(WindowPtr pParent, ClientPtr client, Mask access);
// TRUE when a MapRequest went to the parent's redirecting client.
Bool MaybeDeliverMapRequest(WindowPtr pWin, WindowPtr pParent, ClientPtr client);
// VisibilityNotify with the window's current state.
void SendVisibilityNotify(WindowPtr pWin);
// Whether the screen point (x, y) shows the window.
Bool PointInWindowIsVisible(WindowPtr pWin, int x, int y);
// A new region: the window's visible area without regard to its children.
RegionPtr NotClippedByChildren(WindowPtr pWin);

// Configuration and stacking. ConfigureWindow takes a core value list;
// the other two answer Success or an error.
int ConfigureWindow(WindowPtr pWin, Mask mask, XID *vlist, ClientPtr client);
int CirculateWindow(WindowPtr pParent, int direction, ClientPtr client);
int ReparentWindow(WindowPtr pWin, WindowPtr pParent, int x, int y, ClientPtr client);
// Reparents and maps the saved windows of a departing client, then frees
// its save set.
void HandleSaveSet(ClientPtr client);
// Relinks pWin directly above pNextSib (null: at the bottom); the highest
// window whose place changed.
WindowPtr MoveWindowInStack(WindowPtr pWin, WindowPtr pNextSib);
// Where a point of the given gravity goes when a window's inside moves
// from (oldx, oldy) to (x, y) and grows by (dw, dh).
void GravityTranslate(int x, int y, int oldx, int oldy, int dw, int dh, unsigned gravity,
                      int *destx, int *desty);
// Moves the children by their window gravity after pWin's inside moved by
// (dx, dy) and grew by (dw, dh), and repositions every descendant.
void ResizeChildrenWinSize(WindowPtr pWin, int dx, int dy, int dw, int dh);
// Whether every redirected window of pWin's subtree (pWin's own too) keeps
// its pixmap, the window with its border, in 16-bit screen coordinates when
// the subtree moves by (dx, dy), the positions wrapping in 16 bits as the
// server keeps them.
bool RedirectedPixmapsFit(WindowPtr pWin, int dx, int dy);
// Whether a mapped sibling above pWin (up to pHead) or below it overlaps box.
Bool AnyWindowOverlapsMe(WindowPtr pWin, WindowPtr pHead, BoxPtr box);
Bool IOverlapAnyWindow(WindowPtr pWin, BoxPtr box);
// Gives the root the whole screen (enable) or an empty clip.
void SetRootClip(ScreenPtr pScreen, Bool enable);

// Per-device cursors of a window; a null cursor removes the device's entry.
typedef struct _DeviceIntRec *DeviceIntPtr;
typedef struct _Cursor *CursorPtr;
typedef struct _Visual *VisualPtr;
int ChangeWindowDeviceCursor(WindowPtr pWin, DeviceIntPtr pDev, CursorPtr pCursor);
// The cursor in force for the device on the window, null when none is set.
CursorPtr WindowGetDeviceCursor(WindowPtr pWin, DeviceIntPtr pDev);
// The screen's record of the window's visual, null when it has none.
VisualPtr WindowGetVisual(WindowPtr pWin);

// Writes every screen's tree to standard error.
void PrintWindowTree(void);

// The core window requests.
int ProcCreateWindow(ClientPtr client);
int ProcGetWindowAttributes(ClientPtr client);
int ProcDestroyWindow(ClientPtr client);
int ProcDestroySubwindows(ClientPtr client);
int ProcMapWindow(ClientPtr client);
int ProcMapSubwindows(ClientPtr client);
int ProcUnmapWindow(ClientPtr client);
int ProcUnmapSubwindows(ClientPtr client);
int ProcGetGeometry(ClientPtr client);
int ProcQueryTree(ClientPtr client);
int ProcChangeWindowAttributes(ClientPtr client);
int ProcChangeSaveSet(ClientPtr client);
int ProcReparentWindow(ClientPtr client);
int ProcConfigureWindow(ClientPtr client);
int ProcCirculateWindow(ClientPtr client);
int ProcTranslateCoords(ClientPtr client);
