// Cursors: making them from bitmaps, ARGB images and font glyphs, sharing
// and counting them, the root cursor, and the cursor requests.
#pragma once

#include "dix.h"
#include "misc.h"

typedef struct _Cursor *CursorPtr;
typedef struct _CursorMetric *CursorMetricPtr;
typedef struct _Font *FontPtr;

#define NullCursor ((CursorPtr)0)

// The cursor of root windows, made at start-up from the cursor font.
extern CursorPtr rootCursor;

// Whether a cursor of width x height may be made: each side at most the
// largest screen's or 256. A cursor is read whole from its source and kept
// in memory, and nothing shows more of it than a screen.
bool CursorSizeAllowed(unsigned width, unsigned height);
// A cursor over the bitmaps (rows padded to 32 bits) and the optional ARGB
// image, which it owns on Success; on failure they stay the caller's.
int AllocARGBCursor(unsigned char *psrcbits, unsigned char *pmaskbits, CARD32 *argb,
                    CursorMetricPtr cm, unsigned foreRed, unsigned foreGreen, unsigned foreBlue,
                    unsigned backRed, unsigned backGreen, unsigned backBlue, CursorPtr *ppCurs,
                    ClientPtr client, XID cid);
// A cursor from a glyph of font source and one of mask (None: no mask).
int AllocGlyphCursor(Font source, unsigned sourceChar, Font mask, unsigned maskChar,
                     unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                     unsigned backGreen, unsigned backBlue, CursorPtr *ppCurs, ClientPtr client,
                     XID cid);
// Delete function of RESTYPE_CURSOR and the release of every reference.
int FreeCursor(void *pCurs, XID cid);
CursorPtr RefCursor(CursorPtr cursor);
CursorPtr UnrefCursor(CursorPtr cursor);
int CursorRefCount(const CursorPtr cursor);
CursorPtr CreateRootCursor(char *unused1, unsigned int unused2);

// The glyph's cursor size and hot spot; FALSE when the font lacks it.
Bool CursorMetricsFromGlyph(FontPtr pfont, unsigned ch, CursorMetricPtr cm);
// The glyph drawn into a new bitmap of cm's size.
int ServerBitsFromGlyph(FontPtr pfont, unsigned ch, CursorMetricPtr cm, unsigned char **ppbits);

int ProcCreateCursor(ClientPtr client);
int ProcCreateGlyphCursor(ClientPtr client);
int ProcFreeCursor(ClientPtr client);
int ProcRecolorCursor(ClientPtr client);
