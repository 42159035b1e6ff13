// Entry points of DIX layers that are not built yet (selections,
// fonts, GCs, cursors, the screen saver, the protocol-name registry,
// XINERAMA), in their least form in unbuilt.cpp.
// Each declaration moves to its layer's header when that layer lands.
#pragma once

#include "dix.h"
#include "pixmap.h"
#include "scrnintstr.h"
#include "window.h"

typedef struct _Cursor *CursorPtr;

// Selections.
void InitSelections(void);

// Protocol-name registry.
void dixResetRegistry(void);
void dixFreeRegistry(void);
typedef struct _ExtensionEntry ExtensionEntry;
void RegisterExtensionNames(ExtensionEntry *ext);



// XINERAMA.
void PanoramiXConsolidate(void);
Bool PanoramiXCreateConnectionBlock(void);

// Client clean-up in layers not built yet.
void DeleteClientFromAnySelections(ClientPtr client);


// Save sets.
void HandleSaveSet(ClientPtr client);

// Properties and selections of a window that goes.
void DeleteAllWindowProperties(WindowPtr pWin);
void DeleteWindowFromAnySelections(WindowPtr pWin);
// The WM_NAME of a window for diagnostics.
const char *WindowName(WindowPtr pWin);
// Input extension: touch traces cut at a window that went out of view.
void WindowGone(WindowPtr win);
