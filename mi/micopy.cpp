// Region copies: the clipped core of CopyArea and CopyPlane (miDoCopy) and
// the ordering of a region's boxes so that a copy within one drawable never
// reads pixels it has already overwritten (miCopyRegion).
#include <cstdlib>

#include "gcstruct.h"
#include "mi/mi.h"
#include "pixmapstr.h"
#include "regionstr.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"

void miCopyRegion(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC,
                  RegionPtr pDstRegion, int dx, int dy, miCopyProc copyProc, Pixel bitPlane,
                  void *closure)
{
    int nbox = RegionNumRects(pDstRegion);
    BoxPtr pbox = RegionRects(pDstRegion);
    BoxPtr pboxNew1 = nullptr, pboxNew2 = nullptr;
    Bool careful = pSrcDrawable == pDstDrawable ||
                   (pSrcDrawable->type == DRAWABLE_WINDOW && pDstDrawable->type == DRAWABLE_WINDOW);
    Bool upsidedown = FALSE, reverse = FALSE;

    if (careful && dy < 0) {
        upsidedown = TRUE;
        if (nbox > 1) {
            // The bands from the bottom up, each band's boxes left to right.
            pboxNew1 = static_cast<BoxPtr>(malloc(sizeof(BoxRec) * (size_t)nbox));
            if (!pboxNew1)
                return;
            BoxPtr pboxBase = pbox + nbox - 1, pboxNext = pboxBase;
            BoxPtr out = pboxNew1;
            while (pboxBase >= pbox) {
                while (pboxNext >= pbox && pboxBase->y1 == pboxNext->y1)
                    pboxNext--;
                for (BoxPtr p = pboxNext + 1; p <= pboxBase; p++)
                    *out++ = *p;
                pboxBase = pboxNext;
            }
            pbox = pboxNew1;
        }
    }
    if (careful && dx < 0) {
        reverse = dy <= 0;
        if (nbox > 1) {
            // Band order kept, the boxes of each band right to left.
            pboxNew2 = static_cast<BoxPtr>(malloc(sizeof(BoxRec) * (size_t)nbox));
            if (!pboxNew2) {
                free(pboxNew1);
                return;
            }
            BoxPtr pboxBase = pbox, pboxNext = pbox, end = pbox + nbox;
            BoxPtr out = pboxNew2;
            while (pboxBase < end) {
                while (pboxNext < end && pboxNext->y1 == pboxBase->y1)
                    pboxNext++;
                for (BoxPtr p = pboxNext - 1; p >= pboxBase; p--)
                    *out++ = *p;
                pboxBase = pboxNext;
            }
            pbox = pboxNew2;
        }
    }
    copyProc(pSrcDrawable, pDstDrawable, pGC, pbox, nbox, dx, dy, reverse, upsidedown, bitPlane,
             closure);
    free(pboxNew1);
    free(pboxNew2);
}

RegionPtr miDoCopy(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, int xIn, int yIn,
                   int widthSrc, int heightSrc, int xOut, int yOut, miCopyProc copyProc,
                   Pixel bitPlane, void *closure)
{
    if (pDstDrawable->type == DRAWABLE_WINDOW &&
        !reinterpret_cast<WindowPtr>(pDstDrawable)->realized)
        return nullptr;

    if (pSrcDrawable->pScreen->SourceValidate)
        pSrcDrawable->pScreen->SourceValidate(pSrcDrawable, xIn, yIn, widthSrc, heightSrc,
                                              pGC->subWindowMode);

    RegionPtr prgnSrcClip = nullptr;
    Bool freeSrcClip = FALSE;
    Bool fastSrc = FALSE;
    if (pSrcDrawable->type == DRAWABLE_PIXMAP) {
        if (pSrcDrawable == pDstDrawable && pGC->clientClipType == CLIPTYPE_NONE)
            prgnSrcClip = pGC->pCompositeClip;
        else
            fastSrc = TRUE;
    } else if (pGC->subWindowMode == IncludeInferiors) {
        auto pSrcWin = reinterpret_cast<WindowPtr>(pSrcDrawable);
        // The root window with IncludeInferiors sees the whole screen.
        if (!pSrcWin->parent && RegionNotEmpty(&pSrcWin->borderClip)) {
            fastSrc = TRUE;
        } else if (pSrcDrawable == pDstDrawable && pGC->clientClipType == CLIPTYPE_NONE) {
            prgnSrcClip = pGC->pCompositeClip;
        } else {
            prgnSrcClip = NotClippedByChildren(pSrcWin);
            freeSrcClip = TRUE;
        }
    } else {
        prgnSrcClip = &reinterpret_cast<WindowPtr>(pSrcDrawable)->clipList;
    }

    xIn += pSrcDrawable->x;
    yIn += pSrcDrawable->y;
    xOut += pDstDrawable->x;
    yOut += pDstDrawable->y;
    int dx = xIn - xOut, dy = yIn - yOut;

    // Boxes are computed in ints and clamped to 16 bits when stored.
    int bx1 = xIn, by1 = yIn, bx2 = xIn + widthSrc, by2 = yIn + heightSrc;
    Bool fastDst = FALSE;
    Bool fastExpose = FALSE;
    if (fastSrc) {
        fastExpose = TRUE;
        if (bx1 < pSrcDrawable->x) {
            bx1 = pSrcDrawable->x;
            fastExpose = FALSE;
        }
        if (by1 < pSrcDrawable->y) {
            by1 = pSrcDrawable->y;
            fastExpose = FALSE;
        }
        if (bx2 > pSrcDrawable->x + (int)pSrcDrawable->width) {
            bx2 = pSrcDrawable->x + (int)pSrcDrawable->width;
            fastExpose = FALSE;
        }
        if (by2 > pSrcDrawable->y + (int)pSrcDrawable->height) {
            by2 = pSrcDrawable->y + (int)pSrcDrawable->height;
            fastExpose = FALSE;
        }
        bx1 -= dx;
        bx2 -= dx;
        by1 -= dy;
        by2 -= dy;
        if (RegionNumRects(pGC->pCompositeClip) == 1) {
            BoxPtr pBox = RegionRects(pGC->pCompositeClip);
            fastDst = TRUE;
            if (bx1 < pBox->x1)
                bx1 = pBox->x1;
            if (bx2 > pBox->x2)
                bx2 = pBox->x2;
            if (by1 < pBox->y1)
                by1 = pBox->y1;
            if (by2 > pBox->y2)
                by2 = pBox->y2;
        }
    }

    RegionRec rgnDst;
    if (bx1 < bx2 && by1 < by2) {
        auto clamp = [](int v) { return (short)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
        BoxRec box = {clamp(bx1), clamp(by1), clamp(bx2), clamp(by2)};
        RegionInit(&rgnDst, &box, 1);
    } else {
        RegionNull(&rgnDst);
    }
    if (!fastSrc) {
        RegionIntersect(&rgnDst, &rgnDst, prgnSrcClip);
        RegionTranslate(&rgnDst, -dx, -dy);
    }
    if (!fastDst)
        RegionIntersect(&rgnDst, &rgnDst, pGC->pCompositeClip);

    if (RegionNotEmpty(&rgnDst) && widthSrc && heightSrc)
        miCopyRegion(pSrcDrawable, pDstDrawable, pGC, &rgnDst, dx, dy, copyProc, bitPlane, closure);

    RegionPtr prgnExposed = nullptr;
    if (!fastExpose && pGC->fExpose)
        prgnExposed = miHandleExposures(
            pSrcDrawable, pDstDrawable, pGC, xIn - pSrcDrawable->x, yIn - pSrcDrawable->y, widthSrc,
            heightSrc, xOut - pDstDrawable->x, yOut - pDstDrawable->y, (unsigned long)bitPlane);
    RegionUninit(&rgnDst);
    if (freeSrcClip)
        RegionDestroy(prgnSrcClip);
    return prgnExposed;
}
