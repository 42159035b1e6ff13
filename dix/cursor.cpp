// Cursors: the cursor and image records, cursors from bitmaps, ARGB images
// and font glyphs (glyph images shared per font and character pair),
// reference counting, realization on the screens, the root cursor, and the
// requests CreateCursor, CreateGlyphCursor, FreeCursor and RecolorCursor.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "cursor.h"
#include "cursorstr.h"
#include "dixevents.h"
#include "inputstr.h"
#include "dixfont.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "gc.h"
#include "opaque.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "xace.h"

CursorPtr rootCursor = nullptr;

namespace {

// One glyph image shared by the cursors made from the same font and
// characters; holds one reference on the font.
struct GlyphShare {
    FontPtr font;
    unsigned short sourceChar, maskChar;
    CursorBitsPtr bits;
    GlyphShare *next;
};

// Both live for the process: serial numbers keep growing across resets,
// and the shared records empty themselves as their cursors go.
CARD32 cursorSerial = 0;
GlyphShare *sharedGlyphs = nullptr;

constexpr size_t Round8(size_t n) { return (n + 7) & ~size_t(7); }

size_t CursorRecSize() { return Round8(sizeof(CursorRec)); }
size_t CursorPrivSize() { return Round8((size_t)dixPrivatesSize(PRIVATE_CURSOR)); }
size_t BitsRecSize() { return Round8(sizeof(CursorBits)); }
size_t BitsPrivSize() { return Round8((size_t)dixPrivatesSize(PRIVATE_CURSOR_BITS)); }

// Bytes of a bitmap of the given size, rows padded to 32 bits.
size_t BitmapBytes(unsigned width, unsigned height)
{
    return (size_t)((width + 31) / 32) * 4 * height;
}

void InitBits(CursorBitsPtr bits)
{
    dixInitPrivates(bits, (char *)bits + BitsRecSize(), PRIVATE_CURSOR_BITS);
}

// A zeroed cursor block with its privates, and an image inside it when
// withBits is set; null when memory runs out.
CursorPtr NewCursorBlock(bool withBits)
{
    size_t size =
        CursorRecSize() + CursorPrivSize() + (withBits ? BitsRecSize() + BitsPrivSize() : 0);
    auto *pCurs = static_cast<CursorPtr>(calloc(1, size));
    if (!pCurs)
        return nullptr;
    dixInitPrivates(pCurs, (char *)pCurs + CursorRecSize(), PRIVATE_CURSOR);
    if (withBits) {
        pCurs->bits =
            reinterpret_cast<CursorBitsPtr>((char *)pCurs + CursorRecSize() + CursorPrivSize());
        InitBits(pCurs->bits);
    }
    return pCurs;
}

void FreeCursorBlock(CursorPtr pCurs)
{
    dixFiniPrivates(pCurs, PRIVATE_CURSOR);
    free(pCurs);
}

void CheckForEmptyMask(CursorBitsPtr bits)
{
    bits->emptyMask = FALSE;
    size_t n = BitmapBytes(bits->width, bits->height);
    for (size_t i = 0; i < n; i++)
        if (bits->mask[i])
            return;
    if (bits->argb) {
        size_t pixels = (size_t)bits->width * bits->height;
        for (size_t i = 0; i < pixels; i++)
            if (bits->argb[i] & 0xff000000)
                return;
    }
    bits->emptyMask = TRUE;
}

void FreeCursorBits(CursorBitsPtr bits)
{
    if (--bits->refcnt > 0)
        return;
    free(bits->source);
    free(bits->mask);
    free(bits->argb);
    dixFiniPrivates(bits, PRIVATE_CURSOR_BITS);
    if (bits->refcnt == 0) {
        for (GlyphShare **prev = &sharedGlyphs; *prev; prev = &(*prev)->next) {
            GlyphShare *share = *prev;
            if (share->bits != bits)
                continue;
            *prev = share->next;
            CloseFont(share->font, 0);
            free(share);
            break;
        }
        free(bits);
    }
}

// Realizes the cursor for every enabled device that shows a sprite, on
// every screen; on the first refusal everything realized so far is undone.
int RealizeCursorAllScreens(CursorPtr pCurs)
{
    for (int nscr = 0; nscr < screenInfo.numScreens; nscr++) {
        ScreenPtr pScreen = screenInfo.screens[nscr];
        for (DeviceIntPtr pDev = inputInfo.devices; pDev; pDev = pDev->next) {
            if (!DevHasCursor(pDev) || !pScreen->RealizeCursor)
                continue;
            if (pScreen->RealizeCursor(pDev, pScreen, pCurs))
                continue;
            // Roll back this screen's earlier devices, then every earlier screen.
            for (DeviceIntPtr pDevIt = inputInfo.devices; pDevIt != pDev; pDevIt = pDevIt->next)
                if (DevHasCursor(pDevIt) && pScreen->UnrealizeCursor)
                    pScreen->UnrealizeCursor(pDevIt, pScreen, pCurs);
            while (--nscr >= 0) {
                ScreenPtr pPrev = screenInfo.screens[nscr];
                for (DeviceIntPtr pDevIt = inputInfo.devices; pDevIt; pDevIt = pDevIt->next)
                    if (DevHasCursor(pDevIt) && pPrev->UnrealizeCursor)
                        pPrev->UnrealizeCursor(pDevIt, pPrev, pCurs);
            }
            return BadAlloc;
        }
    }
    return Success;
}

// The steps common to every new cursor once its image is in place: the
// record's fields, the access hook and realization.
int FinishCursor(CursorPtr pCurs, unsigned foreRed, unsigned foreGreen, unsigned foreBlue,
                 unsigned backRed, unsigned backGreen, unsigned backBlue, ClientPtr client, XID cid)
{
    CheckForEmptyMask(pCurs->bits);
    pCurs->refcnt = 1;
    pCurs->name = None;
    pCurs->serialNumber = ++cursorSerial;
    pCurs->foreRed = (unsigned short)foreRed;
    pCurs->foreGreen = (unsigned short)foreGreen;
    pCurs->foreBlue = (unsigned short)foreBlue;
    pCurs->backRed = (unsigned short)backRed;
    pCurs->backGreen = (unsigned short)backGreen;
    pCurs->backBlue = (unsigned short)backBlue;
    pCurs->id = cid;
    int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, cid, RESTYPE_CURSOR, pCurs, RESTYPE_NONE,
                      (void *)nullptr, ACCESS_CREATE);
    if (rc != Success)
        return rc;
    return RealizeCursorAllScreens(pCurs) == Success ? Success : BadAlloc;
}

}  // namespace

// ---- references -----------------------------------------------------------------------

CursorPtr RefCursor(CursorPtr cursor)
{
    if (cursor)
        cursor->refcnt++;
    return cursor;
}

CursorPtr UnrefCursor(CursorPtr cursor)
{
    if (cursor)
        cursor->refcnt--;
    return cursor;
}

int CursorRefCount(const CursorPtr cursor) { return cursor ? cursor->refcnt : 0; }

int FreeCursor(void *value, XID)
{
    auto pCurs = static_cast<CursorPtr>(value);
    if (--pCurs->refcnt != 0)
        return Success;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr pScreen = screenInfo.screens[i];
        if (pScreen->UnrealizeCursor)
            pScreen->UnrealizeCursor(nullptr, pScreen, pCurs);
    }
    FreeCursorBits(pCurs->bits);
    FreeCursorBlock(pCurs);
    return Success;
}

// ---- making cursors ------------------------------------------------------------------

int AllocARGBCursor(unsigned char *psrcbits, unsigned char *pmaskbits, CARD32 *argb,
                    CursorMetricPtr cm, unsigned foreRed, unsigned foreGreen, unsigned foreBlue,
                    unsigned backRed, unsigned backGreen, unsigned backBlue, CursorPtr *ppCurs,
                    ClientPtr client, XID cid)
{
    *ppCurs = nullptr;
    CursorPtr pCurs = NewCursorBlock(true);
    if (!pCurs)
        return BadAlloc;
    CursorBitsPtr bits = pCurs->bits;
    bits->source = psrcbits;
    bits->mask = pmaskbits;
    bits->argb = argb;
    bits->width = cm->width;
    bits->height = cm->height;
    bits->xhot = cm->xhot;
    bits->yhot = cm->yhot;
    bits->refcnt = -1;
    int rc = FinishCursor(pCurs, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue, client,
                          cid);
    if (rc != Success) {
        // The buffers stay the caller's.
        dixFiniPrivates(bits, PRIVATE_CURSOR_BITS);
        FreeCursorBlock(pCurs);
        return rc;
    }
    *ppCurs = pCurs;
    return Success;
}

Bool CursorMetricsFromGlyph(FontPtr pfont, unsigned ch, CursorMetricPtr cm)
{
    unsigned char chs[2] = {(unsigned char)(ch >> 8), (unsigned char)ch};
    FontEncoding encoding;
    if (pfont->info.lastRow == 0) {
        if (ch < pfont->info.firstCol || ch > pfont->info.lastCol)
            return FALSE;
        encoding = Linear16Bit;
    } else {
        if (chs[0] < pfont->info.firstRow || chs[0] > pfont->info.lastRow ||
            chs[1] < pfont->info.firstCol || chs[1] > pfont->info.lastCol)
            return FALSE;
        encoding = TwoD16Bit;
    }
    CharInfoPtr pci = nullptr;
    unsigned long n = 0;
    pfont->get_glyphs(pfont, 1, chs, encoding, &n, &pci);
    if (n == 0 || !pci)
        return FALSE;
    const xCharInfo &m = pci->metrics;
    int width = m.rightSideBearing - m.leftSideBearing;
    int height = m.ascent + m.descent;
    int xhot, yhot;
    if (m.leftSideBearing > 0) {
        width += m.leftSideBearing;
        xhot = 0;
    } else {
        xhot = -m.leftSideBearing;
        if (m.rightSideBearing < 0)
            width -= m.rightSideBearing;
    }
    if (m.ascent < 0) {
        height -= m.ascent;
        yhot = 0;
    } else {
        yhot = m.ascent;
        if (m.descent < 0)
            height -= m.descent;
    }
    cm->width = (unsigned short)width;
    cm->height = (unsigned short)height;
    cm->xhot = (unsigned short)xhot;
    cm->yhot = (unsigned short)yhot;
    return TRUE;
}

bool CursorSizeAllowed(unsigned width, unsigned height)
{
    unsigned maxWidth = 256, maxHeight = 256;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        maxWidth = std::max(maxWidth, (unsigned)screenInfo.screens[i]->width);
        maxHeight = std::max(maxHeight, (unsigned)screenInfo.screens[i]->height);
    }
    return width <= maxWidth && height <= maxHeight;
}

int ServerBitsFromGlyph(FontPtr pfont, unsigned ch, CursorMetricPtr cm, unsigned char **ppbits)
{
    if (!CursorSizeAllowed(cm->width, cm->height))
        return BadAlloc;
    size_t nby = BitmapBytes(cm->width, cm->height);
    auto *pbits = static_cast<unsigned char *>(calloc(1, nby ? nby : 1));
    if (!pbits)
        return BadAlloc;
    // An empty box has nothing to draw.
    if (cm->width == 0 || cm->height == 0) {
        *ppbits = pbits;
        return Success;
    }
    ScreenPtr pScreen = screenInfo.screens[0];
    PixmapPtr ppix =
        pScreen->CreatePixmap(pScreen, cm->width, cm->height, 1, CREATE_PIXMAP_USAGE_SCRATCH);
    GCPtr pGC = GetScratchGC(1, pScreen);
    if (!ppix || !pGC) {
        if (ppix)
            pScreen->DestroyPixmap(ppix);
        if (pGC)
            FreeScratchGC(pGC);
        free(pbits);
        return BadAlloc;
    }
    ChangeGCVal gcval[3];
    gcval[0].val = GXcopy;
    gcval[1].val = 0;
    gcval[2].ptr = pfont;
    ChangeGC(nullptr, pGC, GCFunction | GCForeground | GCFont, gcval);
    ValidateGC(&ppix->drawable, pGC);
    xRectangle rect = {0, 0, cm->width, cm->height};
    pGC->ops->PolyFillRect(&ppix->drawable, pGC, 1, &rect);

    gcval[0].val = 1;
    ChangeGC(nullptr, pGC, GCForeground, gcval);
    ValidateGC(&ppix->drawable, pGC);
    // The character as its two bytes, row first.
    unsigned char char2b[2] = {(unsigned char)(ch >> 8), (unsigned char)ch};
    unsigned short glyph;
    memcpy(&glyph, char2b, sizeof(glyph));
    pGC->ops->PolyText16(&ppix->drawable, pGC, cm->xhot, cm->yhot, 1, &glyph);
    pScreen->GetImage(&ppix->drawable, 0, 0, cm->width, cm->height, XYPixmap, 1,
                      reinterpret_cast<char *>(pbits));
    *ppbits = pbits;
    FreeScratchGC(pGC);
    pScreen->DestroyPixmap(ppix);
    return Success;
}

int AllocGlyphCursor(Font source, unsigned sourceChar, Font mask, unsigned maskChar,
                     unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                     unsigned backGreen, unsigned backBlue, CursorPtr *ppCurs, ClientPtr client,
                     XID cid)
{
    *ppCurs = nullptr;
    void *p = nullptr;
    int rc = dixLookupResourceByType(&p, source, RESTYPE_FONT, client, ACCESS_USE);
    if (rc != Success) {
        client->errorValue = source;
        return rc;
    }
    auto sourcefont = static_cast<FontPtr>(p);
    p = nullptr;
    rc = dixLookupResourceByType(&p, mask, RESTYPE_FONT, client, ACCESS_USE);
    if (rc != Success && mask != None) {
        client->errorValue = mask;
        return rc;
    }
    auto maskfont = mask != None ? static_cast<FontPtr>(p) : nullptr;
    const unsigned short srcCh = (unsigned short)sourceChar, mskCh = (unsigned short)maskChar;

    CursorPtr pCurs = nullptr;
    CursorBitsPtr bits = nullptr;
    GlyphShare *share = nullptr;
    if (sourcefont == maskfont) {
        for (share = sharedGlyphs; share; share = share->next)
            if (share->font == sourcefont && share->sourceChar == srcCh && share->maskChar == mskCh)
                break;
    }
    if (share) {
        // Another cursor of the same glyphs: only a new record.
        pCurs = NewCursorBlock(false);
        if (!pCurs)
            return BadAlloc;
        bits = share->bits;
        bits->refcnt++;
        pCurs->bits = bits;
    } else {
        CursorMetricRec cm;
        if (!CursorMetricsFromGlyph(sourcefont, sourceChar, &cm)) {
            client->errorValue = sourceChar;
            return BadValue;
        }
        unsigned char *mskbits = nullptr;
        if (maskfont) {
            // The mask glyph's box and hot spot are the cursor's.
            if (!CursorMetricsFromGlyph(maskfont, maskChar, &cm)) {
                client->errorValue = maskChar;
                return BadValue;
            }
            if ((rc = ServerBitsFromGlyph(maskfont, maskChar, &cm, &mskbits)) != Success)
                return rc;
        } else {
            size_t n = BitmapBytes(cm.width, cm.height);
            mskbits = static_cast<unsigned char *>(malloc(n ? n : 1));
            if (!mskbits)
                return BadAlloc;
            memset(mskbits, 0xff, n);
        }
        unsigned char *srcbits = nullptr;
        if ((rc = ServerBitsFromGlyph(sourcefont, sourceChar, &cm, &srcbits)) != Success) {
            free(mskbits);
            return rc;
        }
        bool sameFont = sourcefont == maskfont;
        pCurs = NewCursorBlock(!sameFont);
        if (pCurs && sameFont) {
            bits = static_cast<CursorBitsPtr>(calloc(1, BitsRecSize() + BitsPrivSize()));
            if (bits) {
                InitBits(bits);
                pCurs->bits = bits;
            }
        }
        if (!pCurs || !pCurs->bits) {
            if (pCurs)
                FreeCursorBlock(pCurs);
            free(srcbits);
            free(mskbits);
            return BadAlloc;
        }
        bits = pCurs->bits;
        bits->source = srcbits;
        bits->mask = mskbits;
        bits->argb = nullptr;
        bits->width = cm.width;
        bits->height = cm.height;
        bits->xhot = cm.xhot;
        bits->yhot = cm.yhot;
        if (sameFont) {
            bits->refcnt = 1;
            share = static_cast<GlyphShare *>(malloc(sizeof(GlyphShare)));
            if (!share) {
                FreeCursorBits(bits);
                FreeCursorBlock(pCurs);
                return BadAlloc;
            }
            share->font = sourcefont;
            sourcefont->refcnt++;
            share->sourceChar = srcCh;
            share->maskChar = mskCh;
            share->bits = bits;
            share->next = sharedGlyphs;
            sharedGlyphs = share;
        } else {
            bits->refcnt = -1;
        }
    }
    rc = FinishCursor(pCurs, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue, client,
                      cid);
    if (rc != Success) {
        FreeCursorBits(bits);
        FreeCursorBlock(pCurs);
        return rc;
    }
    *ppCurs = pCurs;
    return Success;
}

CursorPtr CreateRootCursor(char *, unsigned int)
{
    XID fontID = FakeClientID(0);
    if (OpenFont(serverClient, fontID, FONT_OPEN_FLAGS_ALL, (unsigned)strlen(defaultCursorFont),
                 defaultCursorFont) != Success)
        return nullptr;
    void *cursorfont = nullptr;
    if (dixLookupResourceByType(&cursorfont, fontID, RESTYPE_FONT, serverClient, ACCESS_READ) !=
        Success)
        return nullptr;
    CursorPtr curs = nullptr;
    if (AllocGlyphCursor(fontID, 0, fontID, 1, 0, 0, 0, ~0u, ~0u, ~0u, &curs, serverClient, 0) !=
        Success)
        return nullptr;
    if (!AddResource(FakeClientID(0), RESTYPE_CURSOR, curs))
        return nullptr;
    return curs;
}

// ---- requests ---------------------------------------------------------------------------

int ProcCreateCursor(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCreateCursorReq>(client);
    if (!stuff)
        return BadLength;
    if (!LegalNewID(stuff->cid, client)) {
        client->errorValue = stuff->cid;
        return BadIDChoice;
    }
    void *p = nullptr;
    int rc = dixLookupResourceByType(&p, stuff->source, RESTYPE_PIXMAP, client, ACCESS_READ);
    if (rc != Success) {
        client->errorValue = stuff->source;
        return rc;
    }
    auto src = static_cast<PixmapPtr>(p);
    if (src->drawable.depth != 1)
        return BadMatch;
    PixmapPtr msk = nullptr;
    if (stuff->mask != None) {
        p = nullptr;
        rc = dixLookupResourceByType(&p, stuff->mask, RESTYPE_PIXMAP, client, ACCESS_READ);
        if (rc != Success) {
            client->errorValue = stuff->mask;
            return rc;
        }
        msk = static_cast<PixmapPtr>(p);
        if (msk->drawable.width != src->drawable.width ||
            msk->drawable.height != src->drawable.height || msk->drawable.depth != 1)
            return BadMatch;
    }
    unsigned short width = src->drawable.width, height = src->drawable.height;
    // The hot spot may lie on the right or bottom edge.
    if (stuff->x > width || stuff->y > height)
        return BadMatch;
    if (!CursorSizeAllowed(width, height))
        return BadAlloc;

    size_t n = BitmapBytes(width, height);
    auto *srcbits = static_cast<unsigned char *>(calloc(1, n ? n : 1));
    auto *mskbits = static_cast<unsigned char *>(malloc(n ? n : 1));
    if (!srcbits || !mskbits) {
        free(srcbits);
        free(mskbits);
        return BadAlloc;
    }
    ScreenPtr pScreen = src->drawable.pScreen;
    pScreen->GetImage(&src->drawable, 0, 0, width, height, XYPixmap, 1,
                      reinterpret_cast<char *>(srcbits));
    if (msk) {
        memset(mskbits, 0, n);
        msk->drawable.pScreen->GetImage(&msk->drawable, 0, 0, width, height, XYPixmap, 1,
                                        reinterpret_cast<char *>(mskbits));
    } else {
        memset(mskbits, 0xff, n);
    }
    CursorMetricRec cm = {width, height, stuff->x, stuff->y};
    CursorPtr pCursor = nullptr;
    rc = AllocARGBCursor(srcbits, mskbits, nullptr, &cm, stuff->foreRed, stuff->foreGreen,
                         stuff->foreBlue, stuff->backRed, stuff->backGreen, stuff->backBlue,
                         &pCursor, client, stuff->cid);
    if (rc != Success) {
        free(srcbits);
        free(mskbits);
        return rc;
    }
    // A failed AddResource has freed the cursor, and the bitmaps with it.
    if (!AddResource(stuff->cid, RESTYPE_CURSOR, pCursor))
        return BadAlloc;
    return Success;
}

int ProcCreateGlyphCursor(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCreateGlyphCursorReq>(client);
    if (!stuff)
        return BadLength;
    if (!LegalNewID(stuff->cid, client)) {
        client->errorValue = stuff->cid;
        return BadIDChoice;
    }
    CursorPtr pCursor = nullptr;
    int rc = AllocGlyphCursor(stuff->source, stuff->sourceChar, stuff->mask, stuff->maskChar,
                              stuff->foreRed, stuff->foreGreen, stuff->foreBlue, stuff->backRed,
                              stuff->backGreen, stuff->backBlue, &pCursor, client, stuff->cid);
    if (rc != Success)
        return rc;
    if (!AddResource(stuff->cid, RESTYPE_CURSOR, pCursor))
        return BadAlloc;
    return Success;
}

int ProcFreeCursor(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    void *pCursor = nullptr;
    int rc = dixLookupResourceByType(&pCursor, stuff->id, RESTYPE_CURSOR, client, ACCESS_DESTROY);
    if (rc != Success) {
        client->errorValue = stuff->id;
        return rc;
    }
    FreeResource(stuff->id, RESTYPE_NONE);
    return Success;
}

// Sets the colours and lets every screen recolour the cursor for the
// client's pointer; it is redisplayed only where that pointer's sprite
// shows it now.
int ProcRecolorCursor(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRecolorCursorReq>(client);
    if (!stuff)
        return BadLength;
    void *p = nullptr;
    int rc = dixLookupResourceByType(&p, stuff->cursor, RESTYPE_CURSOR, client, ACCESS_WRITE);
    if (rc != Success) {
        client->errorValue = stuff->cursor;
        return rc;
    }
    auto pCursor = static_cast<CursorPtr>(p);
    pCursor->foreRed = stuff->foreRed;
    pCursor->foreGreen = stuff->foreGreen;
    pCursor->foreBlue = stuff->foreBlue;
    pCursor->backRed = stuff->backRed;
    pCursor->backGreen = stuff->backGreen;
    pCursor->backBlue = stuff->backBlue;
    DeviceIntPtr pointer = PickPointer(client);
    SpritePtr pSprite = pointer && pointer->spriteInfo ? pointer->spriteInfo->sprite : nullptr;
    for (int nscr = 0; nscr < screenInfo.numScreens; nscr++) {
        ScreenPtr pscr = screenInfo.screens[nscr];
        bool displayed =
            pSprite && pSprite->current == pCursor &&
            pscr == (noPanoramiXExtension ? pSprite->hotPhys.pScreen : pSprite->screen);
        if (pscr->RecolorCursor)
            pscr->RecolorCursor(pointer, pscr, pCursor, displayed);
    }
    return Success;
}
