// Core text: the PolyText item stream (strings and font changes) and
// ImageText strings, drawn through the GC's text operations once their
// glyphs are loaded. When a font source must be waited for, the rest of the
// request is copied with a scratch copy of the GC, the client sleeps, and
// the same walk resumes from the copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "dixfont.h"
#include "dixfontint.h"
#include "dixstruct.h"
#include "gc.h"
#include "opaque.h"
#include "pixmapstr.h"
#include "resource.h"
#include "scrnintstr.h"

namespace {

constexpr int kTextEltHeader = 2;  // length byte and x delta
constexpr int kFontShiftSize = 5;  // 255 and a font id, most significant byte first
constexpr unsigned char kFontChange = 255;

// What a copy of the GC for a sleeping request keeps.
constexpr BITS32 kSleepGCMask = GCFunction | GCPlaneMask | GCForeground | GCBackground |
                                GCFillStyle | GCTile | GCStipple | GCTileStipXOrigin |
                                GCTileStipYOrigin | GCFont | GCSubwindowMode | GCClipXOrigin |
                                GCClipYOrigin | GCClipMask;

// The pen of PolyText moves by up to 254 advances of +-32767 per item, so
// over a big request it leaves int: it is kept in 64 bits. An item is drawn
// only while the pen is within this reach of the origin, where the drawing
// code's int sums (one item's advances and bearings, under 2^24, and the
// drawable's position) cannot overflow; farther out no glyph of the item can
// reach a 16-bit coordinate, and the item only moves the pen.
constexpr int64_t kPenReach = int64_t(1) << 30;

struct PTclosure {
    ClientPtr client;
    DrawablePtr pDraw;  // null: walk without drawing
    GCPtr pGC;
    unsigned char *pElt;
    unsigned char *endReq;
    unsigned char *data;  // the copied items once asleep
    int64_t xorg;
    int yorg;
    CARD8 reqType;
    XID did;
    int err;
};

struct ITclosure {
    ClientPtr client;
    DrawablePtr pDraw;
    GCPtr pGC;
    CARD8 nChars;
    unsigned char *data;
    int xorg, yorg;
    CARD8 reqType;
    XID did;
};

// The advance of an item's characters in a font, as its text operation
// would move the pen (characters without a glyph do not move it).
int64_t ItemAdvance(FontPtr font, unsigned char count, unsigned char *chars, int itemSize)
{
    if (!font || !count)
        return 0;
    CharInfoPtr charinfo[kFontChange];
    unsigned long n = 0;
    const FontEncoding encoding = itemSize == 1             ? Linear8Bit
                                  : font->info.lastRow == 0 ? Linear16Bit
                                                            : TwoD16Bit;
    dixGetGlyphs(font, count, chars, encoding, &n, charinfo);
    int64_t w = 0;
    for (unsigned long i = 0; i < n; i++)
        w += charinfo[i]->metrics.characterWidth;
    return w;
}

void FontClientDied(ClientPtr client, FontPtr pFont)
{
    if (!pFont || !pFont->fpe)
        return;
    const xfont2_fpe_funcs_rec &type = FontTypeOf(pFont->fpe);
    if (type.client_died)
        type.client_died(client, pFont->fpe);
}

int LoadGlyphs(ClientPtr client, FontPtr pfont, unsigned nchars, int item_size, unsigned char *data)
{
    if (!pfont || !pfont->fpe)
        return Successful;
    const xfont2_fpe_funcs_rec &type = FontTypeOf(pfont->fpe);
    if (!type.load_glyphs)
        return Successful;
    return type.load_glyphs(client, pfont, 0, nchars, item_size, data);
}

// Whether the sleeping request's drawable id still names its drawable.
bool DrawableStillThere(ClientPtr client, DrawablePtr pDraw, XID did)
{
    DrawablePtr now = nullptr;
    dixLookupDrawable(&now, did, client, M_ANY, ACCESS_WRITE);
    return now == pDraw;
}

// A scratch GC of the same depth and screen holding what drawing needs of
// pGC, validated for pDraw; null when it cannot be made.
GCPtr SleepGC(GCPtr pGC, DrawablePtr pDraw)
{
    GCPtr scratch = GetScratchGC(pGC->depth, pGC->pScreen);
    if (!scratch)
        return nullptr;
    if (CopyGC(pGC, scratch, kSleepGCMask) != Success) {
        FreeScratchGC(scratch);
        return nullptr;
    }
    if (pDraw)
        ValidateGC(pDraw, scratch);
    return scratch;
}

// Gives back the scratch GC of a request that slept.
void ReleaseSleepGC(GCPtr pGC)
{
    ChangeGCVal clip;
    clip.ptr = nullptr;
    ChangeGC(nullptr, pGC, GCClipMask, &clip);
    CloseFont(pGC->font, 0);
    pGC->font = nullptr;
    FreeScratchGC(pGC);
}

Bool doPolyText(ClientPtr client, void *data)
{
    auto *c = static_cast<PTclosure *>(data);
    FontPtr pFont = c->pGC->font;
    int err = Success;
    enum class State {
        NeverSlept,
        StartSleep,
        Sleeping
    } state = State::NeverSlept;
    GCPtr origGC = nullptr;
    const int itemSize = c->reqType == X_PolyText8 ? 1 : 2;

    if (client->clientGone) {
        FontClientDied(client, c->pGC->font);
        // A sleeping request still has its copies to release: walk on
        // without drawing.
        if (ClientIsAsleep(client))
            c->pDraw = nullptr;
        else
            goto bail;
    }
    if (ClientIsAsleep(client) && c->pDraw && !DrawableStillThere(client, c->pDraw, c->did)) {
        FontClientDied(client, c->pGC->font);
        c->pDraw = nullptr;
    }
    state = ClientIsAsleep(client) ? State::Sleeping : State::NeverSlept;

    while (c->endReq - c->pElt > kTextEltHeader) {
        if (*c->pElt == kFontChange) {
            if (c->endReq - c->pElt < kFontShiftSize) {
                err = BadLength;
                goto bail;
            }
            FontPtr oldpFont = pFont;
            Font fid = (Font)c->pElt[4] | (Font)c->pElt[3] << 8 | (Font)c->pElt[2] << 16 |
                       (Font)c->pElt[1] << 24;
            void *p = nullptr;
            err = dixLookupResourceByType(&p, fid, RESTYPE_FONT, client, ACCESS_USE);
            if (err != Success) {
                // The stream ends here, also for a run after a wake-up that
                // might find the id valid by then.
                pFont = oldpFont;
                c->err = err;
                c->endReq = c->pElt;
                goto bail;
            }
            pFont = static_cast<FontPtr>(p);
            if (state == State::StartSleep) {
                pFont->refcnt++;
            } else {
                if (pFont != c->pGC->font && c->pDraw) {
                    ChangeGCVal val;
                    val.ptr = pFont;
                    ChangeGC(nullptr, c->pGC, GCFont, &val);
                    ValidateGC(c->pDraw, c->pGC);
                }
                // The dry run's reference, given back.
                if (state == State::Sleeping)
                    CloseFont(pFont, 0);
            }
            c->pElt += kFontShiftSize;
            continue;
        }

        unsigned char *pNextElt = c->pElt + kTextEltHeader + (size_t)*c->pElt * itemSize;
        if (pNextElt > c->endReq) {
            err = BadLength;
            goto bail;
        }
        if (state == State::StartSleep) {
            c->pElt = pNextElt;
            continue;
        }
        int lgerr = c->pDraw ? LoadGlyphs(client, c->pGC->font, *c->pElt, itemSize,
                                          c->pElt + kTextEltHeader)
                             : Successful;
        if (lgerr == Suspended) {
            if (ClientIsAsleep(client))
                return TRUE;
            // Copy the rest of the request and the GC's state, then run
            // the rest dry: every font named on takes a reference, and the
            // client's GC ends with the request's last font.
            auto *copy = static_cast<PTclosure *>(malloc(sizeof(PTclosure)));
            size_t len = (size_t)(c->endReq - c->pElt);
            unsigned char *items = copy ? static_cast<unsigned char *>(malloc(len)) : nullptr;
            GCPtr scratch = items ? SleepGC(c->pGC, c->pDraw) : nullptr;
            if (!scratch) {
                free(items);
                free(copy);
                err = BadAlloc;
                goto bail;
            }
            *copy = *c;
            memcpy(items, c->pElt, len);
            copy->data = copy->pElt = items;
            copy->endReq = items + len;
            origGC = copy->pGC;
            copy->pGC = scratch;
            if (!ClientSleep(client, doPolyText, copy)) {
                ReleaseSleepGC(scratch);
                free(items);
                free(copy);
                err = BadAlloc;
                goto bail;
            }
            c = copy;
            state = State::StartSleep;
            continue;
        }
        if (lgerr != Successful) {
            err = FontToXError(lgerr);
            goto bail;
        }
        if (c->pDraw) {
            c->xorg += (INT8)c->pElt[1];
            if (c->xorg < -kPenReach || c->xorg > kPenReach)
                c->xorg += ItemAdvance(c->pGC->font, *c->pElt, c->pElt + kTextEltHeader, itemSize);
            else if (c->reqType == X_PolyText8)
                c->xorg =
                    c->pGC->ops->PolyText8(c->pDraw, c->pGC, (int)c->xorg, c->yorg, *c->pElt,
                                           reinterpret_cast<char *>(c->pElt + kTextEltHeader));
            else
                c->xorg = c->pGC->ops->PolyText16(
                    c->pDraw, c->pGC, (int)c->xorg, c->yorg, *c->pElt,
                    reinterpret_cast<unsigned short *>(c->pElt + kTextEltHeader));
        }
        c->pElt = pNextElt;
    }

bail:
    if (state == State::StartSleep) {
        if (pFont != origGC->font) {
            ChangeGCVal val;
            val.ptr = pFont;
            ChangeGC(nullptr, origGC, GCFont, &val);
            ValidateGC(c->pDraw, origGC);
        }
        c->pElt = c->data;
        return TRUE;
    }
    if (c->err != Success)
        err = c->err;
    if (err != Success && c->client != serverClient &&
        (noPanoramiXExtension || c->pGC->pScreen->myNum == 0))
        SendErrorToClient(c->client, c->reqType, 0, 0, err);
    if (ClientIsAsleep(client)) {
        ClientWakeup(c->client);
        ReleaseSleepGC(c->pGC);
        free(c->data);
        free(c);
    }
    return TRUE;
}

Bool doImageText(ClientPtr client, void *data)
{
    auto *c = static_cast<ITclosure *>(data);
    int err = Success;
    const int itemSize = c->reqType == X_ImageText8 ? 1 : 2;

    if (client->clientGone ||
        (ClientIsAsleep(client) && c->pDraw && !DrawableStillThere(client, c->pDraw, c->did))) {
        FontClientDied(client, c->pGC->font);
        goto bail;
    }
    {
        int lgerr = LoadGlyphs(client, c->pGC->font, c->nChars, itemSize, c->data);
        if (lgerr == Suspended) {
            if (ClientIsAsleep(client))
                return TRUE;
            auto *copy = static_cast<ITclosure *>(malloc(sizeof(ITclosure)));
            size_t len = (size_t)c->nChars * itemSize;
            unsigned char *chars =
                copy ? static_cast<unsigned char *>(malloc(len ? len : 1)) : nullptr;
            GCPtr scratch = chars ? SleepGC(c->pGC, c->pDraw) : nullptr;
            if (!scratch) {
                free(chars);
                free(copy);
                err = BadAlloc;
                goto bail;
            }
            *copy = *c;
            memcpy(chars, c->data, len);
            copy->data = chars;
            copy->pGC = scratch;
            if (!ClientSleep(client, doImageText, copy)) {
                ReleaseSleepGC(scratch);
                free(chars);
                free(copy);
                err = BadAlloc;
                goto bail;
            }
            return TRUE;
        }
        if (lgerr != Successful) {
            err = FontToXError(lgerr);
            goto bail;
        }
        if (c->pDraw) {
            if (c->reqType == X_ImageText8)
                c->pGC->ops->ImageText8(c->pDraw, c->pGC, c->xorg, c->yorg, c->nChars,
                                        reinterpret_cast<char *>(c->data));
            else
                c->pGC->ops->ImageText16(c->pDraw, c->pGC, c->xorg, c->yorg, c->nChars,
                                         reinterpret_cast<unsigned short *>(c->data));
        }
    }

bail:
    if (err != Success && c->client != serverClient)
        SendErrorToClient(c->client, c->reqType, 0, 0, err);
    if (ClientIsAsleep(client)) {
        ClientWakeup(c->client);
        ReleaseSleepGC(c->pGC);
        free(c->data);
        free(c);
    }
    return TRUE;
}

}  // namespace

int PolyText(ClientPtr client, DrawablePtr pDraw, GCPtr pGC, unsigned char *pElt,
             unsigned char *endReq, int xorg, int yorg, int reqType, XID did)
{
    PTclosure local = {};
    local.client = client;
    local.pDraw = pDraw;
    local.pGC = pGC;
    local.pElt = pElt;
    local.endReq = endReq;
    local.xorg = xorg;
    local.yorg = yorg;
    local.reqType = (CARD8)reqType;
    local.did = did;
    local.err = Success;
    doPolyText(client, &local);
    return Success;
}

int ImageText(ClientPtr client, DrawablePtr pDraw, GCPtr pGC, int nChars, unsigned char *data,
              int xorg, int yorg, int reqType, XID did)
{
    ITclosure local = {};
    local.client = client;
    local.pDraw = pDraw;
    local.pGC = pGC;
    local.nChars = (CARD8)nChars;
    local.data = data;
    local.xorg = xorg;
    local.yorg = yorg;
    local.reqType = (CARD8)reqType;
    local.did = did;
    doImageText(client, &local);
    return Success;
}
