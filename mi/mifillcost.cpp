// Bounded filling of many rectangles; see mifillcost.h.
#include "mifillcost.h"

#include <X11/X.h>

#include <algorithm>
#include <cmath>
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

namespace {

// The part [t0, t1] of the segment from (x1, y1) to (x2, y2) inside
// [bx1, bx2] x [by1, by2]; false when it misses the box.
bool SegmentWithin(double x1, double y1, double x2, double y2, double bx1, double by1, double bx2,
                   double by2, double *t0, double *t1)
{
    *t0 = 0;
    *t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    auto edge = [&](double p, double q) {
        if (p == 0)
            return q >= 0;
        const double r = q / p;
        if (p < 0)
            *t0 = std::max(*t0, r);
        else
            *t1 = std::min(*t1, r);
        return *t0 <= *t1;
    };
    return edge(-dx, x1 - bx1) && edge(dx, bx2 - x1) && edge(-dy, y1 - by1) && edge(dy, by2 - y1);
}

// Thin lines step through each pixel of their length inside the clip: the
// total, each pixel counted weight times, is bounded by 64 times the clip's
// extents plus 2^29 pixels (the most a dense plot needs, and under a second
// of work on a common screen).
class ThinCost {
  public:
    ThinCost(DrawablePtr pDraw, GCPtr pGC)
    {
        const SpanClip c = SpanClip::forDrawable(pDraw, pGC);
        clip_ = {c.x1, c.y1, c.x2, c.y2};
        bound_ = 64 * clip_.area() + (uint64_t(1) << 29);
    }
    // The line from (x1, y1) to (x2, y2), both ends drawn. False once the
    // total passes the bound.
    bool add(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint64_t weight = 1)
    {
        double t0, t1;
        if (clip_.area() == 0 ||
            !SegmentWithin((double)x1, (double)y1, (double)x2, (double)y2, clip_.x1 - 1,
                           clip_.y1 - 1, clip_.x2, clip_.y2, &t0, &t1))
            return true;
        const double major = (double)std::max(std::llabs(x2 - x1), std::llabs(y2 - y1));
        total_ += weight * ((uint64_t)((t1 - t0) * major) + 1);
        return total_ <= bound_;
    }

  private:
    MiFillBox clip_{};
    uint64_t bound_ = 0, total_ = 0;
};

}  // namespace

int miPolyRectangleCheck(DrawablePtr pDraw, GCPtr pGC, int n, const xRectangle *rects)
{
    const int lw = pGC->lineWidth;
    if (n <= 0)
        return Success;
    if (lw == 0) {
        // Each side is drawn as a line; an outline's pixel costs about four
        // of a segment's.
        ThinCost thin(pDraw, pGC);
        for (int i = 0; i < n; i++) {
            const int64_t x1 = rects[i].x, y1 = rects[i].y;
            const int64_t x2 = x1 + rects[i].width, y2 = y1 + rects[i].height;
            if (!thin.add(x1, y1, x2, y1, 4) || !thin.add(x2, y1, x2, y2, 4) ||
                !thin.add(x1, y2, x2, y2, 4) || !thin.add(x1, y1, x1, y2, 4))
                return BadAlloc;
        }
        return Success;
    }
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

namespace {

// The work of wide pieces against the bound, piece by piece.
class WideCost {
  public:
    WideCost(DrawablePtr pDraw, GCPtr pGC) : lw_(pGC->lineWidth)
    {
        const SpanClip c = SpanClip::forDrawable(pDraw, pGC);
        clip_ = {c.x1, c.y1, c.x2, c.y2};
        bound_ = miFillAreaBound(clip_);
        if (pGC->lineStyle != LineSolid && pGC->numInDashList > 0 && pGC->dash) {
            uint64_t sum = 0;
            for (int i = 0; i < pGC->numInDashList; i++)
                sum += pGC->dash[i];
            meanDash_ = std::max(1.0, (double)sum / pGC->numInDashList);
        }
    }
    // The dashes of a dashed segment from (x1, y1) to (x2, y2) within reach
    // of the clip: each is a piece of its own, filled and clipped, so a
    // wide line of short dashes costs their number whatever their area.
    // False once the total passes the bound.
    bool addDashes(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t reach)
    {
        if (meanDash_ == 0)
            return true;
        const double near = LengthWithin(x1, y1, x2, y2, clip_.x1 - reach, clip_.y1 - reach,
                                         clip_.x2 + reach, clip_.y2 + reach);
        return near < 0 || addDashPieces(near);
    }
    // An unfilled arc within [x1, x2] x [y1, y2], reaching reach past it, at
    // most length long, with rowUnits for each row the wide-arc code works
    // out (0 when it is traced point by point). Its pixels are the least of
    // its box, a strip of the width along it and a band of the width along
    // the sides of its box (a convex curve inside a box is no longer than
    // the box's perimeter), all clipped; a thin arc's points are stepped,
    // not blended, and count a quarter each. The wide-arc code also works
    // out each row of the box within the clip, counted against a budget of
    // its own, and makes a piece of each dash near the clip. False once
    // either total passes its bound.
    bool addArc(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t reach, uint64_t length,
                uint64_t rowUnits)
    {
        const int64_t bx1 = std::max<int64_t>(x1 - reach, clip_.x1);
        const int64_t by1 = std::max<int64_t>(y1 - reach, clip_.y1);
        const int64_t bx2 = std::min<int64_t>(x2 + reach + 1, clip_.x2);
        const int64_t by2 = std::min<int64_t>(y2 + reach + 1, clip_.y2);
        if (bx1 >= bx2 || by1 >= by2)
            return true;
        const uint64_t W = (uint64_t)(bx2 - bx1), H = (uint64_t)(by2 - by1);
        const uint64_t w = (uint64_t)lw_ + 2;
        const uint64_t area = std::min({W * H, (length + w) * w, 2 * (W + H + 2 * w) * w});
        total_ += rowUnits || lw_ ? area : area / 4;
        rows_ += H * rowUnits;
        if (rows_ > kRowBudget)
            return false;
        if (rowUnits && meanDash_ > 0 && !addDashPieces((double)std::min(length, 2 * (W + H))))
            return false;
        return total_ <= bound_;
    }
    // Points stepped outside the clip (a dashed thin arc is traced whole,
    // for its dash position), a quarter each. False once the total passes
    // the bound.
    bool addSteps(uint64_t n)
    {
        total_ += n / 4;
        return total_ <= bound_;
    }
    // A piece within [x1, x2] x [y1, y2], reaching reach past it, at most
    // length long, with a join of about the width squared when joined.
    // False once the total passes the bound.
    bool add(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t reach, uint64_t length,
             bool joined = false)
    {
        uint64_t boxed = 0;
        miAddClippedArea(boxed, clip_, x1 - reach, y1 - reach, x2 + reach + 1, y2 + reach + 1);
        const uint64_t w = (uint64_t)lw_ + 2;
        const uint64_t strip = (length + w) * w + (joined ? w * w : 0);
        total_ += std::min(boxed, strip);
        return total_ <= bound_;
    }
    // A filled piece over its box [x1, x2] x [y1, y2]. False once the total
    // passes the bound.
    bool addBox(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
    {
        miAddClippedArea(total_, clip_, x1, y1, x2 + 1, y2 + 1);
        return total_ <= bound_;
    }
    int lineWidth() const { return lw_; }

  private:
    // What one dash piece costs, in pixels filled: its set-up, its clip
    // test and its polygon walk.
    static constexpr uint64_t kDashPieceCost = 16;
    // The rows the wide-arc code may work out for one request, whatever the
    // destination (a row of a partial arc, its edges' roots in each
    // quadrant, takes about 4 units; of a whole solid ellipse, 1).
    static constexpr uint64_t kRowBudget = uint64_t(1) << 21;
    bool addDashPieces(double near)
    {
        total_ += ((uint64_t)(near / meanDash_) + 1) * kDashPieceCost;
        return total_ <= bound_;
    }
    // The length of the segment inside [bx1, bx2] x [by1, by2]; -1 when
    // it misses the box.
    static double LengthWithin(double x1, double y1, double x2, double y2, double bx1, double by1,
                               double bx2, double by2)
    {
        double t0, t1;
        if (!SegmentWithin(x1, y1, x2, y2, bx1, by1, bx2, by2, &t0, &t1))
            return -1;
        const double dx = x2 - x1, dy = y2 - y1;
        return (t1 - t0) * std::sqrt(dx * dx + dy * dy);
    }

    int lw_;
    MiFillBox clip_{};
    uint64_t bound_ = 0, total_ = 0, rows_ = 0;
    double meanDash_ = 0;  // 0 for solid lines
};

uint64_t Distance(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    const uint64_t dx = (uint64_t)std::llabs(x2 - x1), dy = (uint64_t)std::llabs(y2 - y1);
    return dx + dy;  // at least the length
}

}  // namespace

int miPolySegmentCheck(DrawablePtr pDraw, GCPtr pGC, int n, const xSegment *segs)
{
    if (n <= 0)
        return Success;
    if (pGC->lineWidth == 0) {
        ThinCost thin(pDraw, pGC);
        for (int i = 0; i < n; i++)
            if (!thin.add(segs[i].x1, segs[i].y1, segs[i].x2, segs[i].y2))
                return BadAlloc;
        return Success;
    }
    WideCost cost(pDraw, pGC);
    const int64_t reach = cost.lineWidth();  // a projecting cap reaches less than the width
    for (int i = 0; i < n; i++) {
        const xSegment &s = segs[i];
        if (!cost.add(std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2),
                      std::max(s.y1, s.y2), reach, Distance(s.x1, s.y1, s.x2, s.y2)) ||
            !cost.addDashes(s.x1, s.y1, s.x2, s.y2, reach))
            return BadAlloc;
    }
    return Success;
}

namespace {

// Calls step(x1, y1, x2, y2) on each segment of a polyline, relative points
// added up in 16 bits as the line code reads them; false as soon as step is.
template <typename Step>
bool EachPolylineSegment(int mode, int npt, const DDXPointRec *pts, Step step)
{
    int64_t x = pts[0].x, y = pts[0].y;
    for (int i = 1; i < npt; i++) {
        int64_t nx = pts[i].x, ny = pts[i].y;
        if (mode == CoordModePrevious) {
            nx = (int16_t)(x + pts[i].x);
            ny = (int16_t)(y + pts[i].y);
        }
        if (!step(x, y, nx, ny))
            return false;
        x = nx;
        y = ny;
    }
    return true;
}

}  // namespace

int miPolylinesCheck(DrawablePtr pDraw, GCPtr pGC, int mode, int npt, const DDXPointRec *pts)
{
    if (npt <= 1)
        return Success;
    if (pGC->lineWidth == 0) {
        ThinCost thin(pDraw, pGC);
        return EachPolylineSegment(mode, npt, pts,
                                   [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
                                       return thin.add(x1, y1, x2, y2);
                                   })
                   ? Success
                   : BadAlloc;
    }
    WideCost cost(pDraw, pGC);
    // A mitred join reaches at most about 11 widths from its point; its
    // area is counted as the width squared (a sharp mitre covers a few
    // times that, still a constant).
    const int64_t reach = 11 * (int64_t)cost.lineWidth();
    return EachPolylineSegment(mode, npt, pts,
                               [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
                                   return cost.add(std::min(x1, x2), std::min(y1, y2),
                                                   std::max(x1, x2), std::max(y1, y2), reach,
                                                   Distance(x1, y1, x2, y2), true) &&
                                          cost.addDashes(x1, y1, x2, y2, cost.lineWidth());
                               })
               ? Success
               : BadAlloc;
}

int miPolyArcCheck(DrawablePtr pDraw, GCPtr pGC, int n, const xArc *arcs, bool filled)
{
    if (n <= 0)
        return Success;
    WideCost cost(pDraw, pGC);
    const bool dashed = pGC->lineStyle != LineSolid;
    bool leadingWhole = true;
    for (int i = 0; i < n; i++) {
        const xArc &a = arcs[i];
        const int64_t x1 = a.x, y1 = a.y, x2 = x1 + a.width, y2 = y1 + a.height;
        if (filled) {
            if (!cost.addBox(x1, y1, x2, y2))
                return BadAlloc;
            continue;
        }
        // An ellipse is shorter than twice its axes. Thin arcs are traced
        // point by point, but for ellipses over 800 pixels that are not
        // circles, which take the wide-arc code; of a wide solid line, the
        // whole ellipses before the first other arc are filled row by row
        // from their table alone.
        const uint64_t length = 2 * ((uint64_t)a.width + a.height);
        const bool large = a.width != a.height && (a.width > 800 || a.height > 800);
        leadingWhole = leadingWhole && !dashed && a.width && a.height &&
                       (a.angle2 >= 360 * 64 || a.angle2 <= -360 * 64);
        uint64_t rowUnits = 0;
        if (cost.lineWidth() > 0)
            rowUnits = leadingWhole ? 1 : 4;
        else if (large)
            rowUnits = 4;
        if (!rowUnits && dashed && !cost.addSteps(length))
            return BadAlloc;
        if (!cost.addArc(x1, y1, x2, y2, cost.lineWidth(), length, rowUnits))
            return BadAlloc;
    }
    return Success;
}
