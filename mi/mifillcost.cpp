// Bounded filling of many rectangles; see mifillcost.h.
#include "mifillcost.h"

#include <X11/X.h>

#include <algorithm>
#include <cstdlib>

#include "miline.h"
#include "mispanclip.h"
#include "regionstr.h"

void miAddClippedArea(uint64_t &total, const MiFillBox &clip, int64_t x1, int64_t y1, int64_t x2,
                      int64_t y2)
{
    x1 = std::max<int64_t>(x1, clip.x1);
    y1 = std::max<int64_t>(y1, clip.y1);
    x2 = std::min<int64_t>(x2, clip.x2);
    y2 = std::min<int64_t>(y2, clip.y2);
    if (x1 < x2 && y1 < y2)
        total += (uint64_t)(x2 - x1) * (uint64_t)(y2 - y1);
}

uint64_t miClippedRectsArea(const MiFillBox &clip, int n, const xRectangle *rects)
{
    uint64_t total = 0;
    for (int i = 0; i < n; i++)
        miAddClippedArea(total, clip, rects[i].x, rects[i].y, (int64_t)rects[i].x + rects[i].width,
                         (int64_t)rects[i].y + rects[i].height);
    return total;
}

uint64_t miFillAreaBound(const MiFillBox &clip) { return 4 * clip.area() + (uint64_t(1) << 24); }

bool miFillAreaAllowed(const MiFillBox &clip, int n, const xRectangle *rects)
{
    return miClippedRectsArea(clip, n, rects) <= miFillAreaBound(clip);
}

bool miAluIsIdempotent(int alu)
{
    switch (alu) {
    case GXclear:
    case GXand:
    case GXandInverted:
    case GXcopy:
    case GXnoop:
    case GXor:
    case GXcopyInverted:
    case GXorInverted:
    case GXset:
        return true;
    default:
        return false;
    }
}

int miPolyFillRectBounded(DrawablePtr pDraw, GCPtr pGC, int n, xRectangle *rects)
{
    if (n <= 0)
        return Success;
    const SpanClip c = SpanClip::forDrawable(pDraw, pGC);
    const MiFillBox clip{c.x1, c.y1, c.x2, c.y2};
    const uint64_t area = miClippedRectsArea(clip, n, rects);
    if (area <= clip.area()) {
        pGC->ops->PolyFillRect(pDraw, pGC, n, rects);
        return Success;
    }
    if (!miAluIsIdempotent(pGC->alu)) {
        if (area > miFillAreaBound(clip))
            return BadAlloc;
        pGC->ops->PolyFillRect(pDraw, pGC, n, rects);
        return Success;
    }
    // The union, clipped to the extents (which fit 16-bit coordinates), in
    // one region build; its boxes do not overlap and cover at most the
    // extents.
    const BoxRec bounds{(short)c.x1, (short)c.y1, (short)std::min(c.x2, 32767),
                        (short)std::min(c.y2, 32767)};
    RegionPtr reg = RegionFromRectsWithin(n, rects, Unsorted, bounds);
    if (!reg)
        return BadAlloc;
    if (RegionNar(reg)) {
        RegionDestroy(reg);
        return BadAlloc;
    }
    const int nb = RegionNumRects(reg);
    const BoxRec *b = RegionRects(reg);
    auto *out = (xRectangle *)malloc(sizeof(xRectangle) * (size_t)(nb ? nb : 1));
    if (!out) {
        RegionDestroy(reg);
        return BadAlloc;
    }
    for (int i = 0; i < nb; i++)
        out[i] = {b[i].x1, b[i].y1, (CARD16)(b[i].x2 - b[i].x1), (CARD16)(b[i].y2 - b[i].y1)};
    if (nb)
        pGC->ops->PolyFillRect(pDraw, pGC, nb, out);
    free(out);
    RegionDestroy(reg);
    return Success;
}

int miPolyRectangleCheck(DrawablePtr pDraw, GCPtr pGC, int n, const xRectangle *rects)
{
    const int lw = pGC->lineWidth;
    if (lw == 0 || n <= 0)
        return Success;
    if (pGC->lineStyle == LineSolid && pGC->joinStyle == JoinMiter && miAluIsIdempotent(pGC->alu))
        return Success;
    const SpanClip c = SpanClip::forDrawable(pDraw, pGC);
    const MiFillBox clip{c.x1, c.y1, c.x2, c.y2};
    const uint64_t bound = miFillAreaBound(clip);
    uint64_t total = 0;
    for (int i = 0; i < n; i++) {
        xRectangle sides[4];
        const int m = miRectangleSides(rects[i], lw, sides);
        total += miClippedRectsArea(clip, m, sides);
        if (total > bound)
            return BadAlloc;
    }
    return Success;
}
