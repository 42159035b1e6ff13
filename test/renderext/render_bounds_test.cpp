// Hostile RENDER geometry over raw sockets in both byte orders: trapezoid,
// triangle and trap edges that overflow pixman's edge arithmetic draw their
// line and leave the server running, AddTraps on a picture without alpha
// draws nothing, and convolution kernels outside 1 x 1 .. 256 entries are
// refused with the size in the error; glyphs through a mask of an indexed
// format are drawn through an opaque mask over their extents.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "render_wire.h"

namespace tarn::test {
namespace {

class RenderBoundsWireTest : public RenderWireFixture {};
INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderBoundsWireTest, ::testing::Values('l', 'B'));

constexpr uint32_t Px(int v) { return (uint32_t)(v * 65536); }
constexpr uint32_t kMin = (uint32_t)INT_MIN, kMax = (uint32_t)INT_MAX;
constexpr uint32_t kRed = 0xffff0000;

TEST_P(RenderBoundsWireTest, OverflowingEdgesDrawTheirLine)
{
    const FormatIds f = FindFormats();
    ASSERT_NE(f.a8, 0u);
    const uint32_t src = w_.newId();
    SolidFill(src, {0xffff, 0, 0, 0xffff});

    // A trapezoid whose left edge runs from (0, INT_MIN) to (INT_MIN,
    // INT_MAX), through an a8 mask: the edge lies far left of the picture.
    // The source position counts from the first point, so (0, -32768) puts
    // the source's origin at the picture's (pixman draws nothing from a
    // source position past 16 bits).
    uint32_t trapPixmap;
    const uint32_t trapDst = PixmapPicture(32, f.argb32, 16, 16, &trapPixmap);
    w_.request(op_, 10)
        .u8(PictOpOver)
        .pad(3)
        .u32(src)
        .u32(trapDst)
        .u32(f.a8)
        .u16(0)
        .u16(0x8000)
        .u32(0)
        .u32(Px(8))
        .u32(0)
        .u32(kMin)
        .u32(kMin)
        .u32(kMax)
        .u32(Px(10))
        .u32(0)
        .u32(Px(10))
        .u32(Px(8))
        .send();
    EXPECT_EQ(Pixel(trapPixmap, 0, 0), kRed);
    EXPECT_EQ(Pixel(trapPixmap, 9, 7), kRed);
    EXPECT_EQ(Pixel(trapPixmap, 10, 0), 0u);
    EXPECT_EQ(Pixel(trapPixmap, 0, 8), 0u);

    // A triangle with its vertices at the limits covers the whole picture.
    uint32_t triPixmap;
    const uint32_t triDst = PixmapPicture(32, f.argb32, 16, 16, &triPixmap);
    w_.request(op_, 11)
        .u8(PictOpOver)
        .pad(3)
        .u32(src)
        .u32(triDst)
        .u32(f.a8)
        .u16(0x8000)
        .u16(0x8000)
        .u32(kMin)
        .u32(kMin)
        .u32(kMax)
        .u32(kMin)
        .u32(0)
        .u32(kMax)
        .send();
    for (uint32_t p : Pixels(triPixmap, 0, 0, 16, 16))
        ASSERT_EQ(p, kRed);

    // AddTraps with the same edge into an a8 picture, then into a picture
    // without alpha (nothing drawn there).
    const uint32_t alpha = PixmapPicture(8, f.a8, 16, 16);
    w_.request(op_, 32)
        .u32(alpha)
        .u16(0)
        .u16(0)
        .u32(0)
        .u32(Px(10))
        .u32(kMin)
        .u32(kMin)
        .u32(Px(10))
        .u32(kMax)
        .send();
    uint32_t argbPixmap;
    const uint32_t argb = PixmapPicture(32, f.argb32, 16, 16, &argbPixmap);
    w_.request(op_, 32)
        .u32(argb)
        .u16(0)
        .u16(0)
        .u32(0)
        .u32(Px(10))
        .u32(0)
        .u32(0)
        .u32(Px(10))
        .u32(Px(10))
        .send();
    EXPECT_EQ(Pixel(argbPixmap, 2, 2), 0u);
    // The a8 picture as a mask shows what AddTraps covered.
    uint32_t outPixmap;
    const uint32_t out = PixmapPicture(32, f.argb32, 16, 16, &outPixmap);
    Composite(PictOpOver, src, alpha, out, 0, 0, 0, 0, 0, 0, 16, 16);
    EXPECT_EQ(Pixel(outPixmap, 0, 15), kRed);
    EXPECT_EQ(Pixel(outPixmap, 9, 0), kRed);
    EXPECT_EQ(Pixel(outPixmap, 10, 0), 0u);
    EXPECT_TRUE(Alive());
}

TEST_P(RenderBoundsWireTest, ConvolutionKernelSizesAreBounded)
{
    const FormatIds f = FindFormats();
    const uint32_t pict = PixmapPicture(32, f.argb32, 4, 4);
    auto setKernel = [&](int w, int h, size_t values) {
        const std::string name = "convolution";
        auto r = w_.request(op_, 30).u32(pict).u16((uint16_t)name.size()).u16(0).text(name);
        r.pad(4 - name.size() % 4);
        r.u32(Px(w)).u32(Px(h));
        for (size_t i = 0; i < values; i++)
            r.u32(Px(1) / (uint32_t)values);
        uint32_t value = 0;
        const int error = w_.errorOf(r.send(), &value);
        return std::pair<int, uint32_t>{error, value};
    };
    struct Case {
        int w, h;
        size_t values;
        int error;
        uint32_t value;
    } cases[] = {
        {3, 3, 9, 0, 0},
        {16, 16, 256, 0, 0},
        {0, 3, 9, BadValue, Px(0)},
        {-1, -1, 1, BadValue, Px(-1)},
        {4, 0, 1, BadValue, Px(0)},
        {16, 17, 272, BadValue, Px(17)},
        {257, 1, 257, BadValue, Px(257)},
        // A short parameter list is still BadMatch.
        {3, 3, 8, BadMatch, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto [error, value] = setKernel(c.w, c.h, c.values);
        EXPECT_EQ(error, c.error);
        if (c.error == BadValue) {
            EXPECT_EQ(value, c.value);
        }
    }
    EXPECT_TRUE(Alive());
}

// One CompositeGlyphs8 with a 2 x 2 glyph at (5, 5) and glyphs 1.3e9
// pixels away on both sides, through each mask format: the mask covers no
// more than the picture, so the near glyph is drawn (a mask without alpha
// covers the whole picture, which the run's extents span).
// A cursor is at most as large as the largest screen (or 256) either way:
// on the default 1280 x 1024 screen, core and RENDER cursors of 1280 x 1024
// are made, one column or row more is BadAlloc.
TEST_P(RenderBoundsWireTest, CursorsAreAtMostAScreenLarge)
{
    const FormatIds f = FindFormats();
    struct Case {
        uint16_t width, height;
        int error;
    } cases[] = {{1280, 1024, 0}, {1281, 1, BadAlloc}, {1, 1025, BadAlloc}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const uint32_t bitmap = CreatePixmap(1, c.width, c.height);
        const uint32_t core = w_.newId();
        auto r = w_.request(93).u32(core).u32(bitmap).u32(0);
        r.u16(0xffff).u16(0).u16(0).u16(0).u16(0).u16(0xffff).u16(0).u16(0);
        EXPECT_EQ(w_.errorOf(r.send()), c.error);
        uint32_t pixmap;
        const uint32_t pict = PixmapPicture(32, f.argb32, c.width, c.height, &pixmap);
        const uint32_t argb = w_.newId();
        EXPECT_EQ(w_.errorOf(w_.request(op_, 27).u32(argb).u32(pict).u16(0).u16(0).send()),
                  c.error);
    }
    EXPECT_TRUE(Alive());
}

// A small repeating source under a convolution is read far from its origin
// through a copy of whole periods (a composite of 4096 pixels or more makes
// one): the pixels are those pixman draws from the source itself near its
// origin, for both repeats, with and without a scale, a non-symmetric kernel,
// odd sides and a narrow a1 source. Drawn into, such a picture changes
// itself.
TEST_P(RenderBoundsWireTest, RepeatingConvolutionSourcesReadTheSameFarAway)
{
    const FormatIds f = FindFormats();
    ASSERT_NE(f.a1, 0u);
    struct Tile {
        const char *what;
        uint8_t depth;
        uint32_t format;
        uint16_t w, h;
    } tiles[] = {{"argb32 3 x 2", 32, f.argb32, 3, 2}, {"a1 1 x 5", 1, f.a1, 1, 5}};
    for (const Tile &t : tiles)
        for (bool scaled : {false, true})
            for (uint32_t repeat : {1u /* Normal */, 3u /* Reflect */}) {
                SCOPED_TRACE(std::string(t.what) + (scaled ? " scaled" : "") + " repeat " +
                             std::to_string(repeat));
                uint32_t tilePixmap;
                const uint32_t tile = PixmapPicture(t.depth, t.format, t.w, t.h, &tilePixmap);
                for (int i = 0; i < t.w * t.h; i++)
                    if (t.depth == 32 || i % 2 == 0)
                        FillRect(PictOpSrc, tile,
                                 {uint16_t(i * 0x2000), uint16_t(0xffff - i * 0x2800),
                                  uint16_t(i & 1 ? 0xffff : 0), 0xffff},
                                 (int16_t)(i % t.w), (int16_t)(i / t.w), 1, 1);
                w_.request(op_, 5).u32(tile).u32(CPRepeat).u32(repeat).send();
                if (scaled)  // 1.5 either way: whole periods stay whole periods
                    w_.request(op_, 28)
                        .u32(tile)
                        .u32(0x18000).u32(0).u32(0)
                        .u32(0).u32(0x18000).u32(0)
                        .u32(0).u32(0).u32(0x10000)
                        .send();
                const std::string name = "convolution";
                auto r = w_.request(op_, 30).u32(tile).u16((uint16_t)name.size()).u16(0).text(name);
                r.pad(4 - name.size() % 4).u32(Px(3)).u32(Px(3));
                const uint32_t weights[9] = {0, 0, 0, 0, 0x8000, 0x4000, 0, 0x4000, 0};
                for (uint32_t k : weights)
                    r.u32(k);
                ASSERT_EQ(w_.errorOf(r.send()), 0);
                // 60 x 60 at the origin reads the source itself; 80 x 64
                // from 30000 source pixels away (whole periods of every
                // case) reads the copy.
                const int16_t far = scaled ? -20000 : -30000;
                uint32_t nearPixmap, farPixmap;
                const uint32_t nearDst = PixmapPicture(32, f.argb32, 60, 60, &nearPixmap);
                const uint32_t farDst = PixmapPicture(32, f.argb32, 80, 64, &farPixmap);
                ASSERT_EQ(w_.errorOf(Composite(PictOpSrc, tile, 0, nearDst, 0, 0, 0, 0, 0, 0, 60, 60)),
                          0);
                ASSERT_EQ(w_.errorOf(Composite(PictOpSrc, tile, 0, farDst, far, far, 0, 0, 0, 0, 80,
                                               64)),
                          0);
                const std::vector<uint32_t> near = Pixels(nearPixmap, 0, 0, 60, 60);
                EXPECT_EQ(Pixels(farPixmap, 0, 0, 60, 60), near);
                EXPECT_GE(std::set<uint32_t>(near.begin(), near.end()).size(), 3u);
            }
    // Drawn into, the picture itself is changed, not a copy of it.
    uint32_t tilePixmap;
    const uint32_t tile = PixmapPicture(32, f.argb32, 3, 2, &tilePixmap);
    w_.request(op_, 5).u32(tile).u32(CPRepeat).u32(1).send();
    const std::string name = "convolution";
    auto r = w_.request(op_, 30).u32(tile).u16((uint16_t)name.size()).u16(0).text(name);
    r.pad(4 - name.size() % 4).u32(Px(1)).u32(Px(1)).u32(Px(1));
    ASSERT_EQ(w_.errorOf(r.send()), 0);
    ASSERT_EQ(w_.errorOf(FillRect(PictOpAdd, tile, {0, 0, 0x0101, 0}, 0, 0, 3, 2)), 0);
    EXPECT_EQ(Pixel(tilePixmap, 0, 0), 0x00000001u);
    EXPECT_TRUE(Alive());
}

// A picture composited onto itself over an overlapping area reads its old
// pixels, as a copy would, in every direction.
TEST_P(RenderBoundsWireTest, CompositeOntoItselfReadsTheOldPixels)
{
    const FormatIds f = FindFormats();
    struct Move {
        int16_t sx, sy, dx, dy;
    } moves[] = {{0, 0, 3, 1}, {3, 1, 0, 0}, {0, 1, 2, 0}, {5, 0, 0, 2}};
    for (const Move &m : moves) {
        SCOPED_TRACE(std::to_string(m.sx) + "," + std::to_string(m.sy) + " to " +
                     std::to_string(m.dx) + "," + std::to_string(m.dy));
        uint32_t pixmap;
        const uint32_t pict = PixmapPicture(32, f.argb32, 48, 4, &pixmap);
        for (int16_t x = 0; x < 48; x++)
            for (int16_t y = 0; y < 4; y++)
                FillRect(PictOpSrc, pict,
                         {uint16_t(x * 0x500), uint16_t(y * 0x4000), 0x1234, 0xffff}, x, y, 1, 1);
        const std::vector<uint32_t> before = Pixels(pixmap, 0, 0, 48, 4);
        ASSERT_EQ(
            w_.errorOf(Composite(PictOpSrc, pict, 0, pict, m.sx, m.sy, 0, 0, m.dx, m.dy, 40, 2)),
            0);
        std::vector<uint32_t> expected = before;
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 40; x++)
                expected[(size_t)(m.dy + y) * 48 + m.dx + x] =
                    before[(size_t)(m.sy + y) * 48 + m.sx + x];
        EXPECT_EQ(Pixels(pixmap, 0, 0, 48, 4), expected);
    }
    EXPECT_TRUE(Alive());
}

// A source whose projective row reaches past what pixman can divide by is
// not drawn (pixman aborted on it); an ordinary projective scale draws.
TEST_P(RenderBoundsWireTest, ProjectiveRowsPastPixmansRangeDrawNothing)
{
    const FormatIds f = FindFormats();
    auto source = [&](uint32_t m20, uint32_t m21, uint32_t m22) {
        const uint32_t src = PixmapPicture(32, f.argb32, 4, 4);
        FillRect(PictOpSrc, src, {0xffff, 0, 0, 0xffff}, 0, 0, 4, 4);
        w_.request(op_, 5).u32(src).u32(CPRepeat).u32(RepeatNormal).send();
        auto r = w_.request(op_, 28).u32(src);
        for (uint32_t v : {Px(1), 0u, 0u, 0u, Px(1), 0u, m20, m21, m22})
            r.u32(v);
        EXPECT_EQ(w_.errorOf(r.send()), 0);
        return src;
    };
    uint32_t pixmap;
    const uint32_t dst = PixmapPicture(32, f.argb32, 32767, 2, &pixmap);
    // Sampled 65,535 pixels and more out, w passes 2^32.
    const uint32_t far = source(0x7fffffff, 0x7fffffff, 0x7fffffff);
    EXPECT_EQ(w_.errorOf(Composite(PictOpSrc, far, 0, dst, 32767, 32767, 0, 0, -32768, -32768,
                                   65535, 65535)),
              0);
    EXPECT_TRUE(Alive());
    EXPECT_EQ(Pixel(pixmap, 100, 1), 0u);
    // Every point at half the scale: still the opaque red of the tile.
    const uint32_t half = source(0, 0, Px(2));
    EXPECT_EQ(w_.errorOf(Composite(PictOpSrc, half, 0, dst, 0, 0, 0, 0, 0, 0, 200, 2)), 0);
    EXPECT_EQ(Pixel(pixmap, 100, 1), 0xffff0000u);
}

TEST_P(RenderBoundsWireTest, GlyphsAtTheCoordinateLimitsThroughEveryMaskFormat)
{
    const FormatIds f = FindFormats();
    const uint32_t set = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op_, 17).u32(set).u32(f.a8).send()), 0);
    // 1: the 2 x 2 glyph; 2 and 3: spaces advancing by +32767 and -32767.
    {
        auto r = w_.request(op_, 20).u32(set).u32(3).u32(1).u32(2).u32(3);
        r.u16(2).u16(2).u16(0).u16(0).u16(0).u16(0);
        r.u16(0).u16(0).u16(0).u16(0).u16(32767).u16(32767);
        r.u16(0).u16(0).u16(0).u16(0).u16((uint16_t)-32767).u16((uint16_t)-32767);
        r.u32(0xffffffff).u32(0xffffffff);
        ASSERT_EQ(w_.errorOf(r.send()), 0);
    }
    const uint32_t src = w_.newId();
    SolidFill(src, {0, 0xffff, 0, 0xffff});
    for (uint32_t mask : {0u, f.a8, f.rgb24, f.argb32}) {
        SCOPED_TRACE("mask format " + std::to_string(mask));
        uint32_t pixmap;
        const uint32_t dst = PixmapPicture(32, f.argb32, 32, 16, &pixmap);
        auto r = w_.request(op_, 23);
        r.u8(PictOpOver).pad(3).u32(src).u32(dst).u32(mask).u32(set).u16(0).u16(0);
        auto element = [&](uint8_t id, int count, int16_t dx, int16_t dy) {
            r.u8((uint8_t)count).pad(3).u16((uint16_t)dx).u16((uint16_t)dy);
            for (int i = 0; i < count; i++)
                r.u8(id);
            r.pad((4 - count % 4) % 4);
        };
        element(1, 1, 5, 5);
        for (int i = 0; i < 160; i++)
            element(2, 250, 0, 0);
        element(1, 1, 0, 0);
        for (int i = 0; i < 320; i++)
            element(3, 250, 0, 0);
        element(1, 1, 0, 0);
        ASSERT_EQ(w_.errorOf(r.send()), 0);
        const std::vector<uint32_t> px = Pixels(pixmap, 0, 0, 32, 16);
        ASSERT_EQ(px.size(), 32u * 16u);
        if (mask == f.rgb24) {
            for (uint32_t p : px)
                ASSERT_EQ(p, 0xff00ff00u);
        } else if (mask != f.argb32) {
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 32; x++)
                    ASSERT_EQ(px[(size_t)y * 32 + x],
                              x >= 5 && x < 7 && y >= 5 && y < 7 ? 0xff00ff00u : 0u)
                        << x << "," << y;
        }
    }
    EXPECT_TRUE(Alive());
}

// The first indexed format of depth 8 and the first direct format of
// depth 4 that QueryPictFormats lists.
struct OddFormats {
    uint32_t indexed8 = 0, depth4 = 0;
};
OddFormats FindOddFormats(XWire &w, uint8_t op)
{
    OddFormats f;
    auto p = w.answer(w.request(op, 1).send());
    if (!p || !p->isReply())
        return f;
    for (uint32_t i = 0; i < p->u32(8); i++) {
        const size_t o = 32 + 28 * i;
        const uint8_t type = p->u8(o + 4), depth = p->u8(o + 5);
        if (!f.indexed8 && type == PictTypeIndexed && depth == 8)
            f.indexed8 = p->u32(o);
        if (!f.depth4 && type == PictTypeDirect && depth == 4)
            f.depth4 = p->u32(o);
    }
    return f;
}

// An a8 glyph of one value: its id, size, origin and advance.
struct A8Glyph {
    uint32_t id;
    uint16_t width, height;
    int16_t x, y, xOff, yOff;
};
uint16_t AddA8Glyphs(XWire &w, uint8_t op, uint32_t set, const std::vector<A8Glyph> &glyphs)
{
    auto r = w.request(op, 20).u32(set).u32((uint32_t)glyphs.size());
    for (const A8Glyph &g : glyphs)
        r.u32(g.id);
    for (const A8Glyph &g : glyphs)
        r.u16(g.width)
            .u16(g.height)
            .u16((uint16_t)g.x)
            .u16((uint16_t)g.y)
            .u16((uint16_t)g.xOff)
            .u16((uint16_t)g.yOff);
    for (const A8Glyph &g : glyphs)
        for (int b = 0; b < ((g.width + 3) & ~3) * g.height; b++)
            r.u8(0xff);
    return r.send();
}

// One element of a CompositeGlyphs32 list: a pen move and glyph ids.
struct Run {
    int16_t dx, dy;
    std::vector<uint32_t> ids;
};
uint16_t CompositeGlyphs32(XWire &w, uint8_t op, uint8_t pictOp, uint32_t src, uint32_t dst,
                           uint32_t mask, uint32_t set, int16_t xSrc, int16_t ySrc,
                           const std::vector<Run> &runs)
{
    auto r = w.request(op, 25);
    r.u8(pictOp)
        .pad(3)
        .u32(src)
        .u32(dst)
        .u32(mask)
        .u32(set)
        .u16((uint16_t)xSrc)
        .u16((uint16_t)ySrc);
    for (const Run &run : runs) {
        r.u8((uint8_t)run.ids.size()).pad(3).u16((uint16_t)run.dx).u16((uint16_t)run.dy);
        for (uint32_t id : run.ids)
            r.u32(id);
    }
    return r.send();
}

// A mask of an indexed format holds colours, each opaque: the glyphs'
// extents, cut to the destination, are covered whole, as with a mask
// without alpha. Two 2 x 2 glyphs at (5, 5) and (20, 10) through each
// indexed mask cover (5, 5)-(22, 12); the same run through a8 covers only
// the glyphs.
TEST_P(RenderBoundsWireTest, GlyphsThroughAnIndexedMaskFormat)
{
    const FormatIds f = FindFormats();
    const OddFormats odd = FindOddFormats(w_, op_);
    ASSERT_NE(odd.indexed8, 0u);
    const uint32_t set = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op_, 17).u32(set).u32(f.a8).send()), 0);
    ASSERT_EQ(w_.errorOf(AddA8Glyphs(w_, op_, set, {{7, 2, 2, 0, 0, 15, 5}})), 0);
    const uint32_t src = w_.newId();
    SolidFill(src, {0, 0xffff, 0, 0xffff});
    for (uint32_t mask : {odd.indexed8, f.a8}) {
        SCOPED_TRACE("mask format " + std::to_string(mask));
        uint32_t pixmap;
        const uint32_t dst = PixmapPicture(32, f.argb32, 32, 16, &pixmap);
        ASSERT_EQ(w_.errorOf(CompositeGlyphs32(w_, op_, PictOpOver, src, dst, mask, set, 0, 0,
                                               {{5, 5, {7, 7}}})),
                  0);
        const std::vector<uint32_t> px = Pixels(pixmap, 0, 0, 32, 16);
        ASSERT_EQ(px.size(), 32u * 16u);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 32; x++) {
                const bool first = x >= 5 && x < 7 && y >= 5 && y < 7;
                const bool second = x >= 20 && x < 22 && y >= 10 && y < 12;
                const bool box = x >= 5 && x < 22 && y >= 5 && y < 12;
                const bool covered = mask == f.a8 ? first || second : box;
                ASSERT_EQ(px[(size_t)y * 32 + x], covered ? 0xff00ff00u : 0u) << x << "," << y;
            }
    }
    EXPECT_TRUE(Alive());
}

// The fuzzer's reduced finding: a depth-4 source padded out, glyphs with
// origins near (30000, 10000) and (-32768, -1) advancing by about -10000
// and +30000 through an indexed mask. The glyphs' extents span the
// 100 x 64 destination, so the opaque mask covers it whole with the
// source's opaque black.
TEST_P(RenderBoundsWireTest, FarGlyphsThroughAnIndexedMaskFromADepth4Source)
{
    const FormatIds f = FindFormats();
    const OddFormats odd = FindOddFormats(w_, op_);
    ASSERT_NE(odd.indexed8, 0u);
    ASSERT_NE(odd.depth4, 0u);
    const uint32_t srcPixmap = CreatePixmap(4, 256, 100);
    uint32_t dstPixmap;
    const uint32_t dst = PixmapPicture(32, f.argb32, 100, 64, &dstPixmap);
    const uint32_t src = w_.newId();
    ASSERT_EQ(w_.errorOf(CreatePicture(src, srcPixmap, odd.depth4, CPRepeat, {RepeatPad})), 0);
    ASSERT_EQ(w_.errorOf(FillRect(PictOpSrc, src, {0, 0, 0, 0xffff}, 0, 0, 256, 100)), 0);
    const uint32_t set = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op_, 17).u32(set).u32(f.a8).send()), 0);
    constexpr uint32_t kA = 0x4e, kB = 0x8c0ced75;
    ASSERT_EQ(w_.errorOf(AddA8Glyphs(
                  w_, op_, set,
                  {{kA, 5, 3, 30000, 10000, -10000, 30000}, {kB, 15, 17, -32768, -1, 15, 0}})),
              0);
    ASSERT_EQ(
        w_.errorOf(CompositeGlyphs32(
            w_, op_, PictOpOver, src, dst, odd.indexed8, set, 208, 226,
            {{16000, -1, {kB, kB, kA, kA, kA, kB, kA}}, {299, 232, {kA, kB, kA, kA, kB, kA, kA}}})),
        0);
    const std::vector<uint32_t> px = Pixels(dstPixmap, 0, 0, 100, 64);
    ASSERT_EQ(px.size(), 100u * 64u);
    for (size_t i = 0; i < px.size(); i++)
        ASSERT_EQ(px[i], 0xff000000u) << i % 100 << "," << i / 100;
    EXPECT_TRUE(Alive());
}

// The pixel a source 3 x 3 pixels large reads at (x, y) with a repeat
// type: every pixel differs, and none reads the same byte-swapped.
uint32_t SourcePixel(int c, int r)
{
    return 0xff000000u | (0x10u + 0x20u * c) << 16 | (0x30u + 0x20u * r) << 8 | 0x5a;
}
uint32_t Sampled(int repeat, int64_t x, int64_t y)
{
    auto at = [&](int64_t v, int &out) {
        constexpr int64_t n = 3;
        switch (repeat) {
        case RepeatNormal:
            out = (int)(((v % n) + n) % n);
            return true;
        case RepeatReflect: {
            const int64_t m = ((v % (2 * n)) + 2 * n) % (2 * n);
            out = (int)(m < n ? m : 2 * n - 1 - m);
            return true;
        }
        case RepeatPad:
            out = (int)std::clamp<int64_t>(v, 0, n - 1);
            return true;
        default:
            out = (int)v;
            return v >= 0 && v < n;
        }
    };
    int c, r;
    if (!at(x, c) || !at(y, r))
        return 0;
    return SourcePixel(c, r);
}

// The source of a glyph run sits at (xSrc, ySrc) for the run's first pen
// position. With that position near one end of the 16-bit range and xSrc
// near the other, the glyphs inside the destination read the source
// 65,535 pixels away: a position computed in 16 bits wraps and reads
// another pixel (a repeating or padded source), or, past pixman's limits,
// draws nothing. A 4 x 3 glyph at (1, 1) is drawn with Src from a 3 x 3
// source of each repeat type, without a mask, through a8 and through an
// indexed mask, and every pixel is the one the source holds at its exact
// position.
TEST_P(RenderBoundsWireTest, GlyphSourcePositionsPastSixteenBits)
{
    const FormatIds f = FindFormats();
    const OddFormats odd = FindOddFormats(w_, op_);
    ASSERT_NE(odd.indexed8, 0u);
    const uint32_t set = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op_, 17).u32(set).u32(f.a8).send()), 0);
    constexpr uint32_t kInk = 1, kSpace = 2;
    ASSERT_EQ(w_.errorOf(AddA8Glyphs(w_, op_, set,
                                     {{kInk, 4, 3, 0, 0, 0, 0}, {kSpace, 0, 0, 0, 0, 0, 0}})),
              0);
    const uint32_t srcPixmap = CreatePixmap(32, 3, 3);
    struct Geometry {
        int16_t xSrc, ySrc, xDst, yDst;
    };
    const Geometry geometries[] = {
        {32767, -32768, -32768, 32767},
        {-32768, 32767, 32767, -32768},
        {32767, 32767, -32768, -32768},
    };
    constexpr int kW = 16, kH = 12, kX = 1, kY = 1;
    constexpr uint32_t kBackground = 0x80402010;
    for (int repeat : {RepeatNormal, RepeatPad, RepeatReflect, RepeatNone}) {
        const uint32_t src = w_.newId();
        ASSERT_EQ(w_.errorOf(CreatePicture(src, srcPixmap, f.argb32, CPRepeat, {(uint32_t)repeat})),
                  0);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) {
                const uint32_t v = SourcePixel(c, r);
                auto ch = [&](int shift) { return (uint16_t)(((v >> shift) & 0xff) * 257); };
                FillRect(PictOpSrc, src, {ch(16), ch(8), ch(0), ch(24)}, (int16_t)c, (int16_t)r, 1,
                         1);
            }
        for (const Geometry &g : geometries)
            for (uint32_t mask : {0u, f.a8, odd.indexed8}) {
                SCOPED_TRACE("repeat " + std::to_string(repeat) + " source (" +
                             std::to_string(g.xSrc) + "," + std::to_string(g.ySrc) +
                             ") first pen (" + std::to_string(g.xDst) + "," +
                             std::to_string(g.yDst) + ") mask format " + std::to_string(mask));
                uint32_t dstPixmap;
                const uint32_t dst = PixmapPicture(32, f.argb32, kW, kH, &dstPixmap);
                FillRect(PictOpSrc, dst, {0x4040, 0x2020, 0x1010, 0x8080}, 0, 0, kW, kH);
                // From the first pen position to (kX, kY) in steps that fit
                // 16 bits, each element carrying a space.
                std::vector<tarn::test::Run> runs = {{g.xDst, g.yDst, {kSpace}}};
                int64_t px = g.xDst, py = g.yDst;
                while (px != kX || py != kY) {
                    const int64_t dx = std::clamp<int64_t>(kX - px, -32768, 32767);
                    const int64_t dy = std::clamp<int64_t>(kY - py, -32768, 32767);
                    runs.push_back({(int16_t)dx, (int16_t)dy, {kSpace}});
                    px += dx;
                    py += dy;
                }
                runs.push_back({0, 0, {kInk}});
                ASSERT_EQ(w_.errorOf(CompositeGlyphs32(w_, op_, PictOpSrc, src, dst, mask, set,
                                                       g.xSrc, g.ySrc, runs)),
                          0);
                const std::vector<uint32_t> px2 = Pixels(dstPixmap, 0, 0, kW, kH);
                ASSERT_EQ(px2.size(), (size_t)kW * kH);
                int wrong = 0;
                std::string first;
                for (int y = 0; y < kH; y++)
                    for (int x = 0; x < kW; x++) {
                        const bool glyph = x >= kX && x < kX + 4 && y >= kY && y < kY + 3;
                        const uint32_t want = glyph ? Sampled(repeat, (int64_t)g.xSrc + x - g.xDst,
                                                              (int64_t)g.ySrc + y - g.yDst)
                                                    : kBackground;
                        const uint32_t got = px2[(size_t)y * kW + x];
                        if (got != want && !wrong++) {
                            char buf[96];
                            snprintf(buf, sizeof buf, "(%d,%d) 0x%08x, want 0x%08x", x, y, got,
                                     want);
                            first = buf;
                        }
                    }
                EXPECT_EQ(wrong, 0) << "first " << first;
            }
    }
    EXPECT_TRUE(Alive());
}

}  // namespace
}  // namespace tarn::test
