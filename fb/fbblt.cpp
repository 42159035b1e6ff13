// Bit-block transfer: copies a rectangle of bits between packed buffers,
// row by row, merging each destination word with the source through a
// raster operation under a plane mask, in either row and column order.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fb/fb.h"

namespace {

// The span [x, x + width) of a row cut into a start word, whole middle
// words and an end word (masks 0 when absent).
struct FbSpanMasks {
    FbBits startmask, endmask;
    int nmiddle;
};

inline FbSpanMasks fbMaskBits(int x, int width)
{
    FbSpanMasks m;
    m.startmask = (x & FB_MASK) ? ~(FbBits)0 << (x & FB_MASK) : 0;
    int end = (x + width) & FB_MASK;
    m.endmask = end ? ~(FbBits)0 >> (FB_UNIT - end) : 0;
    if (m.startmask) {
        int n = width - (FB_UNIT - (x & FB_MASK));
        if (n < 0) {
            m.startmask &= m.endmask;
            m.endmask = 0;
            m.nmiddle = 0;
        } else {
            m.nmiddle = n >> FB_SHIFT;
        }
    } else {
        m.nmiddle = width >> FB_SHIFT;
    }
    return m;
}

// The raster operation reduced for a plane mask.
struct FbRop {
    FbBits ca1, cx1, ca2, cx2;
    FbRop(int alu, FbBits pm)
        : ca1(FbMergeRopBits[alu].ca1 & pm), cx1(FbMergeRopBits[alu].cx1 | ~pm),
          ca2(FbMergeRopBits[alu].ca2 & pm), cx2(FbMergeRopBits[alu].cx2 & pm)
    {}
    bool destInvariant() const { return !(ca1 | cx1); }
    FbBits merge(FbBits s, FbBits d) const { return (d & ((s & ca1) ^ cx1)) ^ ((s & ca2) ^ cx2); }
    FbBits maskMerge(FbBits s, FbBits d, FbBits m) const
    {
        return (d & (((s & ca1) ^ cx1) | ~m)) ^ (((s & ca2) ^ cx2) & m);
    }
};

inline uint64_t Wide(FbBits v) { return (uint64_t)v << 32 | v; }

// One template for the two middle-word writes: a destination-invariant
// operation never reads the destination.
template <bool Invariant>
inline void StoreMiddle(const FbRop &rop, FbBits *d, FbBits s)
{
    if constexpr (Invariant)
        *d = (s & rop.ca2) ^ rop.cx2;
    else
        *d = rop.merge(s, *d);
}

// An edge word: byte stores when the operation does not read the
// destination and the edge is byte-aligned, else the masked merge.
template <bool Invariant>
inline void StoreEdge(const FbRop &rop, FbBits *d, FbBits s, FbBits mask, bool bytes)
{
    if constexpr (Invariant)
        fbStoreEdge(d, (s & rop.ca2) ^ rop.cx2, mask, bytes);
    else
        *d = rop.maskMerge(s, *d, mask);
}

template <bool Invariant>
void BltRows(FbBits *srcLine, FbStride srcStride, int srcX, FbBits *dstLine, FbStride dstStride,
             int dstX, int width, int height, const FbRop &rop, Bool reverse)
{
    const FbSpanMasks m = fbMaskBits(dstX, width);
    const bool startBytes = Invariant && fbByteAligned(m.startmask);
    const bool endBytes = Invariant && fbByteAligned(m.endmask);
    if (srcX == dstX) {
        const int nwords = (m.startmask ? 1 : 0) + m.nmiddle + (m.endmask ? 1 : 0);
        for (; height--; srcLine += srcStride, dstLine += dstStride) {
            FbBits *s = srcLine, *d = dstLine;
            if (!reverse) {
                if (m.startmask) {
                    StoreEdge<Invariant>(rop, d, *s++, m.startmask, startBytes);
                    d++;
                }
                int n = m.nmiddle;
                if constexpr (!Invariant) {
                    // Two units at a time through 64-bit words.
                    const uint64_t ca1 = Wide(rop.ca1), cx1 = Wide(rop.cx1), ca2 = Wide(rop.ca2),
                                   cx2 = Wide(rop.cx2);
                    for (; n >= 2; n -= 2, s += 2, d += 2) {
                        uint64_t sv, dv;
                        memcpy(&sv, s, 8);
                        memcpy(&dv, d, 8);
                        dv = (dv & ((sv & ca1) ^ cx1)) ^ ((sv & ca2) ^ cx2);
                        memcpy(d, &dv, 8);
                    }
                }
                for (; n--;)
                    StoreMiddle<Invariant>(rop, d++, *s++);
                if (m.endmask)
                    StoreEdge<Invariant>(rop, d, *s, m.endmask, endBytes);
            } else {
                s += nwords;
                d += nwords;
                if (m.endmask) {
                    --s;
                    --d;
                    StoreEdge<Invariant>(rop, d, *s, m.endmask, endBytes);
                }
                for (int n = m.nmiddle; n--;)
                    StoreMiddle<Invariant>(rop, --d, *--s);
                if (m.startmask) {
                    --s;
                    --d;
                    StoreEdge<Invariant>(rop, d, *s, m.startmask, startBytes);
                }
            }
        }
        return;
    }

    // A destination word takes the lower source word shifted down by
    // leftShift and the higher one shifted up by rightShift; a source word is
    // loaded only when it holds bits of the span.
    const int leftShift = (srcX - dstX) & FB_MASK;
    const int rightShift = FB_UNIT - leftShift;
    for (; height--; srcLine += srcStride, dstLine += dstStride) {
        if (!reverse) {
            FbBits *s = srcLine, *d = dstLine;
            FbBits held = srcX > dstX ? *s++ : 0;
            if (m.startmask) {
                FbBits bits = held >> leftShift;
                if (m.startmask >> rightShift) {
                    held = *s++;
                    bits |= held << rightShift;
                }
                StoreEdge<Invariant>(rop, d, bits, m.startmask, startBytes);
                d++;
            }
            for (int n = m.nmiddle; n--;) {
                FbBits w = *s++;
                StoreMiddle<Invariant>(rop, d++, (held >> leftShift) | (w << rightShift));
                held = w;
            }
            if (m.endmask) {
                FbBits bits = held >> leftShift;
                if (m.endmask >> rightShift)
                    bits |= *s << rightShift;
                StoreEdge<Invariant>(rop, d, bits, m.endmask, endBytes);
            }
        } else {
            FbBits *s = srcLine + ((srcX + width - 1) >> FB_SHIFT) + 1;
            FbBits *d = dstLine + ((dstX + width - 1) >> FB_SHIFT) + 1;
            FbBits held =
                ((srcX + width - 1) & FB_MASK) < ((dstX + width - 1) & FB_MASK) ? *--s : 0;
            if (m.endmask) {
                FbBits bits = held << rightShift;
                if (m.endmask << leftShift) {
                    held = *--s;
                    bits |= held >> leftShift;
                }
                --d;
                StoreEdge<Invariant>(rop, d, bits, m.endmask, endBytes);
            }
            for (int n = m.nmiddle; n--;) {
                FbBits w = *--s;
                StoreMiddle<Invariant>(rop, --d, (held << rightShift) | (w >> leftShift));
                held = w;
            }
            if (m.startmask) {
                FbBits bits = held << rightShift;
                if (m.startmask << leftShift)
                    bits |= *--s >> leftShift;
                --d;
                StoreEdge<Invariant>(rop, d, bits, m.startmask, startBytes);
            }
        }
    }
}

}  // namespace

namespace {

// len bits (1 to 32) of a row from bit position bit; only the words that hold
// them are read.
inline FbBits ReadBits(const FbBits *row, int bit, int len)
{
    const FbBits *w = row + (bit >> FB_SHIFT);
    int shift = bit & FB_MASK;
    FbBits v = w[0] >> shift;
    if (shift + len > FB_UNIT)
        v |= w[1] << (FB_UNIT - shift);
    return v & FbFullMask(len);
}

}  // namespace

void fbBlt24(FbBits *srcLine, FbStride srcStride, int srcX, FbBits *dstLine, FbStride dstStride,
             int dstX, int width, int height, int alu, FbBits pm, Bool reverse, Bool upsidedown)
{
    if (width <= 0 || height <= 0)
        return;
    if (upsidedown) {
        srcLine += (ptrdiff_t)(height - 1) * srcStride;
        dstLine += (ptrdiff_t)(height - 1) * dstStride;
        srcStride = -srcStride;
        dstStride = -dstStride;
    }
    const FbMergeRopRec &rop = FbMergeRopBits[alu & 0xf];
    const int first = dstX >> FB_SHIFT, last = (dstX + width - 1) >> FB_SHIFT;
    const int step = reverse ? -1 : 1;
    for (; height--; srcLine += srcStride, dstLine += dstStride) {
        // Each destination word takes its source bits just before it is
        // written, walking in the caller's direction, so that a copy within
        // one buffer reads every source bit before it is overwritten.
        for (int k = reverse ? last : first; k >= first && k <= last; k += step) {
            int lo = std::max(k << FB_SHIFT, dstX), hi = std::min((k + 1) << FB_SHIFT, dstX + width);
            int off = lo - (k << FB_SHIFT);
            FbBits e = FbFullMask(hi - lo) << off;
            FbBits s = ReadBits(srcLine, lo - dstX + srcX, hi - lo) << off;
            // Pixels lie on multiples of 24 bits from the row's start.
            FbBits m = fbRot24(pm, (k << FB_SHIFT) % 24) & e;
            FbBits *d = dstLine + k;
            *d = (*d & (((s & rop.ca1) ^ rop.cx1) | ~m)) ^ (((s & rop.ca2) ^ rop.cx2) & m);
        }
    }
}

void fbBlt(FbBits *srcLine, FbStride srcStride, int srcX, FbBits *dstLine, FbStride dstStride,
           int dstX, int width, int height, int alu, FbBits pm, int bpp, Bool reverse,
           Bool upsidedown)
{
    if (width <= 0 || height <= 0)
        return;
    // A 24-bit plane mask whose bytes differ cannot be applied word-wise.
    if (bpp == 24 && pm != ((pm >> 8) | (pm << 16))) {
        fbBlt24(srcLine, srcStride, srcX, dstLine, dstStride, dstX, width, height, alu, pm,
                reverse, upsidedown);
        return;
    }

    // Whole bytes under a plain copy go row by row through memmove, which
    // also copies a row onto itself shifted as a right-to-left walk would;
    // upsidedown still orders the rows.
    if (alu == GXcopy && pm == ~(FbBits)0 && !(bpp & 7) && !(srcX & 7) && !(dstX & 7) &&
        !(width & 7)) {
        auto *src = reinterpret_cast<uint8_t *>(srcLine) + (srcX >> 3);
        auto *dst = reinterpret_cast<uint8_t *>(dstLine) + (dstX >> 3);
        size_t n = (size_t)width >> 3;
        ptrdiff_t sstep = (ptrdiff_t)srcStride * 4, dstep = (ptrdiff_t)dstStride * 4;
        if (upsidedown) {
            src += sstep * (height - 1);
            dst += dstep * (height - 1);
            sstep = -sstep;
            dstep = -dstep;
        }
        for (int h = height; h--; src += sstep, dst += dstep)
            memmove(dst, src, n);
        return;
    }

    if (upsidedown) {
        srcLine += (ptrdiff_t)(height - 1) * srcStride;
        dstLine += (ptrdiff_t)(height - 1) * dstStride;
        srcStride = -srcStride;
        dstStride = -dstStride;
    }
    srcLine += srcX >> FB_SHIFT;
    srcX &= FB_MASK;
    dstLine += dstX >> FB_SHIFT;
    dstX &= FB_MASK;
    FbRop rop(alu, pm);
    if (rop.destInvariant())
        BltRows<true>(srcLine, srcStride, srcX, dstLine, dstStride, dstX, width, height, rop,
                      reverse);
    else
        BltRows<false>(srcLine, srcStride, srcX, dstLine, dstStride, dstX, width, height, rop,
                       reverse);
}

void fbBltStip(FbStip *src, FbStride srcStride, int srcX, FbStip *dst, FbStride dstStride, int dstX,
               int width, int height, int alu, FbBits pm, int bpp)
{
    fbBlt(src, srcStride, srcX, dst, dstStride, dstX, width, height, alu, pm, bpp, FALSE, FALSE);
}
