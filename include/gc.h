// Graphics contexts: creating, changing, copying, validating and freeing
// GCs, the per-screen scratch GCs the server draws with, the default
// stipple, and the GC requests.
#pragma once

#include "gcstruct.h"
#include "misc.h"

// Every GC value-mask bit (GCFunction .. GCArcMode).
#define GCAllBits 0x7FFFFFUL
#define GCLastBit 22
// The change bit that every change sets in a GC's serial number; drawable
// serial numbers never reach it, so a changed GC is validated again.
#define GC_CHANGE_SERIAL_BIT 0x80000000UL

// Shared by every GC without a dash list of its own; never freed.
extern unsigned char DefaultDash[2];

// A GC with the defaults, holding references on the default font and the
// screen's default stipple; null when memory runs out.
GCPtr NewGCObject(ScreenPtr pScreen, int depth);
// A GC for the drawable's screen and depth with the client's values (ids
// for the object attributes); null with the error in *pStatus.
GCPtr CreateGC(DrawablePtr pDrawable, BITS32 mask, XID *pval, int *pStatus, XID gcid,
               ClientPtr client);
// Applies values (pointers for pixmaps and fonts); client may be null.
int ChangeGC(ClientPtr client, GCPtr pGC, BITS32 mask, ChangeGCValPtr pval);
// ChangeGC for values in which pixmaps and fonts are resource ids.
int ChangeGCXIDs(ClientPtr client, GCPtr pGC, BITS32 mask, CARD32 *pval);
int CopyGC(GCPtr pgcSrc, GCPtr pgcDst, BITS32 mask);
// Delete function of the GC resource type; always Success.
int FreeGC(void *value, XID gid);
// Brings the GC's derived state up to date for drawing into pDraw.
void ValidateGC(DrawablePtr pDraw, GCPtr pGC);
int SetDashes(GCPtr pGC, unsigned offset, unsigned ndash, unsigned char *pdash);
int SetClipRects(GCPtr pGC, int xOrigin, int yOrigin, int nrects, xRectangle *prects, int ordering);
// The clip type for the ordering when the rectangles obey it, else -1.
int VerifyRectOrder(int nrects, xRectangle *prects, int ordering);

// Server-internal GCs: a fresh one, one lent from the screen's pool (reset
// to the defaults but for tile, stipple, font and dashes), and its return.
GCPtr CreateScratchGC(ScreenPtr pScreen, unsigned depth);
GCPtr GetScratchGC(unsigned depth, ScreenPtr pScreen);
void FreeScratchGC(GCPtr pGC);
Bool CreateGCperDepth(int screenNum);
void FreeGCperDepth(int screenNum);
Bool CreateDefaultStipple(int screenNum);
void FreeDefaultStipple(int screenNum);

// GC requests.
int ProcCreateGC(ClientPtr client);
int ProcChangeGC(ClientPtr client);
int ProcCopyGC(ClientPtr client);
int ProcSetDashes(ClientPtr client);
int ProcSetClipRectangles(ClientPtr client);
int ProcFreeGC(ClientPtr client);
int ProcQueryBestSize(ClientPtr client);
