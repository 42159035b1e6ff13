// Packed 24-bit pixels: the transfer under plane masks whose bytes differ
// against a per-pixel model, expansion and plane extraction against the
// 32-bit kernels, drawing on 24-bit pixmaps (images, spans, copies, solid,
// tiled and stippled fills, CopyPlane) read back through the conversions and
// compared with the same drawing on 32-bit pixmaps, and a screen whose
// framebuffer packs its pixels into three bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "fb/fb.h"
#include "gc.h"
#include "screen_fixture.h"

namespace {

using tarn::test::ScreenFixture;

uint32_t RopPixel(int alu, uint32_t s, uint32_t d)
{
    uint32_t r = 0;
    if (alu & 1)
        r |= s & d;
    if (alu & 2)
        r |= s & ~d;
    if (alu & 4)
        r |= ~s & d;
    if (alu & 8)
        r |= ~s & ~d;
    return r;
}

// A row buffer of packed pixels.
struct Packed {
    std::vector<FbBits> words;
    int stride;  // words
    Packed(int pixels, int rows) : words((size_t)((pixels * 24 + 31) / 32) * rows + 1), stride((pixels * 24 + 31) / 32) {}
    uint32_t Get(int x, int y) const
    {
        auto *b = reinterpret_cast<const uint8_t *>(words.data()) + (size_t)y * stride * 4 + 3 * (size_t)x;
        return b[0] | b[1] << 8 | (uint32_t)b[2] << 16;
    }
    FbBits *Row(int y) { return words.data() + (ptrdiff_t)y * stride; }
};

TEST(Fb24Kernels, TransferUnderUnevenPlaneMasksMatchesTheModel)
{
    std::mt19937 rng(11);
    constexpr int W = 40, H = 3;
    for (int iter = 0; iter < 400; iter++) {
        const int alu = iter % 16;
        uint32_t pm24 = rng() & 0xffffff;
        if ((pm24 & 0xff) == ((pm24 >> 8) & 0xff))
            pm24 ^= 0x0000ff;
        const FbBits pm = fbReplicatePixel(pm24, 24);
        const int width = 1 + (int)(rng() % 20), srcX = (int)(rng() % 12),
                  dstX = (int)(rng() % 12);
        Packed src(W, H), dst(W, H);
        for (auto &w : src.words)
            w = rng();
        for (auto &w : dst.words)
            w = rng();
        Packed before = dst;
        fbBlt(src.Row(0), src.stride, srcX * 24, dst.Row(0), dst.stride, dstX * 24, width * 24, H,
              alu, pm, 24, FALSE, FALSE);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint32_t d = before.Get(x, y), want = d;
                if (x >= dstX && x < dstX + width) {
                    uint32_t s = src.Get(x - dstX + srcX, y);
                    want = ((RopPixel(alu, s, d) & pm24) | (d & ~pm24)) & 0xffffff;
                }
                ASSERT_EQ(dst.Get(x, y), want) << "alu " << alu << " x " << x << " y " << y;
            }
    }
}

TEST(Fb24Kernels, OverlappingTransfersWalkTheWayTheyAreAsked)
{
    // Within one row, to the right with reverse; one row down upside down.
    const FbBits pm = fbReplicatePixel(0x00ff00ff & 0xffffff, 24);
    for (bool down : {false, true}) {
        Packed buf(24, 4);
        for (size_t i = 0; i < buf.words.size(); i++)
            buf.words[i] = 0x01010101u * (FbBits)(i + 1) ^ 0x5a3c96f0u;
        Packed before = buf;
        int dy = down ? 1 : 0, dx = down ? 0 : 3;
        fbBlt(buf.Row(0), buf.stride, 0, buf.Row(dy), buf.stride, dx * 24, 12 * 24, 3, GXcopy, pm,
              24, !down, down);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 12; x++) {
                uint32_t s = before.Get(x, y), d = before.Get(x + dx, y + dy);
                EXPECT_EQ(buf.Get(x + dx, y + dy), (s & 0xff00ff) | (d & 0x00ff00))
                    << down << " " << x << "," << y;
            }
    }
}

// The same bits expanded into 32-bit pixels and into packed ones give the
// same pixel values, for the opaque, transparent and general operations.
TEST(Fb24Kernels, ExpansionMatchesThe32BitKernel)
{
    std::mt19937 rng(5);
    struct Ops {
        const char *name;
        uint32_t fgand, fgxor, bgand, bgxor;
    };
    const uint32_t fg = 0x00c0ffee, bg = 0x00123456;
    const Ops ops[] = {
        {"opaque", 0, fg, 0, bg},
        {"transparent", 0, fg, 0xffffffff, 0},
        {"xor", 0xffffffff, fg, 0xffffffff, bg},
        {"and", fg, 0, bg, 0},
    };
    constexpr int W = 37, H = 2;
    for (const Ops &o : ops)
        for (int iter = 0; iter < 60; iter++) {
            SCOPED_TRACE(o.name);
            const int width = 1 + (int)(rng() % 30), srcX = (int)(rng() % 40),
                      dstX = (int)(rng() % 7);
            std::vector<FbStip> bits(2 * H + 2);
            for (auto &b : bits)
                b = rng();
            Packed p24(W, H);
            std::vector<FbBits> p32((size_t)W * H);
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    uint32_t v = rng() & 0xffffff;
                    p32[(size_t)y * W + x] = v;
                    auto *b = reinterpret_cast<uint8_t *>(p24.words.data()) + (size_t)y * p24.stride * 4 + 3 * (size_t)x;
                    b[0] = (uint8_t)v;
                    b[1] = (uint8_t)(v >> 8);
                    b[2] = (uint8_t)(v >> 16);
                }
            fbBltOne(bits.data(), 2, srcX, p32.data(), W, dstX * 32, 32, width * 32, H, o.fgand,
                     o.fgxor, o.bgand, o.bgxor);
            auto r24 = [](uint32_t v) { return fbReplicatePixel(v & 0xffffff, 24); };
            fbBltOne(bits.data(), 2, srcX, p24.Row(0), p24.stride, dstX * 24, 24, width * 24, H,
                     r24(o.fgand), r24(o.fgxor), r24(o.bgand), r24(o.bgxor));
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    ASSERT_EQ(p24.Get(x, y), p32[(size_t)y * W + x] & 0xffffff)
                        << x << "," << y << " width " << width << " at " << dstX;
        }
}

TEST(Fb24Kernels, PlaneExtractionMatchesThe32BitKernel)
{
    std::mt19937 rng(3);
    constexpr int W = 45;
    for (int iter = 0; iter < 100; iter++) {
        const Pixel plane = (Pixel)1 << (rng() % 24);
        const int srcX = (int)(rng() % 10), width = 1 + (int)(rng() % 34), dstX = (int)(rng() % 32);
        Packed p24(W, 1);
        std::vector<FbBits> p32(W);
        for (int x = 0; x < W; x++) {
            uint32_t v = rng() & 0xffffff;
            p32[(size_t)x] = v;
            auto *b = reinterpret_cast<uint8_t *>(p24.words.data()) + 3 * (size_t)x;
            b[0] = (uint8_t)v;
            b[1] = (uint8_t)(v >> 8);
            b[2] = (uint8_t)(v >> 16);
        }
        FbStip a[3] = {0x5555aaaa, 0x0f0f0f0f, 0}, b[3] = {0x5555aaaa, 0x0f0f0f0f, 0};
        fbBltPlane(p32.data(), W, srcX * 32, 32, a, 2, dstX, width * 32, 1, 0, ~(FbStip)0, 0, 0,
                   plane);
        fbBltPlane(p24.Row(0), p24.stride, srcX * 24, 24, b, 2, dstX, width * 24, 1, 0,
                   ~(FbStip)0, 0, 0, plane);
        ASSERT_EQ(a[0], b[0]) << iter;
        ASSERT_EQ(a[1], b[1]) << iter;
    }
}

// Drawing on a 24-bit pixmap and on a 32-bit one of a depth-24 screen, read
// back through GetImage: the same pixels.
class Fb24DrawingTest : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_EQ(AddFbScreen({.width = 64, .height = 32, .depth = 24}), 0);
        CreateResources();
        screen = screenInfo.screens[0];
    }
    void TearDown() override
    {
        for (PixmapPtr p : pixmaps)
            screen->DestroyPixmap(p);
        ScreenFixture::TearDown();
    }

    PixmapPtr Pixmap(int w, int h, int bpp)
    {
        PixmapPtr p = fbCreatePixmapBpp(screen, w, h, 24, bpp, 0);
        EXPECT_NE(p, nullptr);
        memset(p->devPrivate.ptr, 0x5c, (size_t)p->devKind * h);
        pixmaps.push_back(p);
        return p;
    }

    GCPtr GC(DrawablePtr d, std::vector<std::pair<BITS32, CARD32>> values)
    {
        GCPtr gc = GetScratchGC(24, screen);
        for (auto [mask, v] : values) {
            ChangeGCVal val;
            val.val = v;
            EXPECT_EQ(ChangeGC(nullptr, gc, mask, &val), Success);
        }
        ValidateGC(d, gc);
        return gc;
    }

    std::vector<uint32_t> Image(PixmapPtr p, unsigned long planeMask = ~0ul)
    {
        int w = p->drawable.width, h = p->drawable.height;
        std::vector<uint32_t> out((size_t)w * h);
        screen->GetImage(&p->drawable, 0, 0, w, h, ZPixmap, planeMask,
                         reinterpret_cast<char *>(out.data()));
        return out;
    }

    ScreenPtr screen = nullptr;
    std::vector<PixmapPtr> pixmaps;
};

TEST_F(Fb24DrawingTest, DrawingMatchesThe32BitPixmaps)
{
    std::mt19937 rng(9);
    constexpr int W = 29, H = 7;
    std::vector<uint32_t> image((size_t)W * H);
    for (auto &v : image)
        v = rng() & 0xffffff;
    // A tile and a stipple of odd widths, made as 32-bit and 1-bit pixmaps.
    PixmapPtr tile = Pixmap(3, 2, 32);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            static_cast<uint32_t *>(tile->devPrivate.ptr)[y * tile->devKind / 4 + x] =
                rng() & 0xffffff;
    PixmapPtr stipple = fbCreatePixmapBpp(screen, 5, 3, 1, 1, 0);
    pixmaps.push_back(stipple);
    for (int y = 0; y < 3; y++)
        static_cast<uint32_t *>(stipple->devPrivate.ptr)[y * stipple->devKind / 4] = 0x15 >> y;

    struct Case {
        const char *name;
        std::function<void(PixmapPtr)> draw;
    };
    xRectangle rect = {3, 1, 17, 5};
    const Case cases[] = {
        {"put image",
         [&](PixmapPtr p) {
             GCPtr gc = GC(&p->drawable, {});
             gc->ops->PutImage(&p->drawable, gc, 24, 1, 1, W - 2, H - 2, 0, ZPixmap,
                               reinterpret_cast<char *>(image.data()));
             FreeScratchGC(gc);
         }},
        {"put image xor under a plane mask",
         [&](PixmapPtr p) {
             GCPtr gc = GC(&p->drawable, {{GCFunction, GXxor}, {GCPlaneMask, 0x00ff0f}});
             gc->ops->PutImage(&p->drawable, gc, 24, 0, 0, W, H, 0, ZPixmap,
                               reinterpret_cast<char *>(image.data()));
             FreeScratchGC(gc);
         }},
        {"solid fill",
         [&](PixmapPtr p) {
             GCPtr gc = GC(&p->drawable, {{GCForeground, 0x123456}});
             gc->ops->PolyFillRect(&p->drawable, gc, 1, &rect);
             FreeScratchGC(gc);
         }},
        {"solid fill under a plane mask",
         [&](PixmapPtr p) {
             GCPtr gc = GC(&p->drawable, {{GCForeground, 0xabcdef}, {GCPlaneMask, 0xf0f000}});
             gc->ops->PolyFillRect(&p->drawable, gc, 1, &rect);
             FreeScratchGC(gc);
         }},
        {"tiled fill",
         [&](PixmapPtr p) {
             GCPtr gc = GetScratchGC(24, screen);
             ChangeGCVal v[2];
             v[0].val = FillTiled;
             v[1].ptr = tile;
             EXPECT_EQ(ChangeGC(nullptr, gc, GCFillStyle | GCTile, v), Success);
             ValidateGC(&p->drawable, gc);
             gc->ops->PolyFillRect(&p->drawable, gc, 1, &rect);
             FreeScratchGC(gc);
         }},
        {"opaque stippled fill",
         [&](PixmapPtr p) {
             GCPtr gc = GetScratchGC(24, screen);
             ChangeGCVal v[4];
             v[0].val = 0x334455;
             v[1].val = 0x99aabb;
             v[2].val = FillOpaqueStippled;
             v[3].ptr = stipple;
             EXPECT_EQ(ChangeGC(nullptr, gc, GCForeground | GCBackground | GCFillStyle | GCStipple,
                                v),
                       Success);
             ValidateGC(&p->drawable, gc);
             gc->ops->PolyFillRect(&p->drawable, gc, 1, &rect);
             FreeScratchGC(gc);
         }},
        {"spans",
         [&](PixmapPtr p) {
             GCPtr gc = GC(&p->drawable, {{GCFunction, GXor}});
             DDXPointRec pts[2] = {{2, 1}, {5, 4}};
             int widths[2] = {20, 9};
             gc->ops->SetSpans(&p->drawable, gc, reinterpret_cast<char *>(image.data()), pts,
                               widths, 2, TRUE);
             FreeScratchGC(gc);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PixmapPtr p32 = Pixmap(W, H, 32), p24 = Pixmap(W, H, 24);
        c.draw(p32);
        c.draw(p24);
        std::vector<uint32_t> want = Image(p32), got = Image(p24);
        for (auto &v : want)
            v &= 0xffffff;
        ASSERT_EQ(got, want);
        // Planes not asked for read as zero.
        std::vector<uint32_t> green = Image(p24, 0x00ff00);
        for (size_t i = 0; i < want.size(); i++)
            ASSERT_EQ(green[i], want[i] & 0x00ff00) << i;
        // Spans read back converted too.
        std::vector<uint32_t> span(W);
        DDXPointRec pt = {0, 3};
        int width = W;
        screen->GetSpans(&p24->drawable, W, &pt, &width, 1, reinterpret_cast<char *>(span.data()));
        ASSERT_EQ(0, memcmp(span.data(), &want[3 * W], sizeof(uint32_t) * W));
    }
}

TEST_F(Fb24DrawingTest, CopiesBetweenPixelSizesAndCopyPlane)
{
    std::mt19937 rng(2);
    constexpr int W = 21, H = 5;
    PixmapPtr a32 = Pixmap(W, H, 32);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            static_cast<uint32_t *>(a32->devPrivate.ptr)[y * a32->devKind / 4 + x] =
                rng() & 0xffffff;
    PixmapPtr b24 = Pixmap(W, H, 24), c32 = Pixmap(W, H, 32);
    GCPtr gc = GC(&b24->drawable, {});
    gc->ops->CopyArea(&a32->drawable, &b24->drawable, gc, 0, 0, W, H, 0, 0);
    FreeScratchGC(gc);
    EXPECT_EQ(Image(b24), Image(a32));
    gc = GC(&c32->drawable, {{GCFunction, GXxor}});
    gc->ops->CopyArea(&b24->drawable, &c32->drawable, gc, 2, 1, 10, 3, 4, 2);
    FreeScratchGC(gc);
    std::vector<uint32_t> c = Image(c32);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint32_t want = 0x5c5c5c5cu & 0xffffff;
            if (x >= 4 && x < 14 && y >= 2 && y < 5)
                want ^= static_cast<uint32_t *>(a32->devPrivate.ptr)[(y - 1) * a32->devKind / 4 +
                                                                     x - 2];
            EXPECT_EQ(c[(size_t)y * W + x] & 0xffffff, want) << x << "," << y;
        }

    // One plane of the packed pixmap and of the 32-bit one: the same bitmap.
    for (unsigned long plane : {1ul, 1ul << 9, 1ul << 23}) {
        PixmapPtr m1 = fbCreatePixmapBpp(screen, W, H, 1, 1, 0),
                  m2 = fbCreatePixmapBpp(screen, W, H, 1, 1, 0);
        pixmaps.push_back(m1);
        pixmaps.push_back(m2);
        for (PixmapPtr m : {m1, m2}) {
            GCPtr g = GetScratchGC(1, screen);
            ValidateGC(&m->drawable, g);
            g->ops->CopyPlane(m == m1 ? &a32->drawable : &b24->drawable, &m->drawable, g, 0, 0, W,
                              H, 0, 0, plane);
            FreeScratchGC(g);
        }
        EXPECT_EQ(0, memcmp(m1->devPrivate.ptr, m2->devPrivate.ptr, (size_t)m1->devKind * H))
            << plane;
    }
}

// A framebuffer of packed pixels: the screen pixmap and the root window are
// 24 bits per pixel, while images of the root read and write 32-bit pixels.
class Fb24ScreenTest : public ScreenFixture {};

TEST_F(Fb24ScreenTest, PackedFramebufferUnder32BitImages)
{
    ASSERT_EQ(AddFbScreen({.width = 40, .height = 8, .depth = 24, .bpp = 24}), 0);
    CreateResources();
    ScreenPtr screen = screenInfo.screens[0];
    PixmapPtr fb = screen->GetScreenPixmap(screen);
    EXPECT_EQ(fb->drawable.bitsPerPixel, 24);
    EXPECT_EQ(fb->devKind, 120);
    EXPECT_EQ(screen->root->drawable.bitsPerPixel, 24);

    uint32_t pixels[6] = {0x010203, 0x040506, 0x070809, 0x0a0b0c, 0x0d0e0f, 0x101112};
    GCPtr gc = GetScratchGC(24, screen);
    ValidateGC(&screen->root->drawable, gc);
    gc->ops->PutImage(&screen->root->drawable, gc, 24, 5, 2, 3, 2, 0, ZPixmap,
                      reinterpret_cast<char *>(pixels));
    xRectangle r = {30, 6, 2, 1};
    ChangeGCVal v;
    v.val = 0xa1b2c3;
    ChangeGC(nullptr, gc, GCForeground, &v);
    ValidateGC(&screen->root->drawable, gc);
    gc->ops->PolyFillRect(&screen->root->drawable, gc, 1, &r);
    FreeScratchGC(gc);

    auto *bytes = static_cast<uint8_t *>(Framebuffer(0));
    EXPECT_EQ(bytes[2 * 120 + 5 * 3], 0x03);
    EXPECT_EQ(bytes[2 * 120 + 5 * 3 + 2], 0x01);
    EXPECT_EQ(bytes[3 * 120 + 7 * 3 + 1], 0x11);
    EXPECT_EQ(bytes[6 * 120 + 31 * 3], 0xc3);
    EXPECT_NE(bytes[6 * 120 + 32 * 3], 0xc3);
    uint32_t back[6] = {};
    screen->GetImage(&screen->root->drawable, 5, 2, 3, 2, ZPixmap, ~0ul,
                     reinterpret_cast<char *>(back));
    EXPECT_EQ(0, memcmp(back, pixels, sizeof back));
}

}  // namespace
