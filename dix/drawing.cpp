// The core drawing requests: they check the request, find the drawable and
// the GC, validate the GC when its serial number differs from the
// drawable's, and hand the work to the GC's operations, the screen's
// operations or the text code. Only GetImage replies.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "dixaccess.h"
#include "dixfont.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "gc.h"
#include "input.h"
#include "mi/mifillcost.h"
#include "pixmapstr.h"
#include "regionstr.h"
#include "resource.h"
#include "scrnintstr.h"
#include "neighbours.h"
#include "windowstr.h"
#include "xace.h"

namespace {

// The preamble of every request that draws with a GC: the drawable (any
// kind, for writing), the GC (for use), the depth and screen match, and
// validation when the serial numbers differ.
int LookupDrawableAndGC(ClientPtr client, XID drawable, XID gc, DrawablePtr *ppDraw, GCPtr *ppGC)
{
    int rc = dixLookupDrawable(ppDraw, drawable, client, M_ANY, ACCESS_WRITE);
    if (rc != Success)
        return rc;
    rc = dixLookupGC(ppGC, gc, client, ACCESS_USE);
    if (rc != Success)
        return rc;
    DrawablePtr pDraw = *ppDraw;
    GCPtr pGC = *ppGC;
    if (pGC->depth != pDraw->depth || pGC->pScreen != pDraw->pScreen)
        return BadMatch;
    if (pGC->serialNumber != pDraw->serialNumber)
        ValidateGC(pDraw, pGC);
    return Success;
}

// Bytes in a bitmap row of w pixels, padded to 32 bits.
inline long BitmapBytePad(long w) { return ((w + 31) >> 5) << 2; }

// Words of the request after its fixed part T.
template <class T>
CARD32 TailWords(ClientPtr client)
{
    return client->req_len - bytes_to_int32(sizeof(T));
}

template <class T>
void *Tail(ClientPtr client)
{
    return static_cast<char *>(client->requestBuffer) + sizeof(T);
}

// The list requests of one fixed part and items of itemWords words each:
// a partial item is BadLength, found after the GC is validated. op's status
// is the request's.
template <class Item, class Op>
int PolyItems(ClientPtr client, int itemWords, Op op)
{
    auto *stuff = RequestAtLeastSize<xPolySegmentReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    GCPtr pGC;
    int rc = LookupDrawableAndGC(client, stuff->drawable, stuff->gc, &pDraw, &pGC);
    if (rc != Success)
        return rc;
    CARD32 words = TailWords<xPolySegmentReq>(client);
    if (words % (CARD32)itemWords)
        return BadLength;
    int n = (int)(words / (CARD32)itemWords);
    return n > 0 ? op(pDraw, pGC, n, static_cast<Item *>(Tail<xPolySegmentReq>(client))) : Success;
}

}  // namespace

int ProcPolyPoint(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xPolyPointReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->coordMode != CoordModeOrigin && stuff->coordMode != CoordModePrevious) {
        client->errorValue = stuff->coordMode;
        return BadValue;
    }
    DrawablePtr pDraw;
    GCPtr pGC;
    int rc = LookupDrawableAndGC(client, stuff->drawable, stuff->gc, &pDraw, &pGC);
    if (rc != Success)
        return rc;
    int npoint = (int)TailWords<xPolyPointReq>(client);
    if (npoint > 0)
        pGC->ops->PolyPoint(pDraw, pGC, stuff->coordMode, npoint,
                            static_cast<DDXPointPtr>(Tail<xPolyPointReq>(client)));
    return Success;
}

int ProcPolyLine(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xPolyLineReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->coordMode != CoordModeOrigin && stuff->coordMode != CoordModePrevious) {
        client->errorValue = stuff->coordMode;
        return BadValue;
    }
    DrawablePtr pDraw;
    GCPtr pGC;
    int rc = LookupDrawableAndGC(client, stuff->drawable, stuff->gc, &pDraw, &pGC);
    if (rc != Success)
        return rc;
    int npoint = (int)TailWords<xPolyLineReq>(client);
    if (npoint > 1) {
        auto *points = static_cast<DDXPointPtr>(Tail<xPolyLineReq>(client));
        if (int bounded = miPolylinesCheck(pDraw, pGC, stuff->coordMode, npoint, points))
            return bounded;
        pGC->ops->Polylines(pDraw, pGC, stuff->coordMode, npoint, points);
    }
    return Success;
}

int ProcPolySegment(ClientPtr client)
{
    return PolyItems<xSegment>(client, 2, [](DrawablePtr pDraw, GCPtr pGC, int n, xSegment *p) {
        if (int rc = miPolySegmentCheck(pDraw, pGC, n, p))
            return rc;
        pGC->ops->PolySegment(pDraw, pGC, n, p);
        return (int)Success;
    });
}

int ProcPolyRectangle(ClientPtr client)
{
    return PolyItems<xRectangle>(client, 2, [](DrawablePtr pDraw, GCPtr pGC, int n, xRectangle *p) {
        if (int rc = miPolyRectangleCheck(pDraw, pGC, n, p))
            return rc;
        pGC->ops->PolyRectangle(pDraw, pGC, n, p);
        return (int)Success;
    });
}

int ProcPolyFillRectangle(ClientPtr client)
{
    return PolyItems<xRectangle>(client, 2, [](DrawablePtr pDraw, GCPtr pGC, int n, xRectangle *p) {
        return miPolyFillRectBounded(pDraw, pGC, n, p);
    });
}

int ProcPolyArc(ClientPtr client)
{
    return PolyItems<xArc>(client, 3, [](DrawablePtr pDraw, GCPtr pGC, int n, xArc *p) {
        if (int rc = miPolyArcCheck(pDraw, pGC, n, p, false))
            return rc;
        pGC->ops->PolyArc(pDraw, pGC, n, p);
        return (int)Success;
    });
}

int ProcPolyFillArc(ClientPtr client)
{
    return PolyItems<xArc>(client, 3, [](DrawablePtr pDraw, GCPtr pGC, int n, xArc *p) {
        if (int rc = miPolyArcCheck(pDraw, pGC, n, p, true))
            return rc;
        pGC->ops->PolyFillArc(pDraw, pGC, n, p);
        return (int)Success;
    });
}

int ProcFillPoly(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xFillPolyReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->shape != Complex && stuff->shape != Nonconvex && stuff->shape != Convex) {
        client->errorValue = stuff->shape;
        return BadValue;
    }
    if (stuff->coordMode != CoordModeOrigin && stuff->coordMode != CoordModePrevious) {
        client->errorValue = stuff->coordMode;
        return BadValue;
    }
    DrawablePtr pDraw;
    GCPtr pGC;
    int rc = LookupDrawableAndGC(client, stuff->drawable, stuff->gc, &pDraw, &pGC);
    if (rc != Success)
        return rc;
    int things = (int)TailWords<xFillPolyReq>(client);
    if (things > 0)
        pGC->ops->FillPolygon(pDraw, pGC, stuff->shape, stuff->coordMode, things,
                              static_cast<DDXPointPtr>(Tail<xFillPolyReq>(client)));
    return Success;
}

int ProcClearToBackground(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xClearAreaReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_WRITE);
    if (rc != Success)
        return rc;
    if (pWin->drawable.c_class == InputOnly) {
        client->errorValue = stuff->window;
        return BadMatch;
    }
    if (stuff->exposures != xTrue && stuff->exposures != xFalse) {
        client->errorValue = stuff->exposures;
        return BadValue;
    }
    pWin->drawable.pScreen->ClearToBackground(pWin, stuff->x, stuff->y, stuff->width, stuff->height,
                                              (Bool)stuff->exposures);
    return Success;
}

namespace {

// The source of CopyArea and CopyPlane: the destination itself, or a
// window or pixmap on its screen (of its depth too for CopyArea).
int LookupCopySource(ClientPtr client, XID srcId, XID dstId, DrawablePtr pDst, bool sameDepth,
                     DrawablePtr *ppSrc)
{
    if (srcId == dstId) {
        *ppSrc = pDst;
        return Success;
    }
    int rc = dixLookupDrawable(ppSrc, srcId, client, M_DRAWABLE, ACCESS_READ);
    if (rc != Success)
        return rc;
    DrawablePtr pSrc = *ppSrc;
    if (pDst->pScreen != pSrc->pScreen || (sameDepth && pDst->depth != pSrc->depth)) {
        client->errorValue = dstId;
        return BadMatch;
    }
    return Success;
}

void ReportExposures(ClientPtr client, GCPtr pGC, DrawablePtr pDst, RegionPtr pRgn, XID dstId,
                     int major)
{
    if (pGC->graphicsExposures) {
        pDst->pScreen->SendGraphicsExpose(client, pRgn, dstId, major, 0);
        if (pRgn)
            RegionDestroy(pRgn);
    } else if (pRgn) {
        RegionDestroy(pRgn);
    }
}

}  // namespace

int ProcCopyArea(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCopyAreaReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDst, pSrc;
    GCPtr pGC;
    int rc = LookupDrawableAndGC(client, stuff->dstDrawable, stuff->gc, &pDst, &pGC);
    if (rc != Success)
        return rc;
    rc = LookupCopySource(client, stuff->srcDrawable, stuff->dstDrawable, pDst, true, &pSrc);
    if (rc != Success)
        return rc;
    RegionPtr pRgn = pGC->ops->CopyArea(pSrc, pDst, pGC, stuff->srcX, stuff->srcY, stuff->width,
                                        stuff->height, stuff->dstX, stuff->dstY);
    ReportExposures(client, pGC, pDst, pRgn, stuff->dstDrawable, X_CopyArea);
    return Success;
}

int ProcCopyPlane(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCopyPlaneReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDst, pSrc;
    GCPtr pGC;
    int rc = LookupDrawableAndGC(client, stuff->dstDrawable, stuff->gc, &pDst, &pGC);
    if (rc != Success)
        return rc;
    rc = LookupCopySource(client, stuff->srcDrawable, stuff->dstDrawable, pDst, false, &pSrc);
    if (rc != Success)
        return rc;
    // Exactly one plane, within the source's depth.
    CARD32 plane = stuff->bitPlane;
    if (plane == 0 || (plane & (plane - 1)) || (unsigned long)plane > (1UL << (pSrc->depth - 1))) {
        client->errorValue = plane;
        return BadValue;
    }
    RegionPtr pRgn = pGC->ops->CopyPlane(pSrc, pDst, pGC, stuff->srcX, stuff->srcY, stuff->width,
                                         stuff->height, stuff->dstX, stuff->dstY, plane);
    ReportExposures(client, pGC, pDst, pRgn, stuff->dstDrawable, X_CopyPlane);
    return Success;
}

int ProcPutImage(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xPutImageReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    GCPtr pGC;
    int rc = LookupDrawableAndGC(client, stuff->drawable, stuff->gc, &pDraw, &pGC);
    if (rc != Success)
        return rc;

    long lengthProto;
    if (stuff->format == XYBitmap) {
        if (stuff->depth != 1 || stuff->leftPad >= (unsigned)screenInfo.bitmapScanlinePad)
            return BadMatch;
        lengthProto = BitmapBytePad((long)stuff->width + stuff->leftPad);
    } else if (stuff->format == XYPixmap) {
        if (pDraw->depth != stuff->depth ||
            stuff->leftPad >= (unsigned)screenInfo.bitmapScanlinePad)
            return BadMatch;
        lengthProto = BitmapBytePad((long)stuff->width + stuff->leftPad);
        lengthProto *= stuff->depth;
    } else if (stuff->format == ZPixmap) {
        if (pDraw->depth != stuff->depth || stuff->leftPad != 0)
            return BadMatch;
        lengthProto = PixmapBytePad(stuff->width, stuff->depth);
    } else {
        client->errorValue = stuff->format;
        return BadValue;
    }
    if (stuff->height != 0 && lengthProto >= 2147483647L / stuff->height)
        return BadLength;
    uint64_t bytes = (uint64_t)lengthProto * stuff->height;
    if ((uint64_t)client->req_len != bytes_to_int32(sizeof(xPutImageReq)) + (bytes + 3) / 4)
        return BadLength;

    pGC->ops->PutImage(pDraw, pGC, stuff->depth, stuff->dstX, stuff->dstY, stuff->width,
                       stuff->height, stuff->leftPad, stuff->format,
                       static_cast<char *>(Tail<xPutImageReq>(client)));
    return Success;
}

int ProcGetImage(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetImageReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->format != XYPixmap && stuff->format != ZPixmap) {
        client->errorValue = stuff->format;
        return BadValue;
    }
    DrawablePtr pDraw;
    int rc = dixLookupDrawable(&pDraw, stuff->drawable, client, M_DRAWABLE, ACCESS_READ);
    if (rc != Success)
        return rc;

    const int x = stuff->x, y = stuff->y, width = stuff->width, height = stuff->height;
    long relx = x, rely = y;
    DrawablePtr pBoundingDraw = pDraw;
    xGetImageReply rep = {};
    if (pDraw->type == DRAWABLE_WINDOW) {
        auto pWin = reinterpret_cast<WindowPtr>(pDraw);
        int bw = pWin->borderWidth;
        if (!pWin->viewable)
            return BadMatch;
        if (x < -bw || (long)x + width > bw + (long)pDraw->width || y < -bw ||
            (long)y + height > bw + (long)pDraw->height)
            return BadMatch;
        relx += pDraw->x;
        rely += pDraw->y;
        if (pDraw->pScreen->GetWindowPixmap) {
            PixmapPtr pPix = pDraw->pScreen->GetWindowPixmap(pWin);
            pBoundingDraw = &pPix->drawable;
            relx -= pPix->screen_x;
            rely -= pPix->screen_y;
        } else {
            pBoundingDraw = &pDraw->pScreen->root->drawable;
        }
        rep.visual = wVisual(pWin);
    }
    if (relx < 0 || relx + width > (long)pBoundingDraw->width || rely < 0 ||
        rely + height > (long)pBoundingDraw->height)
        return BadMatch;

    const int depth = pDraw->depth;
    long widthBytesLine, length;
    Mask plane = 0;
    if (stuff->format == ZPixmap) {
        widthBytesLine = PixmapBytePad(width, depth);
        length = widthBytesLine * height;
    } else {
        widthBytesLine = BitmapBytePad(width);
        plane = (Mask)1 << (depth - 1);
        length = widthBytesLine * height * Ones(stuff->planeMask & (plane | (plane - 1)));
    }

    long linesPerBuf;
    if (widthBytesLine == 0 || height == 0)
        linesPerBuf = 0;
    else if (widthBytesLine >= 65536)
        linesPerBuf = 1;
    else
        linesPerBuf = std::min<long>(65536 / widthBytesLine, height);
    if (linesPerBuf > 0 && linesPerBuf < height) {
        // Whole bands are a multiple of 4 bytes.
        while (linesPerBuf > 1 && (linesPerBuf * widthBytesLine) & 3)
            linesPerBuf--;
        while ((linesPerBuf * widthBytesLine) & 3)
            linesPerBuf++;
    }
    size_t bufBytes = (size_t)(linesPerBuf * widthBytesLine);
    auto *pBuf = static_cast<char *>(calloc(1, bufBytes ? bufBytes : 1));
    if (!pBuf)
        return BadAlloc;

    rep.type = X_Reply;
    rep.depth = (CARD8)depth;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = bytes_to_int32((CARD32)length);
    WriteReplyToClient(client, sizeof(rep), &rep);

    // What of the window shows on screen, the area of its children included;
    // the rest of the rectangle reads as 0. The border shows too, and the
    // rectangle may reach into it.
    RegionPtr pVisibleRegion = nullptr;
    if (pDraw->type == DRAWABLE_WINDOW) {
        auto pWin = reinterpret_cast<WindowPtr>(pDraw);
        pVisibleRegion = NotClippedByChildren(pWin);
        if (pVisibleRegion && pWin->parent)
            RegionCopy(pVisibleRegion, &pWin->borderClip);
        if (pVisibleRegion)
            RegionTranslate(pVisibleRegion, -pDraw->x, -pDraw->y);
    }

    auto sendPlanes = [&](unsigned long planeMask) {
        for (long linesDone = 0; linesDone < height;) {
            long nlines = std::min<long>(linesPerBuf, height - linesDone);
            pDraw->pScreen->GetImage(pDraw, x, y + (int)linesDone, width, (int)nlines,
                                     stuff->format, planeMask, pBuf);
            if (pVisibleRegion)
                XaceCensorImage(client, pVisibleRegion, widthBytesLine, pDraw, x,
                                y + (int)linesDone, width, (int)nlines, stuff->format, pBuf);
            WriteToClient(client, (int)(nlines * widthBytesLine), pBuf);
            linesDone += nlines;
        }
    };
    if (linesPerBuf > 0) {
        if (stuff->format == ZPixmap) {
            sendPlanes(stuff->planeMask);
        } else {
            for (; plane; plane >>= 1)
                if (stuff->planeMask & plane)
                    sendPlanes(plane);
        }
    }
    if (pVisibleRegion)
        RegionDestroy(pVisibleRegion);
    free(pBuf);
    return Success;
}

int ProcPolyText(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xPolyTextReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    GCPtr pGC;
    int rc = LookupDrawableAndGC(client, stuff->drawable, stuff->gc, &pDraw, &pGC);
    if (rc != Success)
        return rc;
    auto *items = static_cast<unsigned char *>(Tail<xPolyTextReq>(client));
    unsigned char *end =
        static_cast<unsigned char *>(client->requestBuffer) + ((size_t)client->req_len << 2);
    return PolyText(client, pDraw, pGC, items, end, stuff->x, stuff->y, stuff->reqType,
                    stuff->drawable);
}

namespace {

int ImageTextRequest(ClientPtr client, int charBytes)
{
    auto *stuff = RequestAtLeastSize<xImageTextReq>(client);
    if (!stuff || !RequestFixedSize<xImageTextReq>(client, (uint64_t)stuff->nChars * charBytes))
        return BadLength;
    DrawablePtr pDraw;
    GCPtr pGC;
    int rc = LookupDrawableAndGC(client, stuff->drawable, stuff->gc, &pDraw, &pGC);
    if (rc != Success)
        return rc;
    return ImageText(client, pDraw, pGC, stuff->nChars,
                     static_cast<unsigned char *>(Tail<xImageTextReq>(client)), stuff->x, stuff->y,
                     stuff->reqType, stuff->drawable);
}

}  // namespace

int ProcImageText8(ClientPtr client) { return ImageTextRequest(client, 1); }
int ProcImageText16(ClientPtr client) { return ImageTextRequest(client, 2); }
