// One-bit expansion and plane extraction: a bitmap expanded into packed
// pixels through foreground and background operations (fbBltOne), and the
// pixels of any size reduced to one bit each by a plane mask (fbBltPlane).
// Each is one template instantiated per pixel size.
#include <algorithm>
#include <array>

#include "fb/fb.h"

namespace {

// Entry i: the unit in which each of the n pixels j is all ones exactly
// when bit j of i is set.
template <int N>
constexpr std::array<FbBits, (1u << N)> MakeStippleBits()
{
    std::array<FbBits, (1u << N)> t{};
    constexpr int bpp = FB_UNIT / N;
    for (unsigned i = 0; i < (1u << N); i++) {
        FbBits v = 0;
        for (int j = 0; j < N; j++)
            if (i & (1u << j))
                v |= FbFullMask(bpp) << (j * bpp);
        t[i] = v;
    }
    return t;
}

constexpr auto fbStipple1Bits = MakeStippleBits<1>();
constexpr auto fbStipple2Bits = MakeStippleBits<2>();
constexpr auto fbStipple4Bits = MakeStippleBits<4>();
constexpr auto fbStipple8Bits = MakeStippleBits<8>();

static_assert(fbStipple4Bits[5] == 0x00ff00ff);
static_assert(fbStipple8Bits[1] == 0x0000000f && fbStipple8Bits[3] == 0x000000ff);
static_assert(fbStipple2Bits[1] == 0x0000ffff && fbStipple2Bits[2] == 0xffff0000);

// k bits (k <= 32) of a one-bit row from bit position bit; only the words
// holding those bits are read.
inline FbBits GetBits(const FbStip *row, int bit, int k)
{
    const FbStip *w = row + (bit >> FB_SHIFT);
    int shift = bit & FB_MASK;
    FbBits v = w[0] >> shift;
    if (shift + k > FB_UNIT)
        v |= w[1] << (FB_UNIT - shift);
    return v & FbFullMask(k);
}

template <int Bpp>
void BltOne(FbStip *src, FbStride srcStride, int srcX, FbBits *dst, FbStride dstStride, int dstX,
            int width, int height, FbBits fgand, FbBits fgxor, FbBits bgand, FbBits bgxor)
{
    constexpr int n = FB_UNIT / Bpp;  // pixels per unit
    const FbBits *table = fbStippleTable[n];
    const int firstPix = dstX / Bpp;
    const int endPix = firstPix + width / Bpp;
    const bool opaque = !fgand && !bgand;
    const bool transparent = !opaque && bgand == ~(FbBits)0 && !bgxor;

    for (; height--; src += srcStride, dst += dstStride) {
        for (int p = firstPix; p < endPix;) {
            int wi = p / n;
            int wordStart = wi * n;
            int last = endPix < wordStart + n ? endPix : wordStart + n;
            int k = last - p;
            FbBits sel = GetBits(src, srcX + (p - firstPix), k) << (p - wordStart);
            FbBits m = table[sel];
            FbBits e = (k == n) ? ~(FbBits)0 : FbFullMask(k * Bpp) << ((p - wordStart) * Bpp);
            FbBits x = (fgxor & m) | (bgxor & ~m);
            if (opaque && e == ~(FbBits)0) {
                dst[wi] = x;
            } else if (!(transparent && !m)) {
                FbBits a = (fgand & m) | (bgand & ~m);
                dst[wi] = (dst[wi] & (a | ~e)) ^ (x & e);
            }
            p = last;
        }
    }
}

// 24-bit pixels: every word holds parts of two pixels, so it takes one or
// two source bits and the operation's words rotated to the phase of the pixel
// pattern at which it starts (pixels lie on multiples of 24 bits from the
// row's start, dstX included).
void BltOne24(FbStip *src, FbStride srcStride, int srcX, FbBits *dst, FbStride dstStride,
              int dstX, int width, int height, FbBits fgand, FbBits fgxor, FbBits bgand,
              FbBits bgxor)
{
    const int firstPix = dstX / 24;
    const int endBit = dstX + width;
    const bool opaque = !fgand && !bgand;
    const bool transparent = !opaque && bgand == ~(FbBits)0 && !bgxor;
    const int first = dstX >> FB_SHIFT, last = (endBit - 1) >> FB_SHIFT;
    for (; height--; src += srcStride, dst += dstStride) {
        for (int k = first; k <= last; k++) {
            const int start = k << FB_SHIFT;
            const int lo = std::max(start, dstX), hi = std::min(start + FB_UNIT, endBit);
            const FbBits e = FbFullMask(hi - lo) << (lo - start);
            const int phase = start % 24;
            // The pixels whose bits the word holds, and where the second begins.
            const int lowPix = start / 24;
            const int boundary = (24 - phase) % 24;
            unsigned sel = 0;
            for (int j = 0; j < 2; j++) {
                int p = lowPix + j;
                int pixStart = p * 24;
                if (pixStart + 24 <= lo || pixStart >= hi)
                    continue;
                int bit = srcX + (p - firstPix);
                if ((src[bit >> FB_SHIFT] >> (bit & FB_MASK)) & 1)
                    sel |= 1u << j;
            }
            FbBits m = fbStipple24Bits[boundary / 8][sel];
            FbBits fa = fbRot24(fgand, phase), fx = fbRot24(fgxor, phase);
            FbBits ba = fbRot24(bgand, phase), bx = fbRot24(bgxor, phase);
            if (transparent && !(m & e))
                continue;
            FbBits x = (fx & m) | (bx & ~m);
            if (opaque && e == ~(FbBits)0) {
                dst[k] = x;
            } else {
                FbBits a = (fa & m) | (ba & ~m);
                dst[k] = (dst[k] & (a | ~e)) ^ (x & e);
            }
        }
    }
}

template <int Bpp>
void BltPlane(FbBits *src, FbStride srcStride, int srcX, FbStip *dst, FbStride dstStride, int dstX,
              int width, int height, FbStip fgand, FbStip fgxor, FbStip bgand, FbStip bgxor,
              Pixel planeMask)
{
    const int w = width / Bpp;
    const FbBits pm = fbReplicatePixel(planeMask, Bpp);
    for (; height--; src += srcStride, dst += dstStride) {
        int sbit = srcX;
        int dbit = dstX;
        FbStip bits = 0, unionMask = 0;
        auto flush = [&](int wordIndex) {
            FbStip d = dst[wordIndex];
            FbStip r = (((d & fgand) ^ fgxor) & bits) | (((d & bgand) ^ bgxor) & ~bits);
            dst[wordIndex] = (d & ~unionMask) | (r & unionMask);
            bits = unionMask = 0;
        };
        for (int i = 0; i < w; i++, sbit += Bpp, dbit++) {
            FbBits s = src[sbit >> FB_SHIFT] >> (sbit & FB_MASK);
            // A 24-bit pixel may run on into the next word.
            if constexpr (Bpp == 24)
                if ((sbit & FB_MASK) > FB_UNIT - 24)
                    s |= src[(sbit >> FB_SHIFT) + 1] << (FB_UNIT - (sbit & FB_MASK));
            FbStip bit = (FbStip)1 << (dbit & FB_MASK);
            if (s & pm & FbFullMask(Bpp))
                bits |= bit;
            unionMask |= bit;
            if ((dbit & FB_MASK) == FB_MASK)
                flush(dbit >> FB_SHIFT);
        }
        if (unionMask)
            flush((dbit - 1) >> FB_SHIFT);
    }
}

using BltOneFn = void (*)(FbStip *, FbStride, int, FbBits *, FbStride, int, int, int, FbBits,
                          FbBits, FbBits, FbBits);
using BltPlaneFn = void (*)(FbBits *, FbStride, int, FbStip *, FbStride, int, int, int, FbStip,
                            FbStip, FbStip, FbStip, Pixel);

BltOneFn BltOneFor(int bpp)
{
    switch (bpp) {
    case 4:
        return BltOne<4>;
    case 8:
        return BltOne<8>;
    case 16:
        return BltOne<16>;
    case 32:
        return BltOne<32>;
    default:
        return nullptr;
    }
}

BltPlaneFn BltPlaneFor(int bpp)
{
    switch (bpp) {
    case 1:
        return BltPlane<1>;
    case 4:
        return BltPlane<4>;
    case 8:
        return BltPlane<8>;
    case 16:
        return BltPlane<16>;
    case 24:
        return BltPlane<24>;
    case 32:
        return BltPlane<32>;
    default:
        return nullptr;
    }
}

}  // namespace

const FbBits fbStipple24Bits[3][4] = {
    {0x00000000, 0x00ffffff, 0xff000000, 0xffffffff},
    {0x00000000, 0x000000ff, 0xffffff00, 0xffffffff},
    {0x00000000, 0x0000ffff, 0xffff0000, 0xffffffff},
};

const FbBits *const fbStippleTable[9] = {
    nullptr,
    fbStipple1Bits.data(),
    fbStipple2Bits.data(),
    nullptr,
    fbStipple4Bits.data(),
    nullptr,
    nullptr,
    nullptr,
    fbStipple8Bits.data(),
};

void fbBltOne(FbStip *src, FbStride srcStride, int srcX, FbBits *dst, FbStride dstStride, int dstX,
              int dstBpp, int width, int height, FbBits fgand, FbBits fgxor, FbBits bgand,
              FbBits bgxor)
{
    if (dstBpp == 24) {
        fbBltOne24(src, srcStride, srcX, dst, dstStride, dstX, dstBpp, width, height, fgand,
                   fgxor, bgand, bgxor);
        return;
    }
    BltOneFn fn = BltOneFor(dstBpp);
    if (!fn || width <= 0 || height <= 0)
        return;
    // Rows start at the unit holding their first bit.
    src += srcX >> FB_SHIFT;
    srcX &= FB_MASK;
    dst += dstX >> FB_SHIFT;
    dstX &= FB_MASK;
    fn(src, srcStride, srcX, dst, dstStride, dstX, width, height, fgand, fgxor, bgand, bgxor);
}

void fbBltPlane(FbBits *src, FbStride srcStride, int srcX, int srcBpp, FbStip *dst,
                FbStride dstStride, int dstX, int width, int height, FbStip fgand, FbStip fgxor,
                FbStip bgand, FbStip bgxor, Pixel planeMask)
{
    BltPlaneFn fn = BltPlaneFor(srcBpp);
    if (!fn || width <= 0 || height <= 0)
        return;
    src += srcX >> FB_SHIFT;
    srcX &= FB_MASK;
    dst += dstX >> FB_SHIFT;
    dstX &= FB_MASK;
    fn(src, srcStride, srcX, dst, dstStride, dstX, width, height, fgand, fgxor, bgand, bgxor,
       planeMask);
}

void fbBltOne24(FbStip *src, FbStride srcStride, int srcX, FbBits *dst, FbStride dstStride,
                int dstX, int, int width, int height, FbBits fgand, FbBits fgxor, FbBits bgand,
                FbBits bgxor)
{
    if (width <= 0 || height <= 0)
        return;
    // Rows keep their start: the pixel pattern's phase counts from it.
    src += srcX >> FB_SHIFT;
    srcX &= FB_MASK;
    BltOne24(src, srcStride, srcX, dst, dstStride, dstX, width, height, fgand, fgxor, bgand,
             bgxor);
}
