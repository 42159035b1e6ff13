// Thin solid arcs: one kernel per pixel size that walks the arc's stepping
// state and stores each pixel directly, for arcs that lie wholly inside the
// composite clip; everything else goes to the generic arc code.
#include <cstring>
#include <new>
#include <vector>
#include <type_traits>

#include "fb/fb.h"
#include "fb/fbarc.h"
#include "mi/miarc.h"
#include "regionstr.h"

namespace {

// Stores or combines one pixel at column x of a row.
template <int Bpp>
inline void plot(uint8_t *row, int x, FbBits and_, FbBits xor_, bool store)
{
    if constexpr (Bpp == 24) {
        uint8_t *p = row + (ptrdiff_t)x * 3;
        for (int k = 0; k < 3; k++) {
            auto a = (uint8_t)(and_ >> (8 * k)), v = (uint8_t)(xor_ >> (8 * k));
            p[k] = store ? v : (uint8_t)((p[k] & a) ^ v);
        }
    } else {
        using T = std::conditional_t<Bpp == 8, uint8_t,
                                     std::conditional_t<Bpp == 16, uint16_t, uint32_t>>;
        T *p = reinterpret_cast<T *>(row) + x;
        T v;
        memcpy(&v, p, sizeof(T));
        v = store ? (T)xor_ : (T)((v & (T)and_) ^ (T)xor_);
        memcpy(p, &v, sizeof(T));
    }
}

template <int Bpp>
void arcKernel(FbBits *dst, FbStride dstStride, xArc *arc, int drawX, int drawY, FbBits and_,
               FbBits xor_)
{
    miZeroArcRec info;
    const Bool do360 = miZeroArcSetup(arc, &info, TRUE);
    int x = info.x, y = info.y, k1 = info.k1, k3 = info.k3, a = info.a, b = info.b, d = info.d;
    int dx = info.dx, dy = info.dy;
    const int w = info.w, h = info.h;
    const int Ox = info.xorigin + drawX, Oy = info.yorg + drawY;
    const int Oxp = info.xorigino + drawX, Oyp = info.yorgo + drawY;
    int mask = info.initialMask;
    miZeroArcPtRec start = info.start, altstart = info.altstart, end = info.end,
                   altend = info.altend;
    const bool store = and_ == 0;
    auto *base = reinterpret_cast<uint8_t *>(dst);
    const ptrdiff_t rowBytes = (ptrdiff_t)dstStride * (ptrdiff_t)sizeof(FbBits);
    auto pix = [&](int px, int py) {
        plot<Bpp>(base + (ptrdiff_t)py * rowBytes, px, and_, xor_, store);
    };
    auto copies = [&](int m, int px, int py) {
        if (m & 1)
            pix(Ox + px, Oy + py);
        if (m & 2)
            pix(Oxp - px, Oy + py);
        if (m & 4)
            pix(Oxp - px, Oyp - py);
        if (m & 8)
            pix(Ox + px, Oyp - py);
    };
    auto octant = [&] {
        if (a >= 0)
            return;
        if (y == h) {
            d = -1;
            a = b = k1 = 0;
            return;
        }
        int t = (k1 << 1) - k3;
        k1 = t - k1;
        k3 = -k3;
        b = b + a - (k1 >> 1);
        d = b + ((-a) >> 1) - d + (k3 >> 3);
        a = (t < 0 ? -((-t) >> 1) : t >> 1) - a;
        dx = 0;
        dy = 1;
    };
    auto step = [&] {
        b -= k1;
        if (d < 0) {
            x += dx;
            y += dy;
            a += k1;
            d += b;
        } else {
            x++;
            y++;
            a += k3;
            d -= a;
        }
    };

    if (!(arc->width & 1)) {
        if (mask & 2)
            pix(Oxp, Oy);
        if (mask & 8)
            pix(Oxp, Oyp);
    }
    if (!end.x || !end.y) {
        mask = end.mask;
        end = altend;
    }
    int closeY = y;
    if (do360 && arc->width == arc->height && !(arc->width & 1)) {
        // Eight-way symmetry; where the octants meet the last step's four
        // points are the previous step's diagonal ones and are not drawn
        // again (they would cancel under xor).
        int n = 1, lastDiagX = 0, lastDiagY = 0;
        while (true) {
            if (a < 0) {
                if (!(x > 1 && Ox + x == lastDiagX && Oyp - y == lastDiagY))
                    copies(15, x, y);
                break;
            }
            copies(15, x, y);
            pix(Ox + h - y, Oy + h - n);
            pix(Ox - h + y, Oy + h - n);
            pix(Ox - h + y, Oy + h + n);
            pix(Ox + h - y, Oy + h + n);
            lastDiagX = Ox + h - y;
            lastDiagY = Oy + h + n;
            b -= k1;
            x++;
            n++;
            if (d < 0) {
                a += k1;
                d += b;
            } else {
                y++;
                a += k3;
                d -= a;
            }
        }
        x = w;
        closeY = h;
    } else if (do360) {
        while (y < h || x < w) {
            octant();
            copies(15, x, y);
            step();
        }
        closeY = y;
    } else {
        while (y < h || x < w) {
            octant();
            if (x == start.x || y == start.y) {
                mask = start.mask;
                start = altstart;
            }
            copies(mask, x, y);
            if (x == end.x || y == end.y) {
                mask = end.mask;
                end = altend;
            }
            step();
        }
        closeY = y;
    }
    if (x == start.x || y == start.y)
        mask = start.mask;
    copies(mask & 5, x, closeY);
    if (arc->height & 1)
        copies(mask & 10, x, closeY);
}

}  // namespace

void fbArc8(FbBits *dst, FbStride dstStride, int, xArc *arc, int drawX, int drawY, FbBits and_,
            FbBits xor_)
{
    arcKernel<8>(dst, dstStride, arc, drawX, drawY, and_, xor_);
}
void fbArc16(FbBits *dst, FbStride dstStride, int, xArc *arc, int drawX, int drawY, FbBits and_,
             FbBits xor_)
{
    arcKernel<16>(dst, dstStride, arc, drawX, drawY, and_, xor_);
}
void fbArc24(FbBits *dst, FbStride dstStride, int, xArc *arc, int drawX, int drawY, FbBits and_,
             FbBits xor_)
{
    arcKernel<24>(dst, dstStride, arc, drawX, drawY, and_, xor_);
}
void fbArc32(FbBits *dst, FbStride dstStride, int, xArc *arc, int drawX, int drawY, FbBits and_,
             FbBits xor_)
{
    arcKernel<32>(dst, dstStride, arc, drawX, drawY, and_, xor_);
}

void fbPolyArc(DrawablePtr pDrawable, GCPtr pGC, int narcs, xArc *parcs)
{
    if (pGC->lineWidth) {
        miPolyArc(pDrawable, pGC, narcs, parcs);
        return;
    }
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    decltype(&fbArc8) arcFn = nullptr;
    switch (d.bpp) {
    case 8:
        arcFn = fbArc8;
        break;
    case 16:
        arcFn = fbArc16;
        break;
    case 24:
        arcFn = fbArc24;
        break;
    case 32:
        arcFn = fbArc32;
        break;
    }
    if (pGC->lineStyle != LineSolid || pGC->fillStyle != FillSolid || !arcFn) {
        miZeroPolyArc(pDrawable, pGC, narcs, parcs);
        return;
    }
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    // The arcs the kernels cannot take go to the generic code together, so
    // that its buffers are made once a request, not once an arc. With one
    // solid GC every pixel changes by the same function, so the order in
    // which arcs are drawn does not change the result.
    std::vector<xArc> generic;
    auto toGeneric = [&](const xArc *arc) {
        try {
            generic.push_back(*arc);
        } catch (const std::bad_alloc &) {
            xArc one = *arc;
            miZeroPolyArc(pDrawable, pGC, 1, &one);
        }
    };
    for (int i = 0; i < narcs; i++) {
        xArc *arc = &parcs[i];
        if (arc->width != arc->height && (arc->width > 800 || arc->height > 800)) {
            toGeneric(arc);
            continue;
        }
        int x1 = arc->x + pDrawable->x, y1 = arc->y + pDrawable->y;
        int x2 = x1 + arc->width + 1, y2 = y1 + arc->height + 1;
        // The box must fit 16-bit coordinates (a window partly off the
        // screen's top left can push the origin below the range too).
        BoxRec box;
        if (x2 > 32767 || y2 > 32767 || x1 < -32768 || y1 < -32768) {
            toGeneric(arc);
            continue;
        }
        box.x1 = (short)x1;
        box.y1 = (short)y1;
        box.x2 = (short)x2;
        box.y2 = (short)y2;
        if (pixman_region_contains_rectangle(pGC->pCompositeClip, &box) != PIXMAN_REGION_IN) {
            toGeneric(arc);
            continue;
        }
        arcFn(d.bits, d.stride, d.bpp, arc, pDrawable->x + d.xoff, pDrawable->y + d.yoff,
              pPriv->and_, pPriv->xor_);
    }
    if (!generic.empty())
        miZeroPolyArc(pDrawable, pGC, (int)generic.size(), generic.data());
}
