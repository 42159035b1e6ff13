// GCs on a renderer screen: defaults and the default tile, value checks and
// their partial application, dash lists, clip rectangle orderings, copies,
// scratch GCs, the reduction of function, pixels and plane mask at
// validation, composite clips, and solid and tiled fills on pixmaps and the
// root window checked against pixels computed here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gc.h"
#include "regionstr.h"
#include "screen_fixture.h"

namespace {

class GCTest : public tarn::test::ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(AddGCScreen());
        screen_ = screenInfo.screens[0];
        client_.index = 1;
    }
    void TearDown() override
    {
        for (GCPtr g : gcs_)
            FreeGC(g, 0);
        for (PixmapPtr p : pixmaps_)
            screen_->DestroyPixmap(p);
        FreeGCperDepth(0);
        FreeDefaultStipple(0);
        ScreenFixture::TearDown();
    }
    PixmapPtr Pixmap(int w, int h, int depth)
    {
        PixmapPtr p = screen_->CreatePixmap(screen_, w, h, depth, 0);
        pixmaps_.push_back(p);
        memset(p->devPrivate.ptr, 0, (size_t)p->devKind * h);
        return p;
    }
    GCPtr Gc(DrawablePtr d, BITS32 mask = 0, std::vector<XID> vals = {})
    {
        int status;
        GCPtr g = CreateGC(d, mask, vals.data(), &status, 0, &client_);
        EXPECT_EQ(status, Success);
        if (g)
            gcs_.push_back(g);
        return g;
    }
    static uint8_t Pix8(PixmapPtr p, int x, int y)
    {
        return static_cast<uint8_t *>(p->devPrivate.ptr)[y * p->devKind + x];
    }
    int Change(GCPtr g, BITS32 mask, std::vector<CARD32> vals)
    {
        std::vector<ChangeGCVal> v(vals.size());
        for (size_t i = 0; i < vals.size(); i++)
            v[i].val = vals[i];
        return ChangeGC(&client_, g, mask, v.data());
    }
    void Fill(DrawablePtr d, GCPtr g, std::vector<xRectangle> rects)
    {
        if (g->serialNumber != d->serialNumber)
            ValidateGC(d, g);
        g->ops->PolyFillRect(d, g, (int)rects.size(), rects.data());
    }

    ScreenPtr screen_ = nullptr;
    ClientRec client_{};
    std::vector<GCPtr> gcs_;
    std::vector<PixmapPtr> pixmaps_;
};

TEST_F(GCTest, NewGCHasTheDefaults)
{
    PixmapPtr p = Pixmap(4, 4, 8);
    GCPtr g = Gc(&p->drawable);
    EXPECT_EQ(g->alu, GXcopy);
    EXPECT_EQ(g->planemask, ~0UL);
    EXPECT_EQ(g->fgPixel, 0UL);
    EXPECT_EQ(g->bgPixel, 1UL);
    EXPECT_EQ(g->capStyle, (unsigned)CapButt);
    EXPECT_EQ(g->arcMode, (unsigned)ArcPieSlice);
    EXPECT_TRUE(g->graphicsExposures);
    EXPECT_TRUE(g->tileIsPixel);
    EXPECT_EQ(g->tile.pixel, 0UL);
    EXPECT_EQ(g->dash, DefaultDash);
    EXPECT_EQ(g->numInDashList, 2);
    EXPECT_EQ(g->stipple, screen_->PixmapPerDepth[0]);
    EXPECT_EQ(g->serialNumber, GC_CHANGE_SERIAL_BIT);
    EXPECT_EQ(g->stateChanges, GCAllBits);
    EXPECT_EQ(g->ops, &fbGCOps);
    // The default stipple is 16x16 of ones.
    PixmapPtr s = screen_->PixmapPerDepth[0];
    ASSERT_EQ(s->drawable.width, 16);
    for (int y = 0; y < 16; y++)
        EXPECT_EQ(static_cast<uint32_t *>(s->devPrivate.ptr)[y] & 0xffff, 0xffffu);
}

TEST_F(GCTest, DefaultTileFollowsTheForegroundGivenAtCreation)
{
    PixmapPtr p = Pixmap(8, 2, 8);
    GCPtr g = Gc(&p->drawable, GCForeground, {5});
    EXPECT_TRUE(g->tileIsPixel);
    EXPECT_EQ(g->tile.pixel, 5UL);
    ASSERT_EQ(Change(g, GCFillStyle, {FillTiled}), Success);
    ASSERT_FALSE(g->tileIsPixel);
    PixmapPtr t = g->tile.pixmap;
    EXPECT_EQ(t->drawable.width, 1);
    EXPECT_EQ(Pix8(t, 0, 0), 5);
    Fill(&p->drawable, g, {{0, 0, 8, 2}});
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(Pix8(p, x, 1), 5);

    GCPtr g2 = Gc(&p->drawable, GCFillStyle, {FillTiled});
    EXPECT_EQ(Pix8(g2->tile.pixmap, 0, 0), 0);
}

TEST_F(GCTest, ChangeGCChecksValuesAndStopsAtTheFirstError)
{
    PixmapPtr p = Pixmap(4, 4, 8);
    GCPtr g = Gc(&p->drawable);
    EXPECT_EQ(Change(g, GCFunction, {0x103}), Success);
    EXPECT_EQ(g->alu, 3);
    EXPECT_EQ(Change(g, GCFunction, {0x10}), BadValue);
    EXPECT_EQ(client_.errorValue, 16u);

    EXPECT_EQ(Change(g, GCDashList, {0x104}), Success);
    EXPECT_EQ(g->dash, DefaultDash);
    EXPECT_EQ(Change(g, GCDashList, {0}), BadValue);
    EXPECT_EQ(client_.errorValue, 0u);
    EXPECT_EQ(Change(g, GCDashList, {7}), Success);
    ASSERT_EQ(g->numInDashList, 2);
    EXPECT_EQ(g->dash[0], 7);
    EXPECT_EQ(g->dash[1], 7);

    g->stateChanges = 0;
    EXPECT_EQ(Change(g, GCForeground | GCLineStyle | GCCapStyle, {7, 3, 2}), BadValue);
    EXPECT_EQ(client_.errorValue, 3u);
    EXPECT_EQ(g->fgPixel, 7UL);
    EXPECT_EQ(g->capStyle, (unsigned)CapButt);
    EXPECT_EQ(g->stateChanges, (unsigned long)(GCForeground | GCLineStyle));
    EXPECT_TRUE(g->serialNumber & GC_CHANGE_SERIAL_BIT);

    // A tile of another depth: BadMatch, the old tile stays.
    PixmapPtr t16 = Pixmap(2, 2, 16);
    ChangeGCVal v;
    v.ptr = t16;
    EXPECT_EQ(ChangeGC(&client_, g, GCTile, &v), BadMatch);
    EXPECT_TRUE(g->tileIsPixel);
    EXPECT_EQ(t16->refcnt, 1);
    // A bit above 22 reports the whole mask.
    EXPECT_EQ(ChangeGCXIDs(&client_, g, 1u << 23, nullptr), BadValue);
    EXPECT_EQ(client_.errorValue, 1u << 23);
}

TEST_F(GCTest, DashesOddListsAreDoubledAndZerosRefused)
{
    PixmapPtr p = Pixmap(4, 4, 8);
    GCPtr g = Gc(&p->drawable);
    unsigned char three[] = {1, 2, 3};
    ASSERT_EQ(SetDashes(g, 5, 3, three), Success);
    ASSERT_EQ(g->numInDashList, 6);
    const unsigned char want[] = {1, 2, 3, 1, 2, 3};
    EXPECT_EQ(memcmp(g->dash, want, 6), 0);
    EXPECT_EQ(g->dashOffset, 5);
    unsigned char zero[] = {1, 0};
    EXPECT_EQ(SetDashes(g, 0, 2, zero), BadValue);
    EXPECT_EQ(g->numInDashList, 6);
    // Validation sums the list.
    unsigned char long3[] = {3, 4, 255};
    ASSERT_EQ(SetDashes(g, 0, 3, long3), Success);
    ValidateGC(&p->drawable, g);
    EXPECT_EQ(fbGetGCPrivate(g)->dashLength, 2u * 262u);
}

TEST_F(GCTest, RectangleOrderings)
{
    struct Case {
        std::vector<xRectangle> rects;
        int ordering;
        int expect;
    };
    const Case cases[] = {
        {{{0, 5, 2, 2}, {0, 3, 2, 2}}, Unsorted, CLIPTYPE_UNSORTED},
        {{{0, 5, 2, 2}, {0, 3, 2, 2}}, YSorted, -1},
        {{{4, 3, 2, 2}, {0, 3, 2, 2}}, YSorted, CLIPTYPE_YSORTED},
        {{{4, 3, 2, 2}, {0, 3, 2, 2}}, YXSorted, -1},
        {{{0, 3, 2, 2}, {4, 3, 2, 2}}, YXSorted, CLIPTYPE_YXSORTED},
        {{{0, 3, 2, 2}, {4, 3, 2, 2}, {0, 5, 9, 1}}, YXBanded, CLIPTYPE_YXBANDED},
        {{{0, 3, 2, 2}, {4, 3, 2, 3}}, YXBanded, -1},  // one band, two heights
        {{{0, 3, 2, 2}, {1, 3, 2, 2}}, YXBanded, -1},  // overlapping in the band
        {{{0, 3, 2, 2}, {0, 4, 2, 2}}, YXBanded, -1},  // bands overlap
        {{}, YXBanded, CLIPTYPE_YXBANDED},
        {{{0, 0, 1, 1}}, 7, -1},
    };
    for (const Case &c : cases) {
        std::vector<xRectangle> r = c.rects;
        EXPECT_EQ(VerifyRectOrder((int)r.size(), r.data(), c.ordering), c.expect);
    }
}

TEST_F(GCTest, CopyGCCopiesTheMaskedAttributesAndReferences)
{
    PixmapPtr p = Pixmap(4, 4, 8);
    PixmapPtr tile = Pixmap(2, 2, 8);
    GCPtr a = Gc(&p->drawable);
    GCPtr b = Gc(&p->drawable);
    ChangeGCVal v[2];
    v[0].val = 9;
    v[1].ptr = tile;
    ASSERT_EQ(ChangeGC(nullptr, a, GCForeground | GCTile, v), Success);
    unsigned char d[] = {2, 5};
    ASSERT_EQ(SetDashes(a, 0, 2, d), Success);
    EXPECT_EQ(tile->refcnt, 2);
    ASSERT_EQ(CopyGC(a, b, GCForeground | GCTile | GCDashList), Success);
    EXPECT_EQ(b->fgPixel, 9UL);
    EXPECT_EQ(b->tile.pixmap, tile);
    EXPECT_EQ(tile->refcnt, 3);
    ASSERT_EQ(b->numInDashList, 2);
    EXPECT_NE(b->dash, a->dash);
    EXPECT_EQ(b->dash[1], 5);
    EXPECT_EQ(b->bgPixel, 1UL);
    EXPECT_EQ(CopyGC(a, a, GCAllBits), Success);
}

TEST_F(GCTest, ScratchGCsComeFromThePoolAndAreReset)
{
    GCPtr g = GetScratchGC(8, screen_);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->scratch_inuse);
    ChangeGCVal v;
    v.val = GXxor;
    ChangeGC(nullptr, g, GCFunction, &v);
    // The pool is busy for depth 8: a second borrower gets a fresh GC.
    GCPtr g2 = GetScratchGC(8, screen_);
    ASSERT_NE(g2, nullptr);
    EXPECT_NE(g2, g);
    EXPECT_FALSE(g2->scratch_inuse);
    EXPECT_FALSE(g2->graphicsExposures);
    FreeScratchGC(g2);
    FreeScratchGC(g);
    GCPtr g3 = GetScratchGC(8, screen_);
    EXPECT_EQ(g3, g);
    EXPECT_EQ(g3->alu, GXcopy);
    EXPECT_EQ(g3->arcMode, (unsigned)ArcChord);
    EXPECT_EQ(g3->stateChanges, GCAllBits);
    FreeScratchGC(g3);
    EXPECT_EQ(screen_->GCperDepth[0]->depth, 1);
}

TEST_F(GCTest, ValidationReducesFunctionPixelAndPlaneMask)
{
    struct Case {
        int alu;
        CARD32 fg, pm;
        FbBits and_, xor_, pmOut;
    };
    const FbBits I = ~(FbBits)0;
    const Case cases[] = {
        {GXcopy, 0x12, 0xff, 0, 0x12121212, I},
        {GXcopy, 0x12, 0x0f, 0xf0f0f0f0, 0x02020202, 0x0f0f0f0f},
        {GXxor, 0x12, 0xff, I, 0x12121212, I},
        {GXnoop, 0x12, 0xff, I, 0, I},
        {GXinvert, 0x12, 0xff, I, I, I},
        {GXclear, 0x12, 0x0f, 0xf0f0f0f0, 0, 0x0f0f0f0f},
        {GXset, 0, 0xffffffff, 0, I, I},
    };
    PixmapPtr p = Pixmap(4, 4, 8);
    GCPtr g = Gc(&p->drawable);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alu);
        ASSERT_EQ(Change(g, GCFunction | GCPlaneMask | GCForeground, {(CARD32)c.alu, c.pm, c.fg}),
                  Success);
        ValidateGC(&p->drawable, g);
        FbGCPrivPtr priv = fbGetGCPrivate(g);
        EXPECT_EQ(priv->fg, 0x12121212u * (c.fg ? 1u : 0u));
        EXPECT_EQ(priv->pm, c.pmOut);
        EXPECT_EQ(priv->and_, c.and_);
        EXPECT_EQ(priv->xor_, c.xor_);
        EXPECT_EQ(g->serialNumber, p->drawable.serialNumber);
    }
    // Depth 24 in 32-bit pixels: plane mask 0xffffff counts as all planes.
    PixmapPtr p24 = Pixmap(4, 4, 24);
    GCPtr g24 = Gc(&p24->drawable, GCPlaneMask, {0xffffff});
    ValidateGC(&p24->drawable, g24);
    EXPECT_EQ(fbGetGCPrivate(g24)->pm, I);
}

TEST_F(GCTest, CompositeClipOfTheRootBorrowsItsClipList)
{
    WindowPtr root = screen_->root;
    GCPtr g = Gc(&root->drawable);
    ValidateGC(&root->drawable, g);
    EXPECT_FALSE(g->freeCompClip);
    EXPECT_EQ(g->pCompositeClip, &root->clipList);

    // A client clip at clip origin (10, 20) on a pixmap.
    PixmapPtr p = Pixmap(40, 40, 8);
    GCPtr gp = Gc(&p->drawable, GCForeground, {0x33});
    xRectangle r = {0, 0, 3, 2};
    ASSERT_EQ(SetClipRects(gp, 10, 20, 1, &r, Unsorted), Success);
    EXPECT_EQ(gp->clientClipType, (unsigned)CLIPTYPE_REGION);
    Fill(&p->drawable, gp, {{0, 0, 40, 40}});
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++)
            ASSERT_EQ(Pix8(p, x, y), (x >= 10 && x < 13 && y >= 20 && y < 22) ? 0x33 : 0)
                << x << "," << y;
    // No rectangles: everything is clipped away.
    ASSERT_EQ(SetClipRects(gp, 0, 0, 0, nullptr, Unsorted), Success);
    Fill(&p->drawable, gp, {{0, 0, 40, 40}});
    EXPECT_EQ(Pix8(p, 0, 0), 0);
    // A clip mask of None removes the clip.
    ChangeGCVal none;
    none.ptr = nullptr;
    ASSERT_EQ(ChangeGC(nullptr, gp, GCClipMask, &none), Success);
    EXPECT_EQ(gp->clientClipType, (unsigned)CLIPTYPE_NONE);
    Fill(&p->drawable, gp, {{0, 0, 1, 1}});
    EXPECT_EQ(Pix8(p, 0, 0), 0x33);
}

TEST_F(GCTest, SolidFillOnTheRootWindowWritesTheFramebuffer)
{
    WindowPtr root = screen_->root;
    auto *fb = static_cast<uint8_t *>(Framebuffer(0));
    memset(fb, 0, 64 * 32);
    GCPtr g = Gc(&root->drawable, GCForeground, {0xab});
    Fill(&root->drawable, g, {{3, 1, 5, 3}, {60, 30, 10, 10}});
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) {
            bool in = (x >= 3 && x < 8 && y >= 1 && y < 4) || (x >= 60 && y >= 30);
            ASSERT_EQ(fb[y * 64 + x], in ? 0xab : 0) << x << "," << y;
        }
    // GXxor twice restores; plane mask 0 changes nothing.
    ASSERT_EQ(Change(g, GCFunction, {GXxor}), Success);
    Fill(&root->drawable, g, {{0, 0, 64, 32}});
    EXPECT_EQ(fb[0], 0xab);
    EXPECT_EQ(fb[64 + 3], 0);
    ASSERT_EQ(Change(g, GCPlaneMask, {0}), Success);
    Fill(&root->drawable, g, {{0, 0, 64, 32}});
    EXPECT_EQ(fb[0], 0xab);
}

TEST_F(GCTest, TiledFillsRepeatFromThePatternOrigin)
{
    // Even (2 wide) and odd (3 wide) tiles at 8 and 16 bits per pixel, with
    // raster operations, against the pixel each destination must get.
    struct Case {
        int depth, tw, th, orgx, orgy, alu;
    };
    const Case cases[] = {{16, 2, 2, 1, 0, GXcopy}, {16, 3, 2, 0, 0, GXcopy},
                          {8, 3, 3, -2, 5, GXxor},  {8, 4, 1, 3, 0, GXor},
                          {16, 5, 3, 7, 2, GXand},  {8, 40, 2, 1, 1, GXcopy}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.tw << "x" << c.th);
        const int W = 45, H = 7;
        PixmapPtr dst = Pixmap(W, H, c.depth);
        PixmapPtr tile = Pixmap(c.tw, c.th, c.depth);
        auto pix = [&](PixmapPtr p, int x, int y) -> uint32_t {
            auto *row = static_cast<uint8_t *>(p->devPrivate.ptr) + y * p->devKind;
            return c.depth == 8 ? row[x] : reinterpret_cast<uint16_t *>(row)[x];
        };
        auto set = [&](PixmapPtr p, int x, int y, uint32_t v) {
            auto *row = static_cast<uint8_t *>(p->devPrivate.ptr) + y * p->devKind;
            if (c.depth == 8)
                row[x] = (uint8_t)v;
            else
                reinterpret_cast<uint16_t *>(row)[x] = (uint16_t)v;
        };
        for (int y = 0; y < c.th; y++)
            for (int x = 0; x < c.tw; x++)
                set(tile, x, y, (uint32_t)(x * 37 + y * 101 + 1));
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                set(dst, x, y, (uint32_t)(x * 3 + y * 7));
        GCPtr g = Gc(&dst->drawable);
        ChangeGCVal v[5];
        v[0].val = (CARD32)c.alu;
        v[1].val = FillTiled;
        v[2].ptr = tile;
        v[3].val = (CARD32)c.orgx;
        v[4].val = (CARD32)c.orgy;
        ASSERT_EQ(
            ChangeGC(nullptr, g,
                     GCFunction | GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin, v),
            Success);
        Fill(&dst->drawable, g, {{2, 1, 40, 5}});
        uint32_t mask = c.depth == 8 ? 0xff : 0xffff;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint32_t d = (uint32_t)(x * 3 + y * 7) & mask;
                uint32_t want = d;
                if (x >= 2 && x < 42 && y >= 1 && y < 6) {
                    int tx = ((x - c.orgx) % c.tw + c.tw) % c.tw;
                    int ty = ((y - c.orgy) % c.th + c.th) % c.th;
                    uint32_t s = (uint32_t)(tx * 37 + ty * 101 + 1) & mask;
                    want = c.alu == GXcopy  ? s
                           : c.alu == GXxor ? (s ^ d)
                           : c.alu == GXor  ? (s | d)
                                            : (s & d);
                }
                ASSERT_EQ(pix(dst, x, y), want) << x << "," << y;
            }
    }
}

TEST_F(GCTest, ValidationMarksEvenStipplesAndPadsNarrowPatterns)
{
    struct Case {
        int depth, width;
        bool even;
    };
    const Case cases[] = {
        {8, 4, true}, {8, 3, false}, {1, 32, true}, {1, 64, false}, {16, 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.width);
        PixmapPtr d = Pixmap(8, 8, c.depth);
        PixmapPtr st = Pixmap(c.width, 1, 1);
        static_cast<uint32_t *>(st->devPrivate.ptr)[0] = 0x5;  // pixels 0 and 2
        GCPtr g = Gc(&d->drawable);
        ChangeGCVal v;
        v.ptr = st;
        ASSERT_EQ(ChangeGC(nullptr, g, GCStipple, &v), Success);
        ValidateGC(&d->drawable, g);
        EXPECT_EQ((bool)fbGetGCPrivate(g)->evenStipple, c.even);
        uint32_t first = static_cast<uint32_t *>(st->devPrivate.ptr)[0];
        if (c.width == 3) {
            // 24 bits of pattern: the 3 bits replicated across the unit.
            EXPECT_EQ(first, 0x6db6db6du);
        } else {
            // A row that fills the unit (or more) is not padded.
            EXPECT_EQ(first, 0x5u);
        }
    }
    // A one-pixel tile at 16 bits holds the pixel twice after validation; a
    // two-pixel tile is left alone.
    PixmapPtr d16 = Pixmap(8, 8, 16);
    for (int w : {1, 2}) {
        PixmapPtr t = Pixmap(w, 1, 16);
        static_cast<uint16_t *>(t->devPrivate.ptr)[0] = 0xabcd;
        if (w == 2)
            static_cast<uint16_t *>(t->devPrivate.ptr)[1] = 0x1234;
        GCPtr g = Gc(&d16->drawable);
        ChangeGCVal v;
        v.ptr = t;
        ASSERT_EQ(ChangeGC(nullptr, g, GCTile, &v), Success);
        ValidateGC(&d16->drawable, g);
        EXPECT_EQ(static_cast<uint32_t *>(t->devPrivate.ptr)[0],
                  w == 1 ? 0xabcdabcdu : 0x1234abcdu);
    }
}

}  // namespace
