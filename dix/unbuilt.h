// Entry points of DIX layers that are not built yet (fonts, GCs,
// cursors, the screen saver, XINERAMA), in their least form in
// unbuilt.cpp.
// Each declaration moves to its layer's header when that layer lands.
#pragma once

#include "dix.h"
#include "pixmap.h"
#include "scrnintstr.h"
#include "window.h"

#include <X11/Xproto.h>

typedef struct _Cursor *CursorPtr;

// Glyph caching and font privates of the font library.
void InitGlyphCaching(void);
void ResetFontPrivateIndex(void);

// GCs.
Bool CreateGCperDepth(int screenNum);
void FreeGCperDepth(int screenNum);
Bool CreateDefaultStipple(int screenNum);
void FreeDefaultStipple(int screenNum);

// Fonts.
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
void DeleteClientFontStuff(ClientPtr client);

// Save sets.
void HandleSaveSet(ClientPtr client);

// The WM_NAME of a window for diagnostics.
const char *WindowName(WindowPtr pWin);
// The 4 by 4 root tile of -retro.
void MakeRootTile(WindowPtr pWin);
// Input extension: touch traces cut at a window that went out of view.
void WindowGone(WindowPtr win);
