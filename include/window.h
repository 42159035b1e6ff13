// Windows: the tree walks, the optional record and the creation of root
// windows.
#pragma once

#include "misc.h"

typedef struct _Screen *ScreenPtr;
typedef struct _Window *WindowPtr;
typedef struct _Client *ClientPtr;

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

// Makes the screen's root window record; FALSE on failure.
Bool CreateRootWindow(ScreenPtr pScreen);
// Finishes and maps a root window once fonts and the root cursor exist.
void InitRootWindow(WindowPtr pWin);

// Keeps the optional record: once made it stays until the window goes.
void CheckWindowOptionalNeed(WindowPtr pWin);
// The nearest proper ancestor with an optional record.
WindowPtr FindWindowWithOptional(WindowPtr pWin);

// Maps a window; always Success.
int MapWindow(WindowPtr pWin, ClientPtr client);

// Delete function of the window resource type.
int DeleteWindow(void *value, XID wid);
