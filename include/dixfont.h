// Fonts of the DIX core: the font library's records, the font path, opening
// and closing fonts, the default font, QueryFont, the listings and the text
// requests that may wait for a font source.
//
// A font record (FontRec) is made by its path element's open function and
// shared: every resource that names it, every GC that uses it, the pattern
// cache's entry and each shared cursor glyph image hold one reference
// (refcnt). CloseFont drops one; at zero the element's close function frees
// the record. Path elements are counted the same way (refcount): the
// current path holds one reference on each element, and so does every
// listing or open that copied the path while it waits.
#pragma once

#include <cstddef>

#include "dix.h"
#include "misc.h"

// The font library's headers are C: they name a field `private` (spelt
// `fpePrivate` here, the layout is the library's), and their list of the
// old library's server callbacks (fontproto.h) is left out, the callbacks
// being handed over as one table. The declarations of font.h take the
// linkage of its first inclusion: a file that calls GetClientResolutions or
// StartListFontsWithInfo includes this header before gcstruct.h.
#define _FONTPROTO_H
#define private fpePrivate
extern "C" {
#include <X11/fonts/fontstruct.h>
#include <X11/fonts/libxfont2.h>
}
#undef private

typedef struct _Drawable *DrawablePtr;
typedef struct _GC *GCPtr;

// Flags of OpenFont: load everything and open synchronously.
#define FONT_OPEN_FLAGS_ALL (FontLoadAll | FontOpenSync)

// The server's default font (-fn); also the font of new GCs. Null while
// it is closed.
extern FontPtr defaultFont;

// Appends a path-element type to the table (the font library registers
// its types through it); the type's index, or -1 when the table cannot grow.
int RegisterFPEFunctions(const xfont2_fpe_funcs_rec *funcs);

// The font library's result as a protocol error.
int FontToXError(int err);

// ---- generations, the path and the default font ------------------------------------

void InitFonts(void);
void FreeFonts(void);
void InitGlyphCaching(void);
void ResetFontPrivateIndex(void);
// Sets the path from comma-separated text; "built-ins" is always on it.
int SetDefaultFontPath(const char *path);
// The SetFontPath request's work: count length-prefixed names.
int SetFontPath(ClientPtr client, int npaths, unsigned char *paths);
// The path as length-prefixed names in a buffer the module keeps.
int GetFontPath(ClientPtr client, int *count, int *length, unsigned char **result);
Bool SetDefaultFont(const char *defaultfontname);
// Every path element forgets the client.
void DeleteClientFontStuff(ClientPtr client);

// ---- fonts -----------------------------------------------------------------------------

// Starts opening a font under fid; errors found after it returned are sent
// to the client as error packets.
int OpenFont(ClientPtr client, XID fid, Mask flags, unsigned lenfname, const char *pfontname);
// Delete function of RESTYPE_FONT (declared in resource.h): one reference.
int CloseFont(void *pfont, XID fid);
// Fills a QueryFont reply of 60 + 8 × properties + 12 × nProtoCCIStructs bytes.
void QueryFont(FontPtr pFont, xQueryFontReply *pReply, int nProtoCCIStructs);
// The glyphs of count characters in the given encoding.
int dixGetGlyphs(FontPtr font, unsigned long count, unsigned char *chars, FontEncoding fontEncoding,
                 unsigned long *glyphcount, CharInfoPtr *glyphs);
// GetClientResolutions(&num) (declared by the font library's font.h): the
// resolution records offered to the library, one, from screen 0.

// ---- listings and text (resumable while a font source works) -----------------------

int ListFonts(ClientPtr client, unsigned char *pattern, unsigned length, unsigned max_names);
// StartListFontsWithInfo(client, length, pattern, max_names) is declared by
// the font library's font.h.
int PolyText(ClientPtr client, DrawablePtr pDraw, GCPtr pGC, unsigned char *pElt,
             unsigned char *endReq, int xorg, int yorg, int reqType, XID did);
int ImageText(ClientPtr client, DrawablePtr pDraw, GCPtr pGC, int nChars, unsigned char *data,
              int xorg, int yorg, int reqType, XID did);

// ---- core requests ---------------------------------------------------------------------

int ProcOpenFont(ClientPtr client);
int ProcCloseFont(ClientPtr client);
int ProcQueryFont(ClientPtr client);
int ProcQueryTextExtents(ClientPtr client);
int ProcListFonts(ClientPtr client);
int ProcListFontsWithInfo(ClientPtr client);
int ProcSetFontPath(ClientPtr client);
int ProcGetFontPath(ClientPtr client);
