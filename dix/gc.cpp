// Graphics contexts: the GC record's life (creation with defaults, changes
// by value mask, copies, validation, freeing), dash lists and clip
// rectangles, the default tile, the per-screen pool of scratch GCs and the
// default stipple, and the GC requests with QueryBestSize.
//
// The DIX never draws: the screen's CreateGC installs the function and
// operation tables, and every drawing goes through them after ValidateGC.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>

#include <X11/Xproto.h>

#include "dixaccess.h"
#include "dixfont.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "gc.h"
#include "input.h"
#include "os.h"
#include "privates.h"
#include "regionstr.h"
#include "resource.h"
#include "scrnintstr.h"
#include "swaprep.h"
#include "unbuilt.h"
#include "xace.h"

unsigned char DefaultDash[2] = {4, 4};

namespace {

inline BITS32 lowbit(BITS32 mask) { return mask & (~mask + 1); }

// The enumerated components, in mask order: a value above the maximum is a
// Value error.
struct EnumComponent {
    BITS32 bit;
    CARD32 max;
    void (*set)(_GC &gc, CARD32 value);
};

constexpr EnumComponent enumComponents[] = {
    {GCLineStyle, LineDoubleDash, [](_GC &gc, CARD32 v) { gc.lineStyle = v; }},
    {GCCapStyle, CapProjecting, [](_GC &gc, CARD32 v) { gc.capStyle = v; }},
    {GCJoinStyle, JoinBevel, [](_GC &gc, CARD32 v) { gc.joinStyle = v; }},
    {GCFillStyle, FillOpaqueStippled, [](_GC &gc, CARD32 v) { gc.fillStyle = v; }},
    {GCFillRule, WindingRule, [](_GC &gc, CARD32 v) { gc.fillRule = v; }},
    {GCSubwindowMode, IncludeInferiors, [](_GC &gc, CARD32 v) { gc.subWindowMode = v; }},
    {GCGraphicsExposures, xTrue, [](_GC &gc, CARD32 v) { gc.graphicsExposures = v; }},
    {GCArcMode, ArcPieSlice, [](_GC &gc, CARD32 v) { gc.arcMode = v; }},
};

void ReleasePixmap(PixmapPtr pPixmap) { pPixmap->drawable.pScreen->DestroyPixmap(pPixmap); }

void FreeOwnDash(GCPtr pGC)
{
    if (pGC->dash != DefaultDash)
        free(pGC->dash);
    pGC->dash = DefaultDash;
    pGC->numInDashList = 2;
}

// The tile is "neither a pixel nor a pixmap" between CreateGC's step that
// clears tileIsPixel (when a foreground is given) and ChangeGC's
// GCForeground rule, which turns it into a pixel tile of that foreground.
bool TileIsUnset(GCPtr pGC) { return !pGC->tileIsPixel && pGC->tile.pixmap == NullPixmap; }

// A pixmap of the best tile size filled with the GC's tile pixel becomes the
// GC's tile; FALSE when it or the scratch GC cannot be made.
Bool CreateDefaultTile(GCPtr pGC)
{
    ScreenPtr pScreen = pGC->pScreen;
    unsigned short w = 1, h = 1;
    pScreen->QueryBestSize(TileShape, &w, &h, pScreen);
    PixmapPtr pTile = pScreen->CreatePixmap(pScreen, w, h, pGC->depth, 0);
    GCPtr pgcScratch = GetScratchGC(pGC->depth, pScreen);
    if (!pTile || !pgcScratch) {
        if (pTile)
            pScreen->DestroyPixmap(pTile);
        if (pgcScratch)
            FreeScratchGC(pgcScratch);
        return FALSE;
    }
    ChangeGCVal tmpval[3];
    tmpval[0].val = GXcopy;
    tmpval[1].val = (CARD32)pGC->tile.pixel;
    tmpval[2].val = FillSolid;
    ChangeGC(nullptr, pgcScratch, GCFunction | GCForeground | GCFillStyle, tmpval);
    ValidateGC(&pTile->drawable, pgcScratch);
    xRectangle rect = {0, 0, w, h};
    pgcScratch->ops->PolyFillRect(&pTile->drawable, pgcScratch, 1, &rect);
    FreeScratchGC(pgcScratch);

    pGC->tileIsPixel = FALSE;
    pGC->tile.pixmap = pTile;
    return TRUE;
}

// Frees a GC whose screen CreateGC never ran: only the references that
// NewGCObject took and the block.
void FreeBareGC(GCPtr pGC)
{
    if (pGC->font)
        CloseFont(pGC->font, 0);
    if (pGC->stipple)
        ReleasePixmap(pGC->stipple);
    dixFreeObjectWithPrivates(pGC, PRIVATE_GC);
}

// Resets a pooled scratch GC for a new borrower; tile, stipple, font and
// dashes stay as the previous borrower left them.
void ResetScratchGC(GCPtr pGC)
{
    pGC->alu = GXcopy;
    pGC->planemask = ~0UL;
    pGC->serialNumber = 0;
    pGC->fgPixel = 0;
    pGC->bgPixel = 1;
    pGC->lineWidth = 0;
    pGC->lineStyle = LineSolid;
    pGC->capStyle = CapButt;
    pGC->joinStyle = JoinMiter;
    pGC->fillStyle = FillSolid;
    pGC->fillRule = EvenOddRule;
    pGC->arcMode = ArcChord;
    pGC->patOrg.x = 0;
    pGC->patOrg.y = 0;
    pGC->subWindowMode = ClipByChildren;
    pGC->graphicsExposures = FALSE;
    pGC->clipOrg.x = 0;
    pGC->clipOrg.y = 0;
    if (pGC->clientClipType != CLIPTYPE_NONE)
        pGC->funcs->ChangeClip(pGC, CLIPTYPE_NONE, nullptr, 0);
    pGC->stateChanges = GCAllBits;
}

}  // namespace

GCPtr NewGCObject(ScreenPtr pScreen, int depth)
{
    GCPtr pGC = dixAllocateScreenObjectWithPrivates(pScreen, GC, PRIVATE_GC);
    if (!pGC)
        return nullptr;
    pGC->pScreen = pScreen;
    pGC->depth = (unsigned char)depth;
    pGC->alu = GXcopy;
    pGC->planemask = ~0UL;
    pGC->serialNumber = 0;
    pGC->funcs = nullptr;
    pGC->fgPixel = 0;
    pGC->bgPixel = 1;
    pGC->lineWidth = 0;
    pGC->lineStyle = LineSolid;
    pGC->capStyle = CapButt;
    pGC->joinStyle = JoinMiter;
    pGC->fillStyle = FillSolid;
    pGC->fillRule = EvenOddRule;
    pGC->arcMode = ArcPieSlice;
    pGC->tile.pixel = 0;
    pGC->tile.pixmap = NullPixmap;
    pGC->tileIsPixel = TRUE;
    pGC->patOrg.x = 0;
    pGC->patOrg.y = 0;
    pGC->subWindowMode = ClipByChildren;
    pGC->graphicsExposures = TRUE;
    pGC->clipOrg.x = 0;
    pGC->clipOrg.y = 0;
    pGC->clientClipType = CLIPTYPE_NONE;
    pGC->clientClip = nullptr;
    pGC->numInDashList = 2;
    pGC->dash = DefaultDash;
    pGC->dashOffset = 0;
    pGC->scratch_inuse = FALSE;

    pGC->font = defaultFont;
    if (pGC->font)
        pGC->font->refcnt++;
    pGC->stipple = pScreen->PixmapPerDepth[0];
    if (pGC->stipple)
        pGC->stipple->refcnt++;
    return pGC;
}

GCPtr CreateGC(DrawablePtr pDrawable, BITS32 mask, XID *pval, int *pStatus, XID gcid,
               ClientPtr client)
{
    GCPtr pGC = NewGCObject(pDrawable->pScreen, pDrawable->depth);
    if (!pGC) {
        *pStatus = BadAlloc;
        return nullptr;
    }
    pGC->serialNumber = GC_CHANGE_SERIAL_BIT;
    // With a foreground given, the default tile follows it (ChangeGC below).
    if (mask & GCForeground)
        pGC->tileIsPixel = FALSE;

    *pStatus = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, gcid, RESTYPE_GC, pGC, RESTYPE_NONE,
                        nullptr, ACCESS_CREATE | ACCESS_SET_ATTR);
    if (*pStatus != Success) {
        FreeBareGC(pGC);
        return nullptr;
    }

    pGC->stateChanges = GCAllBits;
    if (!pGC->pScreen->CreateGC(pGC))
        *pStatus = BadAlloc;
    else if (mask)
        *pStatus = ChangeGCXIDs(client, pGC, mask, pval);
    else
        *pStatus = Success;

    if (*pStatus != Success) {
        if (TileIsUnset(pGC))
            pGC->tileIsPixel = TRUE;
        if (pGC->funcs)
            FreeGC(pGC, 0);
        else
            FreeBareGC(pGC);
        return nullptr;
    }
    return pGC;
}

int ChangeGC(ClientPtr client, GCPtr pGC, BITS32 mask, ChangeGCValPtr pval)
{
    int error = Success;
    BITS32 maskQ = mask;

    pGC->serialNumber |= GC_CHANGE_SERIAL_BIT;
    while (mask && !error) {
        BITS32 index2 = lowbit(mask);
        mask &= ~index2;
        pGC->stateChanges |= index2;
        // Range errors report the value to clients only.
        auto bad = [&](CARD32 value) {
            if (client)
                client->errorValue = value;
            error = BadValue;
        };
        const auto *e = std::ranges::find(enumComponents, index2, &EnumComponent::bit);
        if (e != std::end(enumComponents)) {
            if (pval->val <= e->max)
                e->set(*pGC, pval->val);
            else
                bad(pval->val);
            pval++;
            continue;
        }
        switch (index2) {
        case GCFunction: {
            CARD8 newalu = (CARD8)pval->val;
            if (newalu <= GXset)
                pGC->alu = newalu;
            else
                bad(newalu);
            break;
        }
        case GCPlaneMask:
            pGC->planemask = pval->val;
            break;
        case GCForeground:
            pGC->fgPixel = pval->val;
            if (TileIsUnset(pGC)) {
                pGC->tileIsPixel = TRUE;
                pGC->tile.pixel = pGC->fgPixel;
            }
            break;
        case GCBackground:
            pGC->bgPixel = pval->val;
            break;
        case GCLineWidth:
            pGC->lineWidth = (CARD16)pval->val;
            break;
        case GCTile: {
            auto pPixmap = static_cast<PixmapPtr>(pval->ptr);
            if (pPixmap->drawable.depth != pGC->depth ||
                pPixmap->drawable.pScreen != pGC->pScreen) {
                error = BadMatch;
            } else {
                pPixmap->refcnt++;
                if (!pGC->tileIsPixel && pGC->tile.pixmap)
                    ReleasePixmap(pGC->tile.pixmap);
                pGC->tileIsPixel = FALSE;
                pGC->tile.pixmap = pPixmap;
            }
            break;
        }
        case GCStipple: {
            auto pPixmap = static_cast<PixmapPtr>(pval->ptr);
            if (pPixmap->drawable.depth != 1 || pPixmap->drawable.pScreen != pGC->pScreen) {
                error = BadMatch;
            } else {
                pPixmap->refcnt++;
                if (pGC->stipple)
                    ReleasePixmap(pGC->stipple);
                pGC->stipple = pPixmap;
            }
            break;
        }
        case GCTileStipXOrigin:
            pGC->patOrg.x = (INT16)pval->val;
            break;
        case GCTileStipYOrigin:
            pGC->patOrg.y = (INT16)pval->val;
            break;
        case GCFont: {
            auto pFont = static_cast<FontPtr>(pval->ptr);
            pFont->refcnt++;
            if (pGC->font)
                CloseFont(pGC->font, 0);
            pGC->font = pFont;
            break;
        }
        case GCClipXOrigin:
            pGC->clipOrg.x = (INT16)pval->val;
            break;
        case GCClipYOrigin:
            pGC->clipOrg.y = (INT16)pval->val;
            break;
        case GCClipMask: {
            auto pPixmap = static_cast<PixmapPtr>(pval->ptr);
            if (!pPixmap) {
                pGC->funcs->ChangeClip(pGC, CLIPTYPE_NONE, nullptr, 0);
            } else if (pPixmap->drawable.depth != 1 || pPixmap->drawable.pScreen != pGC->pScreen) {
                error = BadMatch;
            } else {
                // ChangeClip consumes this reference.
                pPixmap->refcnt++;
                pGC->funcs->ChangeClip(pGC, CLIPTYPE_PIXMAP, pPixmap, 0);
            }
            break;
        }
        case GCDashOffset:
            pGC->dashOffset = (CARD16)pval->val;
            break;
        case GCDashList: {
            CARD8 newdash = (CARD8)pval->val;
            if (newdash == 4) {
                FreeOwnDash(pGC);
            } else if (newdash != 0) {
                auto *dash = static_cast<unsigned char *>(malloc(2));
                if (!dash) {
                    error = BadAlloc;
                } else {
                    FreeOwnDash(pGC);
                    pGC->numInDashList = 2;
                    pGC->dash = dash;
                    dash[0] = dash[1] = newdash;
                }
            } else {
                bad(0);
            }
            break;
        }
        default:
            if (client)
                client->errorValue = maskQ;
            error = BadValue;
            break;
        }
        pval++;
    }

    if (pGC->fillStyle == FillTiled && pGC->tileIsPixel) {
        if (!CreateDefaultTile(pGC)) {
            pGC->fillStyle = FillSolid;
            error = BadAlloc;
        }
    }
    pGC->funcs->ChangeGC(pGC, maskQ);
    return error;
}

int ChangeGCXIDs(ClientPtr client, GCPtr pGC, BITS32 mask, CARD32 *pC32)
{
    static constexpr struct {
        BITS32 mask;
        RESTYPE type;
        Mask access_mode;
    } xidfields[] = {
        {GCTile, RESTYPE_PIXMAP, ACCESS_READ},
        {GCStipple, RESTYPE_PIXMAP, ACCESS_READ},
        {GCFont, RESTYPE_FONT, ACCESS_USE},
        {GCClipMask, RESTYPE_PIXMAP, ACCESS_READ},
    };
    if (mask & ~GCAllBits) {
        client->errorValue = mask;
        return BadValue;
    }
    ChangeGCVal vals[GCLastBit + 1];
    int n = Ones(mask);
    for (int i = 0; i < n; i++)
        vals[i].val = pC32[i];
    for (const auto &f : xidfields) {
        if (!(mask & f.mask))
            continue;
        int offset = Ones(mask & (f.mask - 1));
        if (f.mask == GCClipMask && vals[offset].val == None) {
            vals[offset].ptr = nullptr;
            continue;
        }
        XID id = vals[offset].val;
        int rc = dixLookupResourceByType(&vals[offset].ptr, id, f.type, client, f.access_mode);
        if (rc != Success) {
            client->errorValue = id;
            return rc;
        }
    }
    return ChangeGC(client, pGC, mask, vals);
}

int CopyGC(GCPtr pgcSrc, GCPtr pgcDst, BITS32 mask)
{
    int error = Success;
    if (pgcSrc == pgcDst)
        return Success;
    pgcDst->serialNumber |= GC_CHANGE_SERIAL_BIT;
    pgcDst->stateChanges |= mask;
    BITS32 maskQ = mask;
    while (mask) {
        BITS32 index2 = lowbit(mask);
        mask &= ~index2;
        switch (index2) {
        case GCFunction:
            pgcDst->alu = pgcSrc->alu;
            break;
        case GCPlaneMask:
            pgcDst->planemask = pgcSrc->planemask;
            break;
        case GCForeground:
            pgcDst->fgPixel = pgcSrc->fgPixel;
            break;
        case GCBackground:
            pgcDst->bgPixel = pgcSrc->bgPixel;
            break;
        case GCLineWidth:
            pgcDst->lineWidth = pgcSrc->lineWidth;
            break;
        case GCLineStyle:
            pgcDst->lineStyle = pgcSrc->lineStyle;
            break;
        case GCCapStyle:
            pgcDst->capStyle = pgcSrc->capStyle;
            break;
        case GCJoinStyle:
            pgcDst->joinStyle = pgcSrc->joinStyle;
            break;
        case GCFillStyle:
            pgcDst->fillStyle = pgcSrc->fillStyle;
            break;
        case GCFillRule:
            pgcDst->fillRule = pgcSrc->fillRule;
            break;
        case GCTile: {
            if (pgcDst->tileIsPixel == pgcSrc->tileIsPixel &&
                (pgcSrc->tileIsPixel ? pgcDst->tile.pixel == pgcSrc->tile.pixel
                                     : pgcDst->tile.pixmap == pgcSrc->tile.pixmap))
                break;
            if (!pgcDst->tileIsPixel && pgcDst->tile.pixmap)
                ReleasePixmap(pgcDst->tile.pixmap);
            pgcDst->tileIsPixel = pgcSrc->tileIsPixel;
            pgcDst->tile = pgcSrc->tile;
            if (!pgcDst->tileIsPixel && pgcDst->tile.pixmap)
                pgcDst->tile.pixmap->refcnt++;
            break;
        }
        case GCStipple:
            if (pgcDst->stipple == pgcSrc->stipple)
                break;
            if (pgcDst->stipple)
                ReleasePixmap(pgcDst->stipple);
            pgcDst->stipple = pgcSrc->stipple;
            if (pgcDst->stipple)
                pgcDst->stipple->refcnt++;
            break;
        case GCTileStipXOrigin:
            pgcDst->patOrg.x = pgcSrc->patOrg.x;
            break;
        case GCTileStipYOrigin:
            pgcDst->patOrg.y = pgcSrc->patOrg.y;
            break;
        case GCFont:
            if (pgcDst->font == pgcSrc->font)
                break;
            if (pgcDst->font)
                CloseFont(pgcDst->font, 0);
            pgcDst->font = pgcSrc->font;
            if (pgcDst->font)
                pgcDst->font->refcnt++;
            break;
        case GCSubwindowMode:
            pgcDst->subWindowMode = pgcSrc->subWindowMode;
            break;
        case GCGraphicsExposures:
            pgcDst->graphicsExposures = pgcSrc->graphicsExposures;
            break;
        case GCClipXOrigin:
            pgcDst->clipOrg.x = pgcSrc->clipOrg.x;
            break;
        case GCClipYOrigin:
            pgcDst->clipOrg.y = pgcSrc->clipOrg.y;
            break;
        case GCClipMask:
            pgcDst->funcs->CopyClip(pgcDst, pgcSrc);
            break;
        case GCDashOffset:
            pgcDst->dashOffset = pgcSrc->dashOffset;
            break;
        case GCDashList:
            if (pgcSrc->dash == DefaultDash) {
                if (pgcDst->dash != DefaultDash)
                    FreeOwnDash(pgcDst);
            } else {
                auto *dash = static_cast<unsigned char *>(malloc(pgcSrc->numInDashList));
                if (dash) {
                    if (pgcDst->dash != DefaultDash)
                        free(pgcDst->dash);
                    pgcDst->numInDashList = pgcSrc->numInDashList;
                    pgcDst->dash = dash;
                    memcpy(dash, pgcSrc->dash, pgcSrc->numInDashList);
                } else {
                    error = BadAlloc;
                }
            }
            break;
        case GCArcMode:
            pgcDst->arcMode = pgcSrc->arcMode;
            break;
        default:
            FatalError("CopyGC: Unhandled mask!\n");
        }
    }
    if (pgcDst->fillStyle == FillTiled && pgcDst->tileIsPixel) {
        if (!CreateDefaultTile(pgcDst)) {
            pgcDst->fillStyle = FillSolid;
            error = BadAlloc;
        }
    }
    pgcDst->funcs->CopyGC(pgcSrc, maskQ, pgcDst);
    return error;
}

int FreeGC(void *value, XID)
{
    auto pGC = static_cast<GCPtr>(value);
    if (pGC->font)
        CloseFont(pGC->font, 0);
    pGC->funcs->DestroyClip(pGC);
    if (!pGC->tileIsPixel && pGC->tile.pixmap)
        ReleasePixmap(pGC->tile.pixmap);
    if (pGC->stipple)
        ReleasePixmap(pGC->stipple);
    pGC->funcs->DestroyGC(pGC);
    if (pGC->dash != DefaultDash)
        free(pGC->dash);
    dixFreeObjectWithPrivates(pGC, PRIVATE_GC);
    return Success;
}

void ValidateGC(DrawablePtr pDraw, GCPtr pGC)
{
    pGC->funcs->ValidateGC(pGC, pGC->stateChanges, pDraw);
    pGC->stateChanges = 0;
    pGC->serialNumber = pDraw->serialNumber;
}

int SetDashes(GCPtr pGC, unsigned offset, unsigned ndash, unsigned char *pdash)
{
    for (unsigned i = 0; i < ndash; i++)
        if (!pdash[i])
            return BadValue;
    size_t n = (ndash & 1) ? 2 * (size_t)ndash : ndash;
    auto *p = static_cast<unsigned char *>(malloc(n ? n : 1));
    if (!p)
        return BadAlloc;

    pGC->serialNumber |= GC_CHANGE_SERIAL_BIT;
    BITS32 maskQ = 0;
    if (offset != pGC->dashOffset) {
        pGC->dashOffset = (unsigned short)offset;
        pGC->stateChanges |= GCDashOffset;
        maskQ |= GCDashOffset;
    }
    if (pGC->dash != DefaultDash)
        free(pGC->dash);
    pGC->numInDashList = (unsigned short)n;
    pGC->dash = p;
    memcpy(p, pdash, ndash);
    if (ndash & 1)
        memcpy(p + ndash, pdash, ndash);
    pGC->stateChanges |= GCDashList;
    maskQ |= GCDashList;
    if (pGC->funcs->ChangeGC)
        pGC->funcs->ChangeGC(pGC, maskQ);
    return Success;
}

int VerifyRectOrder(int nrects, xRectangle *prects, int ordering)
{
    switch (ordering) {
    case Unsorted:
        return CLIPTYPE_UNSORTED;
    case YSorted:
        for (int i = 1; i < nrects; i++)
            if (prects[i].y < prects[i - 1].y)
                return -1;
        return CLIPTYPE_YSORTED;
    case YXSorted:
        for (int i = 1; i < nrects; i++) {
            const xRectangle &p = prects[i - 1], &r = prects[i];
            if (r.y < p.y || (r.y == p.y && r.x < p.x))
                return -1;
        }
        return CLIPTYPE_YXSORTED;
    case YXBanded:
        for (int i = 1; i < nrects; i++) {
            const xRectangle &p = prects[i - 1], &r = prects[i];
            if (r.y != p.y) {
                if ((int)r.y < (int)p.y + (int)p.height)
                    return -1;
            } else if (r.height != p.height || (int)r.x < (int)p.x + (int)p.width) {
                return -1;
            }
        }
        return CLIPTYPE_YXBANDED;
    default:
        return -1;
    }
}

int SetClipRects(GCPtr pGC, int xOrigin, int yOrigin, int nrects, xRectangle *prects, int ordering)
{
    int newct = VerifyRectOrder(nrects, prects, ordering);
    if (newct < 0)
        return BadMatch;
    // Rectangles can make more boxes than a region may hold (n of them make
    // at most 2n bands of n boxes; crossing rows and columns come close): a
    // list long enough for that is tried first and refused before the clip
    // changes.
    if ((size_t)2 * nrects * nrects > RegionBoxBudget) {
        RegionPtr probe = RegionFromRects(nrects, prects, newct);
        bool tooMany = RegionBroken(probe);
        RegionDestroy(probe);
        if (tooMany)
            return BadAlloc;
    }
    size_t size = (size_t)nrects * sizeof(xRectangle);
    auto *prectsNew = static_cast<xRectangle *>(malloc(size ? size : 1));
    if (!prectsNew)
        return BadAlloc;
    if (size)
        memcpy(prectsNew, prects, size);

    pGC->serialNumber |= GC_CHANGE_SERIAL_BIT;
    pGC->clipOrg.x = (short)xOrigin;
    pGC->stateChanges |= GCClipXOrigin;
    pGC->clipOrg.y = (short)yOrigin;
    pGC->stateChanges |= GCClipYOrigin;
    pGC->funcs->ChangeClip(pGC, newct, prectsNew, nrects);
    if (pGC->funcs->ChangeGC)
        pGC->funcs->ChangeGC(pGC, GCClipXOrigin | GCClipYOrigin | GCClipMask);
    return Success;
}

// ---- scratch GCs and the default stipple ----------------------------------------------

GCPtr CreateScratchGC(ScreenPtr pScreen, unsigned depth)
{
    GCPtr pGC = NewGCObject(pScreen, (int)depth);
    if (!pGC)
        return nullptr;
    pGC->stateChanges = GCAllBits;
    if (!pScreen->CreateGC(pGC)) {
        if (pGC->funcs)
            FreeGC(pGC, 0);
        else
            FreeBareGC(pGC);
        return nullptr;
    }
    return pGC;
}

Bool CreateGCperDepth(int screenNum)
{
    ScreenPtr pScreen = screenInfo.screens[screenNum];
    GCPtr *ppGC = pScreen->GCperDepth;
    if (pScreen->numDepths > MAXFORMATS)
        return FALSE;
    // Slot 0 is depth 1; slot i + 1 the i-th allowed depth.
    if (!(ppGC[0] = CreateScratchGC(pScreen, 1)))
        return FALSE;
    ppGC[0]->graphicsExposures = FALSE;
    DepthPtr pDepth = pScreen->allowedDepths;
    for (int i = 0; i < pScreen->numDepths; i++, pDepth++) {
        if (!(ppGC[i + 1] = CreateScratchGC(pScreen, pDepth->depth))) {
            for (; i >= 0; i--) {
                FreeGC(ppGC[i], 0);
                ppGC[i] = nullptr;
            }
            return FALSE;
        }
        ppGC[i + 1]->graphicsExposures = FALSE;
    }
    return TRUE;
}

void FreeGCperDepth(int screenNum)
{
    ScreenPtr pScreen = screenInfo.screens[screenNum];
    GCPtr *ppGC = pScreen->GCperDepth;
    for (int i = 0; i <= pScreen->numDepths && i <= MAXFORMATS; i++) {
        if (ppGC[i])
            FreeGC(ppGC[i], 0);
        ppGC[i] = nullptr;
    }
}

GCPtr GetScratchGC(unsigned depth, ScreenPtr pScreen)
{
    for (int i = 0; i <= pScreen->numDepths && i <= MAXFORMATS; i++) {
        GCPtr pGC = pScreen->GCperDepth[i];
        if (pGC && pGC->depth == depth && !pGC->scratch_inuse) {
            pGC->scratch_inuse = TRUE;
            ResetScratchGC(pGC);
            return pGC;
        }
    }
    // The pool is busy: a GC of its own, freed on return.
    GCPtr pGC = CreateScratchGC(pScreen, depth);
    if (pGC)
        pGC->graphicsExposures = FALSE;
    return pGC;
}

void FreeScratchGC(GCPtr pGC)
{
    if (pGC->scratch_inuse)
        pGC->scratch_inuse = FALSE;
    else
        FreeGC(pGC, 0);
}

Bool CreateDefaultStipple(int screenNum)
{
    ScreenPtr pScreen = screenInfo.screens[screenNum];
    unsigned short w = 16, h = 16;
    pScreen->QueryBestSize(StippleShape, &w, &h, pScreen);
    PixmapPtr pStipple = pScreen->CreatePixmap(pScreen, w, h, 1, 0);
    pScreen->PixmapPerDepth[0] = pStipple;
    if (!pStipple)
        return FALSE;
    GCPtr pgcScratch = GetScratchGC(1, pScreen);
    if (!pgcScratch) {
        pScreen->DestroyPixmap(pStipple);
        pScreen->PixmapPerDepth[0] = nullptr;
        return FALSE;
    }
    ChangeGCVal tmpval[3];
    tmpval[0].val = GXcopy;
    tmpval[1].val = 1;
    tmpval[2].val = FillSolid;
    ChangeGC(nullptr, pgcScratch, GCFunction | GCForeground | GCFillStyle, tmpval);
    ValidateGC(&pStipple->drawable, pgcScratch);
    xRectangle rect = {0, 0, w, h};
    pgcScratch->ops->PolyFillRect(&pStipple->drawable, pgcScratch, 1, &rect);
    FreeScratchGC(pgcScratch);
    return TRUE;
}

void FreeDefaultStipple(int screenNum)
{
    ScreenPtr pScreen = screenInfo.screens[screenNum];
    if (PixmapPtr pStipple = pScreen->PixmapPerDepth[0]) {
        pScreen->PixmapPerDepth[0] = nullptr;
        pScreen->DestroyPixmap(pStipple);
    }
}

// ---- requests ---------------------------------------------------------------------------

int ProcCreateGC(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xCreateGCReq>(client);
    if (!stuff)
        return BadLength;
    client->errorValue = stuff->gc;
    if (!LegalNewID(stuff->gc, client))
        return BadIDChoice;
    DrawablePtr pDraw;
    int rc = dixLookupDrawable(&pDraw, stuff->drawable, client, M_DRAWABLE, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (client->req_len != bytes_to_int32(sizeof(xCreateGCReq)) + (CARD32)Ones(stuff->mask))
        return BadLength;
    int error;
    GCPtr pGC =
        CreateGC(pDraw, stuff->mask, reinterpret_cast<XID *>(stuff + 1), &error, stuff->gc, client);
    if (error != Success)
        return error;
    if (!AddResource(stuff->gc, RESTYPE_GC, pGC))
        return BadAlloc;
    return Success;
}

int ProcChangeGC(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xChangeGCReq>(client);
    if (!stuff)
        return BadLength;
    GCPtr pGC;
    int rc = dixLookupGC(&pGC, stuff->gc, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (client->req_len != bytes_to_int32(sizeof(xChangeGCReq)) + (CARD32)Ones(stuff->mask))
        return BadLength;
    return ChangeGCXIDs(client, pGC, stuff->mask, reinterpret_cast<CARD32 *>(stuff + 1));
}

int ProcCopyGC(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCopyGCReq>(client);
    if (!stuff)
        return BadLength;
    GCPtr pGC, dstGC;
    int rc = dixLookupGC(&pGC, stuff->srcGC, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    rc = dixLookupGC(&dstGC, stuff->dstGC, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (pGC->pScreen != dstGC->pScreen || pGC->depth != dstGC->depth)
        return BadMatch;
    if (stuff->mask & ~GCAllBits) {
        client->errorValue = stuff->mask;
        return BadValue;
    }
    return CopyGC(pGC, dstGC, stuff->mask);
}

int ProcSetDashes(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSetDashesReq>(client);
    if (!stuff || !RequestFixedSize<xSetDashesReq>(client, stuff->nDashes))
        return BadLength;
    if (stuff->nDashes == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    GCPtr pGC;
    int rc = dixLookupGC(&pGC, stuff->gc, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    // A zero dash is the only failure it can report with a value.
    client->errorValue = 0;
    return SetDashes(pGC, stuff->dashOffset, stuff->nDashes,
                     reinterpret_cast<unsigned char *>(stuff + 1));
}

int ProcSetClipRectangles(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSetClipRectanglesReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->ordering > YXBanded) {
        client->errorValue = stuff->ordering;
        return BadValue;
    }
    GCPtr pGC;
    int rc = dixLookupGC(&pGC, stuff->gc, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    CARD32 words = client->req_len - bytes_to_int32(sizeof(xSetClipRectanglesReq));
    if (words & 1)
        return BadLength;
    return SetClipRects(pGC, stuff->xOrigin, stuff->yOrigin, (int)(words / 2),
                        reinterpret_cast<xRectangle *>(stuff + 1), stuff->ordering);
}

int ProcFreeGC(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    GCPtr pGC;
    int rc = dixLookupGC(&pGC, stuff->id, client, ACCESS_DESTROY);
    if (rc != Success)
        return rc;
    FreeResource(stuff->id, RESTYPE_NONE);
    return Success;
}

int ProcQueryBestSize(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xQueryBestSizeReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->c_class > StippleShape) {
        client->errorValue = stuff->c_class;
        return BadValue;
    }
    DrawablePtr pDraw;
    int rc = dixLookupDrawable(&pDraw, stuff->drawable, client, M_ANY, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (stuff->c_class != CursorShape && pDraw->type == UNDRAWABLE_WINDOW)
        return BadMatch;
    ScreenPtr pScreen = pDraw->pScreen;
    rc = XaceHook(XACE_HOOK_SCREEN_ACCESS, client, pScreen, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    unsigned short width = stuff->width, height = stuff->height;
    pScreen->QueryBestSize(stuff->c_class, &width, &height, pScreen);
    xQueryBestSizeReply rep = {};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.width = width;
    rep.height = height;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}
