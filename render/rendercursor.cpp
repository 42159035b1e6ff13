// RENDER's cursor requests: CreateCursor makes a cursor from a picture (its
// ARGB image when it has translucency or more than two colours, with a
// dithered two-colour bitmap beside it), CreateAnimCursor an animated
// cursor from cursors and per-frame delays.
#include <cstdlib>
#include <cstring>

#include "animcur.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "mi/migetimage.h"
#include "picturestr.h"
#include "renderproc.h"
#include "resource.h"

namespace {

int CheckNewId(ClientPtr client, XID id)
{
    if (LegalNewID(id, client))
        return Success;
    client->errorValue = id;
    return BadIDChoice;
}

// Frees what it holds unless released.
struct Buffers {
    CARD32 *argb = nullptr;
    unsigned char *source = nullptr, *mask = nullptr;
    ~Buffers()
    {
        free(argb);
        free(source);
        free(mask);
    }
    void Release() { argb = nullptr, source = nullptr, mask = nullptr; }
};

// Reads the picture's pixels as a8r8g8b8 into argb (width x height words).
// A window's pixmap need not hold the whole window (an unmapped window in
// the screen pixmap, a child larger than its redirected parent): what lies
// outside reads as zero.
int ReadArgb(PicturePtr pSrc, int width, int height, CARD32 *argb, ClientPtr client)
{
    DrawablePtr pDraw = pSrc->pDrawable;
    ScreenPtr pScreen = pDraw->pScreen;
    if (pSrc->format == PICT_a8r8g8b8) {
        miGetImageInsidePixmap(pDraw, 0, 0, width, height, ZPixmap, ~0ul,
                               reinterpret_cast<char *>(argb));
        return Success;
    }
    PictFormatPtr format = PictureMatchFormat(pScreen, 32, PICT_a8r8g8b8);
    if (!format)
        return BadImplementation;
    PixmapPtr pPixmap =
        pScreen->CreatePixmap(pScreen, width, height, 32, CREATE_PIXMAP_USAGE_SCRATCH);
    if (!pPixmap)
        return BadAlloc;
    int error = Success;
    PicturePtr pPicture = CreatePicture(0, &pPixmap->drawable, format, 0, nullptr, client, &error);
    pScreen->DestroyPixmap(pPixmap);
    if (!pPicture)
        return error;
    CompositePicture(PictOpSrc, pSrc, nullptr, pPicture, 0, 0, 0, 0, 0, 0, (CARD16)width,
                     (CARD16)height);
    pScreen->GetImage(pPicture->pDrawable, 0, 0, width, height, ZPixmap, ~0ul,
                      reinterpret_cast<char *>(argb));
    FreePicture(pPicture, 0);
    return Success;
}

// Dither thresholds for the two-colour image of a translucent cursor.
constexpr int orderedDither[2][2] = {{1, 3}, {4, 2}};

}  // namespace

int ProcRenderCreateCursor(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRenderCreateCursorReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = CheckNewId(client, stuff->cid))
        return rc;
    PicturePtr pSrc;
    if (int rc = RenderLookupPicture(client, stuff->src, ACCESS_READ, &pSrc))
        return rc;
    if (!pSrc->pDrawable)
        return BadDrawable;
    const unsigned width = pSrc->pDrawable->width, height = pSrc->pDrawable->height;
    if (height && width > 4294967295u / (height * 4u))
        return BadAlloc;
    if (stuff->x > width || stuff->y > height)
        return BadMatch;
    if (!CursorSizeAllowed(width, height))
        return BadAlloc;

    const size_t npixels = (size_t)width * height;
    const size_t stride = (size_t)((width + 31) / 32) * 4;
    const size_t nbytes = stride * height;
    Buffers buf;
    buf.argb = static_cast<CARD32 *>(malloc(npixels ? npixels * sizeof(CARD32) : 1));
    buf.source = static_cast<unsigned char *>(calloc(nbytes ? nbytes : 1, 1));
    buf.mask = static_cast<unsigned char *>(calloc(nbytes ? nbytes : 1, 1));
    if (!buf.argb || !buf.source || !buf.mask)
        return BadAlloc;
    if (int rc = ReadArgb(pSrc, (int)width, (int)height, buf.argb, client))
        return rc;

    // Up to two opaque colours make a plain cursor; more, or any
    // translucency, keep the image.
    CARD32 twocolor[2] = {0, 0};
    int ncolor = 0;
    for (size_t i = 0; i < npixels && ncolor <= 2; i++) {
        CARD32 p = buf.argb[i];
        CARD32 a = p >> 24;
        if (a == 0)
            continue;
        if (a != 0xff) {
            ncolor = 3;
            break;
        }
        int n = 0;
        while (n < ncolor && twocolor[n] != p)
            n++;
        if (n == ncolor) {
            if (ncolor == 2) {
                ncolor = 3;
                break;
            }
            twocolor[ncolor++] = p;
        }
    }

    const bool msbFirst = screenInfo.bitmapBitOrder == MSBFirst;
    for (unsigned y = 0; y < height; y++) {
        unsigned char *srcRow = buf.source + y * stride;
        unsigned char *mskRow = buf.mask + y * stride;
        for (unsigned x = 0; x < width; x++) {
            CARD32 p = buf.argb[(size_t)y * width + x];
            CARD32 a = p >> 24;
            bool maskBit, sourceBit;
            if (ncolor <= 2) {
                maskBit = a != 0;
                sourceBit = a != 0 && p == twocolor[0];
            } else {
                CARD32 r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                CARD32 lum = (r * 153 + g * 301 + b * 58) >> 2;
                int ia = (int)((a * 5 + 127) / 255);
                int ii = (int)((((lum >> 7) * 5) + 127) / 255);
                int d = orderedDither[y & 1][x & 1];
                maskBit = ia > d;
                sourceBit = ia > d && ii <= d;
            }
            unsigned char bit =
                msbFirst ? (unsigned char)(0x80 >> (x & 7)) : (unsigned char)(1 << (x & 7));
            if (maskBit)
                mskRow[x / 8] |= bit;
            if (sourceBit)
                srcRow[x / 8] |= bit;
        }
    }

    CARD32 fore, back;
    if (ncolor > 2) {
        fore = 0xff000000;
        back = 0xffffffff;
    } else {
        free(buf.argb);
        buf.argb = nullptr;
        fore = twocolor[0];
        back = twocolor[1];
    }
    auto channel = [](CARD32 p, int shift) { return ((p >> shift) & 0xff) * 257u; };
    CursorMetricRec cm = {(unsigned short)width, (unsigned short)height, stuff->x, stuff->y};
    CursorPtr pCursor = nullptr;
    int rc = AllocARGBCursor(buf.source, buf.mask, buf.argb, &cm, channel(fore, 16),
                             channel(fore, 8), channel(fore, 0), channel(back, 16),
                             channel(back, 8), channel(back, 0), &pCursor, client, stuff->cid);
    if (rc != Success)
        return rc;
    buf.Release();
    if (!AddResource(stuff->cid, RESTYPE_CURSOR, pCursor))
        return BadAlloc;
    return Success;
}

int ProcRenderCreateAnimCursor(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderCreateAnimCursorReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = CheckNewId(client, stuff->cid))
        return rc;
    const size_t words = client->req_len - bytes_to_int32(sizeof(xRenderCreateAnimCursorReq));
    // Every frame is a (cursor, delay) pair, and there must be one at least.
    if (words & 1 || words == 0)
        return BadLength;
    const size_t ncursor = words / 2;
    auto *elts = reinterpret_cast<xAnimCursorElt *>(stuff + 1);
    auto *cursors =
        static_cast<CursorPtr *>(malloc(ncursor * (sizeof(CursorPtr) + sizeof(CARD32))));
    if (!cursors)
        return BadAlloc;
    auto *deltas = reinterpret_cast<CARD32 *>(cursors + ncursor);
    for (size_t i = 0; i < ncursor; i++) {
        void *res;
        int rc = dixLookupResourceByType(&res, elts[i].cursor, RESTYPE_CURSOR, client, ACCESS_READ);
        if (rc != Success) {
            free(cursors);
            client->errorValue = elts[i].cursor;
            return rc;
        }
        cursors[i] = static_cast<CursorPtr>(res);
        deltas[i] = elts[i].delay;
    }
    CursorPtr pCursor = nullptr;
    int rc = AnimCursorCreate(cursors, deltas, (int)ncursor, &pCursor, client, stuff->cid);
    free(cursors);
    if (rc != Success)
        return rc;
    return AddResource(stuff->cid, RESTYPE_CURSOR, pCursor) ? Success : BadAlloc;
}
