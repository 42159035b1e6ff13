// The renderer's per-pixel-size kernels behind text and points: the glyph
// writers against a pixel-by-pixel model at every offset and size, the
// store pattern of one row, PolyPoint with relative coordinates and clip
// edges, and PushPixels with solid, xor, tiled and one-bit destinations.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fb/fbglyph.h"
#include "gc.h"
#include "regionstr.h"
#include "screen_fixture.h"

namespace {

// Writes fg into a buffer of bpp-bit pixels wherever a glyph bit is set,
// one pixel at a time.
std::vector<uint32_t> ModelGlyph(std::vector<uint32_t> buf, int stride, int bpp,
                                 const std::vector<uint32_t> &rows, uint32_t fg, int x)
{
    auto *bytes = reinterpret_cast<uint8_t *>(buf.data());
    for (size_t r = 0; r < rows.size(); r++) {
        for (int b = 0; b < 32; b++) {
            if (!((rows[r] >> b) & 1))
                continue;
            uint8_t *p = bytes + r * (size_t)stride * 4 + (size_t)(x + b) * (size_t)bpp / 8;
            memcpy(p, &fg, (size_t)bpp / 8);
        }
    }
    return buf;
}

TEST(GlyphKernelTest, WritersMatchThePixelModel)
{
    std::mt19937 rng(7);
    struct Kernel {
        int bpp;
        decltype(&fbGlyph8) fn;
    };
    for (Kernel k : {Kernel{8, fbGlyph8}, Kernel{16, fbGlyph16}, Kernel{32, fbGlyph32}}) {
        const int width = 80;  // pixels per row of the buffer
        const int stride = width * k.bpp / 32;
        const uint32_t fg = k.bpp == 8 ? 0xa5a5a5a5 : k.bpp == 16 ? 0xbeefbeef : 0x00c0ffee;
        for (int x = 0; x < 12; x++) {
            for (int trial = 0; trial < 20; trial++) {
                std::vector<uint32_t> rows(5);
                for (uint32_t &r : rows)
                    r = rng();
                rows[1] = 0;           // an empty row
                rows[2] = 0x80000001;  // both edges of a 32-pixel glyph
                std::vector<uint32_t> buf((size_t)stride * rows.size());
                for (uint32_t &v : buf)
                    v = rng();
                std::vector<uint32_t> want = ModelGlyph(buf, stride, k.bpp, rows, fg, x);
                k.fn(buf.data(), stride, k.bpp, rows.data(), fg, x, (int)rows.size());
                ASSERT_EQ(buf, want) << k.bpp << " bits per pixel at x " << x;
            }
        }
    }
}

TEST(GlyphKernelTest, EightBitRowUsesHalfWordStores)
{
    // Row 0x0f at x = 2: bytes 2 and 3 of the first group, 0 and 1 of the
    // next; nothing else changes.
    uint32_t buf[2] = {0x11111111, 0x22222222};
    uint32_t row = 0x0000000f;
    fbGlyph8(buf, 2, 8, &row, 0xcccccccc, 2, 1);
    EXPECT_EQ(buf[0], 0xcccc1111u);
    EXPECT_EQ(buf[1], 0x2222ccccu);
}

class KernelScreenTest : public tarn::test::ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(AddGCScreen());
        screen_ = screenInfo.screens[0];
    }
    void TearDown() override
    {
        for (GCPtr g : gcs_)
            FreeScratchGC(g);
        for (PixmapPtr p : pixmaps_)
            screen_->DestroyPixmap(p);
        FreeGCperDepth(0);
        FreeDefaultStipple(0);
        ScreenFixture::TearDown();
    }
    PixmapPtr Pixmap(int w, int h, int depth, uint8_t fill = 0)
    {
        PixmapPtr p = screen_->CreatePixmap(screen_, w, h, depth, 0);
        pixmaps_.push_back(p);
        memset(p->devPrivate.ptr, fill, (size_t)p->devKind * h);
        return p;
    }
    GCPtr Gc(DrawablePtr d, BITS32 mask, std::vector<ChangeGCVal> vals)
    {
        GCPtr g = CreateScratchGC(screen_, d->depth);
        gcs_.push_back(g);
        EXPECT_EQ(ChangeGC(nullptr, g, mask, vals.data()), Success);
        ValidateGC(d, g);
        return g;
    }
    static ChangeGCVal V(CARD32 v)
    {
        ChangeGCVal r;
        r.val = v;
        return r;
    }
    static uint8_t At8(PixmapPtr p, int x, int y)
    {
        return static_cast<uint8_t *>(p->devPrivate.ptr)[(size_t)y * p->devKind + x];
    }

    ScreenPtr screen_ = nullptr;
    std::vector<GCPtr> gcs_;
    std::vector<PixmapPtr> pixmaps_;
};

TEST_F(KernelScreenTest, PolyPointRelativeAndClipEdges)
{
    PixmapPtr p = Pixmap(20, 20, 8);
    GCPtr g = Gc(&p->drawable, GCForeground, {V(0x7e)});
    DDXPointRec pts[3] = {{10, 10}, {1, 0}, {1, 0}};
    g->ops->PolyPoint(&p->drawable, g, CoordModePrevious, 3, pts);
    EXPECT_EQ(pts[1].x, 11);  // the list is left absolute
    EXPECT_EQ(pts[2].x, 12);
    int set = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
            set += At8(p, x, y) != 0;
    EXPECT_EQ(set, 3);
    EXPECT_EQ(At8(p, 10, 10), 0x7e);
    EXPECT_EQ(At8(p, 12, 10), 0x7e);

    // Two abutting clip rectangles: points on the shared edge are drawn
    // once, by the rectangle that holds them; points beyond the clip and
    // at negative coordinates are not drawn.
    GCPtr x = Gc(&p->drawable, GCForeground | GCFunction, {V(GXxor), V(0x01)});
    xRectangle clip[2] = {{0, 0, 5, 20}, {5, 0, 5, 20}};
    ASSERT_EQ(SetClipRects(x, 0, 0, 2, clip, YXBanded), Success);
    ValidateGC(&p->drawable, x);
    DDXPointRec edge[5] = {{5, 3}, {4, 3}, {10, 3}, {-1, 3}, {9, 19}};
    x->ops->PolyPoint(&p->drawable, x, CoordModeOrigin, 5, edge);
    EXPECT_EQ(At8(p, 5, 3), 0x01);
    EXPECT_EQ(At8(p, 4, 3), 0x01);
    EXPECT_EQ(At8(p, 10, 3), 0x00);
    EXPECT_EQ(At8(p, 9, 19), 0x01);
}

TEST_F(KernelScreenTest, PushPixelsFills)
{
    // A bitmap whose first row is 0b0110 (bits 1 and 2).
    PixmapPtr bm = Pixmap(8, 2, 1);
    static_cast<uint8_t *>(bm->devPrivate.ptr)[0] = 0x06;

    // Solid GXxor on 8 bits: only the pixels under 1 bits change.
    PixmapPtr p = Pixmap(16, 4, 8, 0x30);
    GCPtr g = Gc(&p->drawable, GCFunction | GCForeground, {V(GXxor), V(0x0f)});
    g->ops->PushPixels(g, bm, &p->drawable, 8, 2, 3, 1);
    for (int x = 0; x < 16; x++)
        EXPECT_EQ(At8(p, x, 1), (x == 4 || x == 5) ? 0x3f : 0x30) << x;
    EXPECT_EQ(At8(p, 4, 2), 0x30);

    // A tiled fill: one run of two pixels, at columns 1 and 2, taking the
    // tile at its origin.
    PixmapPtr tile = Pixmap(4, 1, 8);
    auto *t = static_cast<uint8_t *>(tile->devPrivate.ptr);
    t[0] = 0xa0, t[1] = 0xa1, t[2] = 0xa2, t[3] = 0xa3;
    PixmapPtr q = Pixmap(8, 2, 8, 0x55);
    ChangeGCVal tv[2];
    tv[0].val = FillTiled;
    tv[1].ptr = tile;
    GCPtr tg = Gc(&q->drawable, GCFillStyle | GCTile, {tv[0], tv[1]});
    tg->ops->PushPixels(tg, bm, &q->drawable, 4, 1, 0, 0);
    EXPECT_EQ(At8(q, 0, 0), 0x55);
    EXPECT_EQ(At8(q, 1, 0), 0xa1);
    EXPECT_EQ(At8(q, 2, 0), 0xa2);
    EXPECT_EQ(At8(q, 3, 0), 0x55);

    // One-bit destination, GXcopy with foreground 0: the pixels under the
    // 1 bits are cleared, the others stay set.
    PixmapPtr one = Pixmap(8, 1, 1, 0xff);
    GCPtr og = Gc(&one->drawable, GCForeground, {V(0)});
    og->ops->PushPixels(og, bm, &one->drawable, 8, 1, 0, 0);
    EXPECT_EQ(static_cast<uint8_t *>(one->devPrivate.ptr)[0], 0xf9);
}

}  // namespace
