// Thin-line kernels by pixel size: one template per kind (polyline and
// segment fast paths, store-only solid and dashed Bresenham routines),
// instantiated for 8, 16, 24 and 32 bits per pixel. Pixels are addressed
// directly in their own unit; 24-bit pixels are three bytes.
#include <cstddef>
#include <cstdint>

#include <X11/X.h>

#include "fbline.h"
#include "mi/mi.h"
#include "mi/miline.h"
#include "regionstr.h"

namespace {

template <int BPP>
struct Pix;

template <>
struct Pix<8> {
    static void store(uint8_t *p, FbBits v) { *p = (uint8_t)v; }
    static void rrop(uint8_t *p, FbBits a, FbBits x) { *p = (uint8_t)((*p & a) ^ x); }
};

template <>
struct Pix<16> {
    static void store(uint8_t *p, FbBits v) { *reinterpret_cast<uint16_t *>(p) = (uint16_t)v; }
    static void rrop(uint8_t *p, FbBits a, FbBits x)
    {
        auto *d = reinterpret_cast<uint16_t *>(p);
        *d = (uint16_t)((*d & a) ^ x);
    }
};

template <>
struct Pix<32> {
    static void store(uint8_t *p, FbBits v) { *reinterpret_cast<uint32_t *>(p) = v; }
    static void rrop(uint8_t *p, FbBits a, FbBits x)
    {
        auto *d = reinterpret_cast<uint32_t *>(p);
        *d = (*d & a) ^ x;
    }
};

// Three bytes, written as a byte and a 16-bit half in the order that keeps
// the half aligned.
template <>
struct Pix<24> {
    static void store(uint8_t *p, FbBits v)
    {
        if ((uintptr_t)p & 1) {
            p[0] = (uint8_t)v;
            *reinterpret_cast<uint16_t *>(p + 1) = (uint16_t)(v >> 8);
        } else {
            *reinterpret_cast<uint16_t *>(p) = (uint16_t)v;
            p[2] = (uint8_t)(v >> 16);
        }
    }
    static void rrop(uint8_t *p, FbBits a, FbBits x)
    {
        if ((uintptr_t)p & 1) {
            p[0] = (uint8_t)((p[0] & a) ^ x);
            auto *h = reinterpret_cast<uint16_t *>(p + 1);
            *h = (uint16_t)((*h & (a >> 8)) ^ (x >> 8));
        } else {
            auto *h = reinterpret_cast<uint16_t *>(p);
            *h = (uint16_t)((*h & a) ^ x);
            p[2] = (uint8_t)((p[2] & (a >> 16)) ^ (x >> 16));
        }
    }
};

template <int BPP>
uint8_t *pixelAddress(const FbDrawableBits &d, int x, int y)
{
    return reinterpret_cast<uint8_t *>(d.bits + (ptrdiff_t)(y + d.yoff) * d.stride) +
           (ptrdiff_t)(x + d.xoff) * (BPP / 8);
}

enum class Write {
    Store,
    Rrop,
    Skip
};

// Draws n pixels of a Bresenham line from p, leaving p and e after them.
template <int BPP, Write W>
void bresRun(uint8_t *&p, int &e, int n, ptrdiff_t major, ptrdiff_t minor, int e1, int e3,
             FbBits and_, FbBits xor_)
{
    while (n-- > 0) {
        if constexpr (W == Write::Store)
            Pix<BPP>::store(p, xor_);
        else if constexpr (W == Write::Rrop)
            Pix<BPP>::rrop(p, and_, xor_);
        p += major;
        e += e1;
        if (e >= 0) {
            p += minor;
            e += e3;
        }
    }
}

struct Steps {
    ptrdiff_t major, minor;
};

template <int BPP>
Steps bresSteps(const FbDrawableBits &d, int signdx, int signdy, int axis)
{
    ptrdiff_t sx = signdx * (BPP / 8);
    ptrdiff_t sy = (ptrdiff_t)signdy * d.stride * (ptrdiff_t)sizeof(FbBits);
    return axis == X_AXIS ? Steps{sx, sy} : Steps{sy, sx};
}

template <int BPP, bool RROP>
void bresSolid(DrawablePtr pDrawable, GCPtr pGC, int signdx, int signdy, int axis, int x1, int y1,
               int e, int e1, int e3, int len)
{
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    uint8_t *p = pixelAddress<BPP>(d, x1, y1);
    Steps s = bresSteps<BPP>(d, signdx, signdy, axis);
    constexpr Write W = RROP ? Write::Rrop : Write::Store;
    bresRun<BPP, W>(p, e, len, s.major, s.minor, e1, e3, pPriv->and_, pPriv->xor_);
}

template <int BPP, bool RROP>
void bresDash(DrawablePtr pDrawable, GCPtr pGC, int dashOffset, int signdx, int signdy, int axis,
              int x1, int y1, int e, int e1, int e3, int len)
{
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    uint8_t *p = pixelAddress<BPP>(d, x1, y1);
    Steps s = bresSteps<BPP>(d, signdx, signdy, axis);
    bool doubleDash = pGC->lineStyle == LineDoubleDash;
    constexpr Write W = RROP ? Write::Rrop : Write::Store;
    FbDashWalk dash(pGC, dashOffset);
    while (len > 0) {
        int n = dash.left < len ? dash.left : len;
        if (dash.even)
            bresRun<BPP, W>(p, e, n, s.major, s.minor, e1, e3, pPriv->and_, pPriv->xor_);
        else if (doubleDash)
            bresRun<BPP, W>(p, e, n, s.major, s.minor, e1, e3, pPriv->bgand, pPriv->bgxor);
        else
            bresRun<BPP, Write::Skip>(p, e, n, s.major, s.minor, e1, e3, 0, 0);
        len -= n;
        dash.advance(n);
    }
}

// The composite clip's extents in drawable coordinates, inclusive.
struct ClipRect {
    int ulx, uly, lrx, lry;
    bool inside(int x, int y) const
    {
        return x >= 0 && y >= 0 && x >= ulx && y >= uly && x <= lrx && y <= lry;
    }
};

ClipRect clipRect(DrawablePtr pDrawable, GCPtr pGC)
{
    BoxPtr b = RegionExtents(pGC->pCompositeClip);
    return {b->x1 - pDrawable->x, b->y1 - pDrawable->y, b->x2 - pDrawable->x - 1,
            b->y2 - pDrawable->y - 1};
}

// Bresenham terms of a line whose ties are x-major, as the kernels use.
struct KernelLine {
    int len, e, e1, e3;
    ptrdiff_t major, minor;
};

KernelLine kernelLine(int dx, int dy, int bpp, ptrdiff_t strideBytes, unsigned int bias)
{
    int octant = 0;
    ptrdiff_t sx = bpp / 8, sy = strideBytes;
    if (dx < 0) {
        dx = -dx;
        sx = -sx;
        octant |= XDECREASING;
    }
    if (dy < 0) {
        dy = -dy;
        sy = -sy;
        octant |= YDECREASING;
    }
    KernelLine k;
    int m;
    if (dx >= dy) {
        k.len = dx;
        m = dy;
        k.major = sx;
        k.minor = sy;
    } else {
        k.len = dy;
        m = dx;
        k.major = sy;
        k.minor = sx;
        octant |= YMAJOR;
    }
    k.e = -k.len - (int)((bias >> octant) & 1);
    k.e1 = m << 1;
    k.e3 = -(k.len << 1);
    return k;
}

template <int BPP, bool RROP>
void polylineRuns(DrawablePtr pDrawable, GCPtr pGC, int npt, DDXPointPtr pts)
{
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    FbBits and_ = pPriv->and_, xor_ = pPriv->xor_;
    constexpr Write W = RROP ? Write::Rrop : Write::Store;
    ptrdiff_t strideBytes = (ptrdiff_t)d.stride * (ptrdiff_t)sizeof(FbBits);
    unsigned int bias = miGetZeroLineBias(pDrawable->pScreen);
    ClipRect clip = clipRect(pDrawable, pGC);
    int xoff = pDrawable->x, yoff = pDrawable->y;
    bool capNotLast = pGC->capStyle == CapNotLast;
    DDXPointRec first = pts[0];

    DDXPointRec pt1 = pts[0], pt2 = pts[1];
    int i = 2;  // next point to fetch
    for (;;) {
        if (!clip.inside(pt1.x, pt1.y) || !clip.inside(pt2.x, pt2.y)) {
            int dashOffset = 0;
            fbSegment(pDrawable, pGC, pt1.x + xoff, pt1.y + yoff, pt2.x + xoff, pt2.y + yoff,
                      i == npt && !capNotLast, &dashOffset);
            if (i == npt)
                return;
            pt1 = pt2;
            pt2 = pts[i++];
            continue;
        }
        // A run of segments inside the rectangle, each leaving its last
        // pixel to the next.
        uint8_t *p = pixelAddress<BPP>(d, pt1.x + xoff, pt1.y + yoff);
        for (;;) {
            KernelLine k = kernelLine(pt2.x - pt1.x, pt2.y - pt1.y, BPP, strideBytes, bias);
            bresRun<BPP, W>(p, k.e, k.len, k.major, k.minor, k.e1, k.e3, and_, xor_);
            if (i == npt) {
                // A closed polyline does not touch its first pixel twice.
                if (!capNotLast && (pt2.x != first.x || pt2.y != first.y))
                    Pix<BPP>::rrop(p, and_, xor_);
                return;
            }
            pt1 = pt2;
            pt2 = pts[i++];
            if (!clip.inside(pt2.x, pt2.y))
                break;
        }
    }
}

template <int BPP>
void polylineKernel(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr ptsOrig)
{
    if (npt < 2)
        return;
    if (mode == CoordModePrevious)
        fbFixCoordModePrevious(npt, ptsOrig);
    if (fbGetGCPrivate(pGC)->and_ == 0)
        polylineRuns<BPP, false>(pDrawable, pGC, npt, ptsOrig);
    else
        polylineRuns<BPP, true>(pDrawable, pGC, npt, ptsOrig);
}

// Fills bits [startbit, startbit + nbits) of a row of units.
void spanWords(FbBits *row, int startbit, int nbits, FbBits and_, FbBits xor_)
{
    FbBits *w = row + (startbit >> FB_SHIFT);
    int s = startbit & FB_MASK;
    auto masked = [&](FbBits mask) { *w = (*w & (and_ | ~mask)) ^ (xor_ & mask); };
    if (s + nbits <= FB_UNIT) {
        FbBits mask = ~(FbBits)0 << s;
        if (s + nbits < FB_UNIT)
            mask &= ((FbBits)1 << (s + nbits)) - 1;
        masked(mask);
        return;
    }
    if (s) {
        masked(~(FbBits)0 << s);
        w++;
        nbits -= FB_UNIT - s;
    }
    for (int n = nbits >> FB_SHIFT; n > 0; n--, w++)
        *w = and_ == 0 ? xor_ : (*w & and_) ^ xor_;
    if (nbits & FB_MASK)
        masked(~(FbBits)0 >> (FB_UNIT - (nbits & FB_MASK)));
}

template <int BPP, bool RROP>
void segmentRuns(DrawablePtr pDrawable, GCPtr pGC, int nseg, xSegment *pseg)
{
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    FbBits and_ = pPriv->and_, xor_ = pPriv->xor_;
    constexpr Write W = RROP ? Write::Rrop : Write::Store;
    ptrdiff_t strideBytes = (ptrdiff_t)d.stride * (ptrdiff_t)sizeof(FbBits);
    unsigned int bias = miGetZeroLineBias(pDrawable->pScreen);
    ClipRect clip = clipRect(pDrawable, pGC);
    int xoff = pDrawable->x, yoff = pDrawable->y;
    bool capNotLast = pGC->capStyle == CapNotLast;
    bool spans = true;
    if constexpr (BPP == 24) {
        auto rotated = [](FbBits v) { return v == ((v >> 8) | (v << 16)); };
        spans = rotated(and_) && rotated(xor_);
    }
    int dashOffset = 0;
    for (int i = 0; i < nseg; i++) {
        int x1 = pseg[i].x1, y1 = pseg[i].y1, x2 = pseg[i].x2, y2 = pseg[i].y2;
        if (!clip.inside(x1, y1) || !clip.inside(x2, y2)) {
            fbSegment(pDrawable, pGC, x1 + xoff, y1 + yoff, x2 + xoff, y2 + yoff, !capNotLast,
                      &dashOffset);
            continue;
        }
        int dx = x2 - x1;
        if (y1 == y2 && (dx > 3 || dx < -3) && spans) {
            int xs, xe;  // [xs, xe)
            if (dx > 0) {
                xs = x1;
                xe = capNotLast ? x2 : x2 + 1;
            } else {
                xs = capNotLast ? x2 + 1 : x2;
                xe = x1 + 1;
            }
            FbBits *row = d.bits + (ptrdiff_t)(y1 + yoff + d.yoff) * d.stride;
            spanWords(row, (xs + xoff + d.xoff) * BPP, (xe - xs) * BPP, and_, xor_);
            continue;
        }
        KernelLine k = kernelLine(dx, y2 - y1, BPP, strideBytes, bias);
        uint8_t *p = pixelAddress<BPP>(d, x1 + xoff, y1 + yoff);
        bresRun<BPP, W>(p, k.e, capNotLast ? k.len : k.len + 1, k.major, k.minor, k.e1, k.e3, and_,
                        xor_);
    }
}

template <int BPP>
void segmentKernel(DrawablePtr pDrawable, GCPtr pGC, int nseg, xSegment *pseg)
{
    if (fbGetGCPrivate(pGC)->and_ == 0)
        segmentRuns<BPP, false>(pDrawable, pGC, nseg, pseg);
    else
        segmentRuns<BPP, true>(pDrawable, pGC, nseg, pseg);
}

}  // namespace

#define FB_LINE_KERNELS(N)                                                                         \
    void fbPolyline##N(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr pts)       \
    {                                                                                              \
        polylineKernel<N>(pDrawable, pGC, mode, npt, pts);                                         \
    }                                                                                              \
    void fbPolySegment##N(DrawablePtr pDrawable, GCPtr pGC, int nseg, xSegment *pseg)              \
    {                                                                                              \
        segmentKernel<N>(pDrawable, pGC, nseg, pseg);                                              \
    }                                                                                              \
    void fbBresSolid##N(DrawablePtr pDrawable, GCPtr pGC, int, int signdx, int signdy, int axis,   \
                        int x1, int y1, int e, int e1, int e3, int len)                            \
    {                                                                                              \
        bresSolid<N, false>(pDrawable, pGC, signdx, signdy, axis, x1, y1, e, e1, e3, len);         \
    }                                                                                              \
    void fbBresDash##N(DrawablePtr pDrawable, GCPtr pGC, int dashOffset, int signdx, int signdy,   \
                       int axis, int x1, int y1, int e, int e1, int e3, int len)                   \
    {                                                                                              \
        bresDash<N, false>(pDrawable, pGC, dashOffset, signdx, signdy, axis, x1, y1, e, e1, e3,    \
                           len);                                                                   \
    }

FB_LINE_KERNELS(8)
FB_LINE_KERNELS(16)
FB_LINE_KERNELS(24)
FB_LINE_KERNELS(32)

void fbBresSolid24RRop(DrawablePtr pDrawable, GCPtr pGC, int, int signdx, int signdy, int axis,
                       int x1, int y1, int e, int e1, int e3, int len)
{
    bresSolid<24, true>(pDrawable, pGC, signdx, signdy, axis, x1, y1, e, e1, e3, len);
}

void fbBresDash24RRop(DrawablePtr pDrawable, GCPtr pGC, int dashOffset, int signdx, int signdy,
                      int axis, int x1, int y1, int e, int e1, int e3, int len)
{
    bresDash<24, true>(pDrawable, pGC, dashOffset, signdx, signdy, axis, x1, y1, e, e1, e3, len);
}
