// Points: PolyPoint draws each point with the GC's foreground operation,
// once per rectangle of the composite clip. The kernels for 8, 16, 24 and
// 32 bits per pixel are one routine; they clip a point with one packed
// test of its 16-bit coordinates. Other sizes take the generic kernel.
#include <cstring>

#include "fbglyph.h"
#include "regionstr.h"

namespace {

// Stores or combines one pixel of the kernel's size.
template <int Bpp>
struct PixelAt;

template <>
struct PixelAt<8> {
    static void put(uint8_t *row, int x, FbBits and_, FbBits xor_, bool store)
    {
        uint8_t &p = row[x];
        p = store ? (uint8_t)xor_ : (uint8_t)((p & and_) ^ xor_);
    }
};

template <>
struct PixelAt<16> {
    static void put(uint8_t *row, int x, FbBits and_, FbBits xor_, bool store)
    {
        uint16_t &p = reinterpret_cast<uint16_t *>(row)[x];
        p = store ? (uint16_t)xor_ : (uint16_t)((p & and_) ^ xor_);
    }
};

template <>
struct PixelAt<32> {
    static void put(uint8_t *row, int x, FbBits and_, FbBits xor_, bool store)
    {
        uint32_t &p = reinterpret_cast<uint32_t *>(row)[x];
        p = store ? (uint32_t)xor_ : (uint32_t)((p & and_) ^ xor_);
    }
};

// Three bytes; at an odd address a byte then a 16-bit half, otherwise a
// half then a byte. The and/xor words hold the pixel replicated, so byte k
// of a pixel takes byte k of the words.
template <>
struct PixelAt<24> {
    static void put(uint8_t *row, int x, FbBits and_, FbBits xor_, bool store)
    {
        uint8_t *p = row + (ptrdiff_t)x * 3;
        uint8_t a[3], v[3];
        for (int k = 0; k < 3; k++) {
            a[k] = (uint8_t)(and_ >> (8 * k));
            v[k] = (uint8_t)(xor_ >> (8 * k));
        }
        auto put8 = [&](int k) { p[k] = store ? v[k] : (uint8_t)((p[k] & a[k]) ^ v[k]); };
        auto put16 = [&](int k) {
            uint16_t old;
            memcpy(&old, p + k, 2);
            uint16_t av = (uint16_t)(a[k] | a[k + 1] << 8), vv = (uint16_t)(v[k] | v[k + 1] << 8);
            uint16_t nv = store ? vv : (uint16_t)((old & av) ^ vv);
            memcpy(p + k, &nv, 2);
        };
        if ((uintptr_t)p & 1) {
            put8(0);
            put16(1);
        } else {
            put16(0);
            put8(2);
        }
    }
};

template <int Bpp>
void DotsSized(FbBits *dst, FbStride dstStride, BoxPtr pBox, xPoint *pts, int npt, int xorg,
               int yorg, int xoff, int yoff, FbBits and_, FbBits xor_)
{
    // The box relative to the drawable, packed as y << 16 | x; a point is
    // inside when neither difference nor the point itself goes negative.
    const uint32_t ul =
        ((uint32_t)(pBox->y1 - yorg) << 16) | ((uint32_t)(pBox->x1 - xorg) & 0xffff);
    const uint32_t lr =
        ((uint32_t)(pBox->y2 - yorg - 1) << 16) | ((uint32_t)(pBox->x2 - xorg - 1) & 0xffff);
    const bool store = and_ == 0;
    auto *base = reinterpret_cast<uint8_t *>(dst);
    const ptrdiff_t rowBytes = (ptrdiff_t)dstStride * (ptrdiff_t)sizeof(FbBits);
    for (int i = 0; i < npt; i++) {
        uint32_t p;
        memcpy(&p, &pts[i], sizeof(p));
        if (((lr - p) | (p - ul) | p) & 0x80008000u)
            continue;
        int x = pts[i].x + xorg + xoff;
        int y = pts[i].y + yorg + yoff;
        PixelAt<Bpp>::put(base + (ptrdiff_t)y * rowBytes, x, and_, xor_, store);
    }
}

}  // namespace

void fbDots(FbBits *dst, FbStride dstStride, int dstBpp, BoxPtr pBox, xPoint *pts, int npt,
            int xorg, int yorg, int xoff, int yoff, FbBits and_, FbBits xor_)
{
    for (int i = 0; i < npt; i++) {
        int x = pts[i].x + xorg, y = pts[i].y + yorg;
        if (x < pBox->x1 || x >= pBox->x2 || y < pBox->y1 || y >= pBox->y2)
            continue;
        int bit = (x + xoff) * dstBpp;
        FbBits *d = dst + (ptrdiff_t)(y + yoff) * dstStride + (bit >> FB_SHIFT);
        FbBits m = FbFullMask(dstBpp) << (bit & FB_MASK);
        *d = (*d & (and_ | ~m)) ^ (xor_ & m);
    }
}

void fbDots8(FbBits *dst, FbStride dstStride, int, BoxPtr pBox, xPoint *pts, int npt, int xorg,
             int yorg, int xoff, int yoff, FbBits and_, FbBits xor_)
{
    DotsSized<8>(dst, dstStride, pBox, pts, npt, xorg, yorg, xoff, yoff, and_, xor_);
}

void fbDots16(FbBits *dst, FbStride dstStride, int, BoxPtr pBox, xPoint *pts, int npt, int xorg,
              int yorg, int xoff, int yoff, FbBits and_, FbBits xor_)
{
    DotsSized<16>(dst, dstStride, pBox, pts, npt, xorg, yorg, xoff, yoff, and_, xor_);
}

void fbDots24(FbBits *dst, FbStride dstStride, int, BoxPtr pBox, xPoint *pts, int npt, int xorg,
              int yorg, int xoff, int yoff, FbBits and_, FbBits xor_)
{
    DotsSized<24>(dst, dstStride, pBox, pts, npt, xorg, yorg, xoff, yoff, and_, xor_);
}

void fbDots32(FbBits *dst, FbStride dstStride, int, BoxPtr pBox, xPoint *pts, int npt, int xorg,
              int yorg, int xoff, int yoff, FbBits and_, FbBits xor_)
{
    DotsSized<32>(dst, dstStride, pBox, pts, npt, xorg, yorg, xoff, yoff, and_, xor_);
}

void fbPolyPoint(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr pptInit)
{
    if (npt <= 0)
        return;
    auto *pts = reinterpret_cast<xPoint *>(pptInit);
    if (mode == CoordModePrevious) {
        for (int i = 1; i < npt; i++) {
            pts[i].x = (INT16)(pts[i].x + pts[i - 1].x);
            pts[i].y = (INT16)(pts[i].y + pts[i - 1].y);
        }
    }
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    decltype(&fbDots) dots;
    switch (d.bpp) {
    case 8:
        dots = fbDots8;
        break;
    case 16:
        dots = fbDots16;
        break;
    case 24:
        dots = fbDots24;
        break;
    case 32:
        dots = fbDots32;
        break;
    default:
        dots = fbDots;
        break;
    }
    RegionPtr pClip = pGC->pCompositeClip;
    int nBox = RegionNumRects(pClip);
    if (nBox <= 4) {
        BoxPtr pBox = RegionRects(pClip);
        for (; nBox--; pBox++)
            dots(d.bits, d.stride, d.bpp, pBox, pts, npt, pDrawable->x, pDrawable->y, d.xoff,
                 d.yoff, pPriv->and_, pPriv->xor_);
        return;
    }
    // A clip of many boxes: each point goes to the one box that holds it,
    // found by bisection, rather than every box looking at every point.
    for (int i = 0; i < npt; i++) {
        int x = pts[i].x + pDrawable->x, y = pts[i].y + pDrawable->y;
        RegionForEachBoxIn(pClip, x, y, x + 1, y + 1, [&](BoxRec &box) {
            dots(d.bits, d.stride, d.bpp, &box, &pts[i], 1, pDrawable->x, pDrawable->y, d.xoff,
                 d.yoff, pPriv->and_, pPriv->xor_);
            return false;
        });
    }
}
