// The bit-level kernels against a bit-by-bit model written here: block
// transfers under every raster operation and plane masks (forward, reverse,
// upside down, overlapping within one buffer), one-bit expansion into 8, 16
// and 32-bit pixels, plane extraction, and stippled fills at every depth.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fb/fb.h"
#include "gc.h"
#include "screen_fixture.h"

namespace {

// The protocol's definition of function f for source bit s and
// destination bit d: bit (3 - (2s + d)) of f... written as the table of
// the sixteen functions of the X protocol.
int RopBit(int alu, int s, int d)
{
    switch (alu) {
    case GXclear:
        return 0;
    case GXand:
        return s & d;
    case GXandReverse:
        return s & !d;
    case GXcopy:
        return s;
    case GXandInverted:
        return (!s) & d;
    case GXnoop:
        return d;
    case GXxor:
        return s ^ d;
    case GXor:
        return s | d;
    case GXnor:
        return !(s | d);
    case GXequiv:
        return !(s ^ d);
    case GXinvert:
        return !d;
    case GXorReverse:
        return s | !d;
    case GXcopyInverted:
        return !s;
    case GXorInverted:
        return (!s) | d;
    case GXnand:
        return !(s & d);
    default:
        return 1;
    }
}

uint32_t RopWord(int alu, uint32_t s, uint32_t d, uint32_t pm)
{
    uint32_t r = 0;
    for (int b = 0; b < 32; b++) {
        int bit = (pm >> b) & 1 ? RopBit(alu, (s >> b) & 1, (d >> b) & 1) : (d >> b) & 1;
        r |= (uint32_t)bit << b;
    }
    return r;
}

int GetBit(const std::vector<uint32_t> &v, long bit) { return (v[bit >> 5] >> (bit & 31)) & 1; }
void SetBit(std::vector<uint32_t> &v, long bit, int val)
{
    if (val)
        v[bit >> 5] |= 1u << (bit & 31);
    else
        v[bit >> 5] &= ~(1u << (bit & 31));
}

// and/xor for a solid source word under a function and plane mask, derived
// from the function's truth table: result = (d & A) ^ X.
void Reduce(int alu, uint32_t src, uint32_t pm, uint32_t *a, uint32_t *x)
{
    uint32_t r0 = RopWord(alu, src, 0, ~0u), r1 = RopWord(alu, src, ~0u, ~0u);
    *x = r0 & pm;
    *a = (r0 ^ r1) | ~pm;
}

class BltTest : public ::testing::Test {
  protected:
    std::mt19937 rng{12345};
    uint32_t Rand() { return rng(); }
    int Rand(int n) { return (int)(rng() % (unsigned)n); }
    std::vector<uint32_t> RandomWords(size_t n)
    {
        std::vector<uint32_t> v(n);
        for (auto &w : v)
            w = Rand();
        return v;
    }
};

TEST_F(BltTest, TransferMatchesTheBitModel)
{
    const int stride = 6;  // words per row
    const int rows = 5;
    for (int iter = 0; iter < 3000; iter++) {
        int alu = Rand(16);
        int bpp = (int[]){1, 8, 16, 32}[Rand(4)];
        uint32_t pm = Rand(3) == 0 ? Rand() : ~0u;
        if (bpp < 32 && Rand(2))
            pm = fbReplicatePixel(Rand(), bpp);
        int width = 1 + Rand(stride * 32 - 40);
        int srcX = Rand(stride * 32 - width);
        int dstX = Rand(stride * 32 - width);
        if (bpp >= 8 && Rand(2)) {  // byte-aligned cases reach the byte copy
            srcX &= ~7;
            dstX &= ~7;
            width = (width + 7) & ~7;
            if (srcX + width > stride * 32 || dstX + width > stride * 32)
                continue;
        }
        int height = 1 + Rand(rows);
        bool reverse = Rand(2), upsidedown = Rand(2);
        auto src = RandomWords(stride * rows), dst = RandomWords(stride * rows);
        auto want = dst;
        for (int y = 0; y < height; y++)
            for (int i = 0; i < width; i++) {
                long sb = (long)y * stride * 32 + srcX + i, db = (long)y * stride * 32 + dstX + i;
                int pmBit = (pm >> ((dstX + i) & 31)) & 1;
                int r = pmBit ? RopBit(alu, GetBit(src, sb), GetBit(dst, db)) : GetBit(dst, db);
                SetBit(want, db, r);
            }
        fbBlt(src.data(), stride, srcX, dst.data(), stride, dstX, width, height, alu, pm, bpp,
              reverse, upsidedown);
        ASSERT_EQ(dst, want) << "alu " << alu << " bpp " << bpp << " srcX " << srcX << " dstX "
                             << dstX << " width " << width;
    }
}

TEST_F(BltTest, TransferReadsOnlyTheWordsOfTheSpan)
{
    // Buffers that end at the last word holding bits of the span: a read
    // past either end is caught by the address sanitizer.
    for (int iter = 0; iter < 3000; iter++) {
        int width = 1 + Rand(100);
        int srcX = Rand(64), dstX = Rand(64);
        int alu = Rand(16);
        bool reverse = Rand(2);
        int srcFirst = srcX / 32, srcLast = (srcX + width - 1) / 32;
        int dstFirst = dstX / 32, dstLast = (dstX + width - 1) / 32;
        std::vector<uint32_t> src(srcLast - srcFirst + 1), dst(dstLast - dstFirst + 1);
        for (auto &w : src)
            w = Rand();
        for (auto &w : dst)
            w = Rand();
        auto want = dst;
        for (int i = 0; i < width; i++) {
            long sb = srcX % 32 + i, db = dstX % 32 + i;
            SetBit(want, db, RopBit(alu, GetBit(src, sb), GetBit(dst, db)));
        }
        fbBlt(src.data(), 0, srcX % 32, dst.data(), 0, dstX % 32, width, 1, alu, ~0u, 1, reverse,
              FALSE);
        ASSERT_EQ(dst, want) << "srcX " << srcX << " dstX " << dstX << " width " << width;
    }
}

TEST_F(BltTest, OverlappingCopiesWithinOneBuffer)
{
    // Shifts in every direction inside one buffer, with the flags a copy
    // caller sets: reverse when moving right, upsidedown when moving down.
    const int stride = 5, rows = 8;
    for (int iter = 0; iter < 2000; iter++) {
        int dx = Rand(81) - 40, dy = Rand(5) - 2;
        int width = 1 + Rand(stride * 32 - 45);
        int height = 1 + Rand(rows - 3);
        int srcX = 42 + Rand(stride * 32 - width - 84 > 0 ? stride * 32 - width - 84 : 1);
        int srcY = 2 + Rand(rows - height - 3 > 0 ? rows - height - 3 : 1);
        int dstX = srcX + dx, dstY = srcY + dy;
        if (dstX < 0 || dstX + width > stride * 32 || dstY < 0 || dstY + height > rows ||
            srcY + height > rows || srcX + width > stride * 32)
            continue;
        int alu = Rand(2) ? GXcopy : Rand(16);
        auto buf = RandomWords(stride * rows);
        auto orig = buf, want = buf;
        for (int y = 0; y < height; y++)
            for (int i = 0; i < width; i++) {
                long sb = (long)(srcY + y) * stride * 32 + srcX + i;
                long db = (long)(dstY + y) * stride * 32 + dstX + i;
                SetBit(want, db, RopBit(alu, GetBit(orig, sb), GetBit(orig, db)));
            }
        fbBlt(buf.data() + srcY * stride, stride, srcX, buf.data() + dstY * stride, stride, dstX,
              width, height, alu, ~0u, 8, dx > 0 && dy == 0 ? TRUE : dx > 0 && dy > 0, dy > 0);
        ASSERT_EQ(buf, want) << "dx " << dx << " dy " << dy << " width " << width;
    }
}

TEST_F(BltTest, ExpansionOfOneBitRows)
{
    for (int iter = 0; iter < 2000; iter++) {
        int bpp = (int[]){8, 16, 32}[Rand(3)];
        int stride = 4;
        int npix = 1 + Rand(stride * 32 / bpp - 2);
        int dstPix = Rand(stride * 32 / bpp - npix);
        int srcX = Rand(40);
        int height = 1 + Rand(3);
        int alu = Rand(16);
        uint32_t pm = Rand(2) ? ~0u : fbReplicatePixel(Rand(), bpp);
        uint32_t fg = fbReplicatePixel(Rand(), bpp), bg = fbReplicatePixel(Rand(), bpp);
        int mode = Rand(3);  // 0 opaque copy, 1 transparent, 2 general
        uint32_t fga, fgx, bga, bgx;
        Reduce(mode == 0 ? GXcopy : alu, fg, mode == 0 ? ~0u : pm, &fga, &fgx);
        Reduce(mode == 0 ? GXcopy : alu, bg, mode == 0 ? ~0u : pm, &bga, &bgx);
        if (mode == 1) {
            bga = ~0u;
            bgx = 0;
        }
        // The source ends exactly at its last needed word.
        int srcStride = (srcX + npix + 31) / 32;
        auto src = RandomWords((size_t)srcStride * height);
        auto dst = RandomWords((size_t)stride * height);
        auto want = dst;
        uint32_t pixMask = bpp == 32 ? ~0u : (1u << bpp) - 1;
        for (int y = 0; y < height; y++)
            for (int i = 0; i < npix; i++) {
                long pbit = (long)(dstPix + i) * bpp;
                uint32_t &w = want[(size_t)y * stride + pbit / 32];
                int sh = (int)(pbit % 32);
                uint32_t d = (w >> sh) & pixMask;
                bool set = GetBit(src, (long)y * srcStride * 32 + srcX + i);
                uint32_t a = set ? fga : bga, x = set ? fgx : bgx;
                uint32_t r = ((d & (a >> sh)) ^ (x >> sh)) & pixMask;
                w = (w & ~(pixMask << sh)) | (r << sh);
            }
        fbBltOne(src.data(), srcStride, srcX, dst.data(), stride, dstPix * bpp, bpp, npix * bpp,
                 height, fga, fgx, bga, bgx);
        ASSERT_EQ(dst, want) << "bpp " << bpp << " mode " << mode << " srcX " << srcX;
    }
}

TEST_F(BltTest, PlaneExtraction)
{
    for (int iter = 0; iter < 1000; iter++) {
        int bpp = (int[]){8, 16, 32}[Rand(3)];
        int stride = 4;
        int npix = 1 + Rand(stride * 32 / bpp - 1);
        int srcPix = Rand(stride * 32 / bpp - npix + 1);
        int dstX = Rand(50);
        uint32_t plane = 1u << Rand(bpp);
        auto src = RandomWords(stride * 2);
        auto dst = RandomWords(4 * 2);
        auto want = dst;
        uint32_t pixMask = bpp == 32 ? ~0u : (1u << bpp) - 1;
        for (int y = 0; y < 2; y++)
            for (int i = 0; i < npix; i++) {
                long pbit = (long)(srcPix + i) * bpp;
                uint32_t p = (src[(size_t)y * stride + pbit / 32] >> (pbit % 32)) & pixMask;
                SetBit(want, (long)y * 128 + dstX + i, (p & plane) != 0);
            }
        fbBltPlane(src.data(), stride, srcPix * bpp, bpp, dst.data(), 4, dstX, npix * bpp, 2, 0,
                   ~0u, 0, 0, plane);
        ASSERT_EQ(dst, want) << "bpp " << bpp << " plane " << plane;
    }
}

// Stippled fills through the GC at every depth, transparent and opaque,
// even (one unit per row) and odd stipples.
class StippleFillTest : public tarn::test::ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(AddScratchScreen());
        screen_ = screenInfo.screens[0];
    }
    ScreenPtr screen_ = nullptr;
};

TEST_F(StippleFillTest, StippledPixelsFollowThePatternAndTheFunction)
{
    std::mt19937 rng(7);
    struct Case {
        int depth, sw, sh;
    };
    const Case cases[] = {{8, 4, 3},  {8, 3, 2},  {16, 2, 2}, {16, 5, 4}, {24, 1, 3},
                          {24, 7, 2}, {1, 32, 2}, {1, 3, 3},  {8, 33, 2}, {16, 16, 1}};
    for (const Case &c : cases)
        for (int style : {FillStippled, FillOpaqueStippled})
            for (int alu : {GXcopy, GXxor, GXandInverted}) {
                SCOPED_TRACE(testing::Message() << "depth " << c.depth << " stipple " << c.sw << "x"
                                                << c.sh << " style " << style << " alu " << alu);
                const int W = 70, H = 6;
                PixmapPtr dst = screen_->CreatePixmap(screen_, W, H, c.depth, 0);
                PixmapPtr stip = screen_->CreatePixmap(screen_, c.sw, c.sh, 1, 0);
                int bpp = dst->drawable.bitsPerPixel;
                uint32_t mask = c.depth == 32 || bpp == 32 ? 0xffffffffu >> (32 - c.depth)
                                                           : (1u << c.depth) - 1;
                auto get = [&](PixmapPtr p, int x, int y) -> uint32_t {
                    auto *row = static_cast<uint8_t *>(p->devPrivate.ptr) + y * p->devKind;
                    int b = p->drawable.bitsPerPixel;
                    if (b == 1)
                        return (row[x / 8] >> (x % 8)) & 1;
                    if (b == 8)
                        return row[x];
                    if (b == 16)
                        return reinterpret_cast<uint16_t *>(row)[x];
                    return reinterpret_cast<uint32_t *>(row)[x];
                };
                for (int i = 0; i < stip->devKind * c.sh; i++)
                    static_cast<uint8_t *>(stip->devPrivate.ptr)[i] = (uint8_t)rng();
                for (int i = 0; i < dst->devKind * H; i++)
                    static_cast<uint8_t *>(dst->devPrivate.ptr)[i] = (uint8_t)rng();
                std::vector<uint32_t> before(W * H), sbits(c.sw * c.sh);
                for (int y = 0; y < H; y++)
                    for (int x = 0; x < W; x++)
                        before[y * W + x] = get(dst, x, y) & mask;
                for (int y = 0; y < c.sh; y++)
                    for (int x = 0; x < c.sw; x++)
                        sbits[y * c.sw + x] = get(stip, x, y);

                GCPtr g = CreateScratchGC(screen_, c.depth);
                uint32_t fg = (uint32_t)rng() & mask, bg = (uint32_t)rng() & mask;
                ChangeGCVal v[7];
                v[0].val = (CARD32)alu;
                v[1].val = fg;
                v[2].val = bg;
                v[3].val = (CARD32)style;
                v[4].ptr = stip;
                v[5].val = 3;
                v[6].val = (CARD32)-1;
                ASSERT_EQ(ChangeGC(nullptr, g,
                                   GCFunction | GCForeground | GCBackground | GCFillStyle |
                                       GCStipple | GCTileStipXOrigin | GCTileStipYOrigin,
                                   v),
                          Success);
                ValidateGC(&dst->drawable, g);
                xRectangle r = {1, 1, 66, 4};
                g->ops->PolyFillRect(&dst->drawable, g, 1, &r);
                for (int y = 0; y < H; y++)
                    for (int x = 0; x < W; x++) {
                        uint32_t d = before[y * W + x], want = d;
                        if (x >= 1 && x < 67 && y >= 1 && y < 5) {
                            int sx = ((x - 3) % c.sw + c.sw) % c.sw;
                            int sy = ((y + 1) % c.sh + c.sh) % c.sh;
                            bool set = sbits[sy * c.sw + sx];
                            if (set || style == FillOpaqueStippled)
                                want = RopWord(alu, set ? fg : bg, d, ~0u) & mask;
                        }
                        ASSERT_EQ(get(dst, x, y) & mask, want) << x << "," << y;
                    }
                FreeGC(g, 0);
                screen_->DestroyPixmap(stip);
                screen_->DestroyPixmap(dst);
            }
}

}  // namespace
