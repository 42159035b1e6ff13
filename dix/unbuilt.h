// Entry points of DIX layers that are not built yet (selections,
// fonts, GCs, cursors, the screen saver, the protocol-name registry,
// XINERAMA), in their least form in unbuilt.cpp.
// Each declaration moves to its layer's header when that layer lands.
#pragma once

#include <X11/fonts/font.h>

#include "dix.h"
#include "pixmap.h"
#include "scrnintstr.h"
#include "window.h"

typedef struct _Cursor *CursorPtr;

// Selections.
void InitSelections(void);

// Glyph caching and font privates of the font library.
void InitGlyphCaching(void);
void ResetFontPrivateIndex(void);

// Protocol-name registry.
void dixResetRegistry(void);
void dixFreeRegistry(void);
typedef struct _ExtensionEntry ExtensionEntry;
void RegisterExtensionNames(ExtensionEntry *ext);

// Fonts.
typedef struct _GC *GCPtr;
extern FontPtr defaultFont;  // the font every new GC starts with; none yet
// Text requests: the items or characters are drawn through the GC's text
// operations once fonts exist.
int PolyText(ClientPtr client, DrawablePtr pDraw, GCPtr pGC, unsigned char *pElt,
             unsigned char *endReq, int xorg, int yorg, int reqType, XID did);
int ImageText(ClientPtr client, DrawablePtr pDraw, GCPtr pGC, int nChars, unsigned char *data,
              int xorg, int yorg, int reqType, XID did);
void InitFonts(void);
void FreeFonts(void);
int SetDefaultFontPath(const char *path);
Bool SetDefaultFont(const char *defaultfontname);

// Cursors.
extern CursorPtr rootCursor;
CursorPtr CreateRootCursor(char *unused1, unsigned int unused2);
CursorPtr RefCursor(CursorPtr cursor);

// XINERAMA.
void PanoramiXConsolidate(void);
Bool PanoramiXCreateConnectionBlock(void);

// Client clean-up in layers not built yet.
void DeleteClientFromAnySelections(ClientPtr client);
void DeleteClientFontStuff(ClientPtr client);

// Save sets.
void HandleSaveSet(ClientPtr client);

// Properties and selections of a window that goes.
void DeleteAllWindowProperties(WindowPtr pWin);
void DeleteWindowFromAnySelections(WindowPtr pWin);
// The WM_NAME of a window for diagnostics.
const char *WindowName(WindowPtr pWin);
// Input extension: touch traces cut at a window that went out of view.
void WindowGone(WindowPtr win);

// Fonts: the glyphs of count characters in the given encoding (the damage
// layer's text boxes).
int dixGetGlyphs(FontPtr font, unsigned long count, unsigned char *chars, FontEncoding fontEncoding,
                 unsigned long *glyphcount, CharInfoPtr *glyphs);
