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

// GCs.
Bool CreateGCperDepth(int screenNum);
void FreeGCperDepth(int screenNum);
Bool CreateDefaultStipple(int screenNum);
void FreeDefaultStipple(int screenNum);

// Cursors.
extern CursorPtr rootCursor;
CursorPtr CreateRootCursor(char *unused1, unsigned int unused2);
CursorPtr RefCursor(CursorPtr cursor);

// XINERAMA.
void PanoramiXConsolidate(void);
Bool PanoramiXCreateConnectionBlock(void);

// Client clean-up in layers not built yet.
void DeleteClientFromAnySelections(ClientPtr client);

// Save sets.
void HandleSaveSet(ClientPtr client);
