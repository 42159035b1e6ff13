// Fills of many overlapping rectangles, in both byte orders: their cost
// follows the destination. Overlaps that blend (RENDER Add, core xor) are
// bounded by 4 times the destination's clip extents plus 16 M pixels: the
// request at the bound draws, one pixel more is BadAlloc with nothing drawn.
// Overlaps that give the same pixels as one fill are drawn as their union,
// pixel for pixel what the same rectangles drawn one by one give.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "render_wire.h"

namespace tarn::test {
namespace {

struct Rect {
    int16_t x, y;
    uint16_t w, h;
};

class FillCostWireTest : public RenderWireFixture {
  protected:
    uint16_t FillRects(uint8_t op, uint32_t dst, Color c, const std::vector<Rect> &rects)
    {
        auto r = w_.request(op_, 26).u8(op).pad(3).u32(dst);
        r.u16(c.red).u16(c.green).u16(c.blue).u16(c.alpha);
        for (const Rect &q : rects)
            r.u16((uint16_t)q.x).u16((uint16_t)q.y).u16(q.w).u16(q.h);
        return r.send();
    }
    uint32_t CreateGC(uint32_t drawable, uint32_t mask, const std::vector<uint32_t> &values)
    {
        const uint32_t gc = w_.newId();
        auto r = w_.request(55).u32(gc).u32(drawable).u32(mask);
        for (uint32_t v : values)
            r.u32(v);
        r.send();
        return gc;
    }
    uint16_t PolyFillRect(uint32_t drawable, uint32_t gc, const std::vector<Rect> &rects)
    {
        auto r = w_.request(70).u32(drawable).u32(gc);
        for (const Rect &q : rects)
            r.u16((uint16_t)q.x).u16((uint16_t)q.y).u16(q.w).u16(q.h);
        return r.send();
    }
};
INSTANTIATE_TEST_SUITE_P(ByteOrders, FillCostWireTest, ::testing::Values('l', 'B'));

// A 1024 x 1024 destination: 2^20 pixels, so the bound is 4 * 2^20 + 2^24
// = 20 whole-picture fills. Rectangles outside count nothing.
constexpr int kSide = 1024;
std::vector<Rect> Whole(int n)
{
    std::vector<Rect> r(n, {0, 0, kSide, kSide});
    r.push_back({-30000, -30000, 20000, 20000});  // wholly outside
    r.push_back({-100, -100, 1124, 1124});        // beyond every edge: the whole picture
    return r;
}

TEST_P(FillCostWireTest, BlendingFillsAreBoundedByTheDestination)
{
    const FormatIds f = FindFormats();
    uint32_t pixmap;
    const uint32_t pict = PixmapPicture(32, f.argb32, kSide, kSide, &pixmap);
    // Add of red 1 (of 255): each whole fill adds one.
    const Color one{0x0101, 0, 0, 0};
    std::vector<Rect> atBound = Whole(19);
    EXPECT_EQ(w_.errorOf(FillRects(PictOpAdd, pict, one, atBound)), 0);
    EXPECT_EQ(Pixel(pixmap, 0, 0), 0x00140000u);
    EXPECT_EQ(Pixel(pixmap, kSide - 1, kSide - 1), 0x00140000u);

    std::vector<Rect> over = atBound;
    over.push_back({kSide - 1, kSide - 1, 5, 5});  // one pixel inside
    EXPECT_EQ(w_.errorOf(FillRects(PictOpAdd, pict, one, over)), BadAlloc);
    // A translucent Over blends every overlap as well.
    EXPECT_EQ(w_.errorOf(FillRects(PictOpOver, pict, {0, 0, 0xffff, 0x8000}, over)), BadAlloc);
    EXPECT_EQ(Pixel(pixmap, 0, 0), 0x00140000u);
    EXPECT_EQ(Pixel(pixmap, kSide - 1, kSide - 1), 0x00140000u);

    // Clear, Src and an opaque Over are one fill of the union, however
    // many times the rectangles cover the picture.
    std::vector<Rect> many = Whole(4000);
    many.push_back({10, 20, 1, 1});
    struct Case {
        uint8_t op;
        Color c;
        uint32_t pixel;
    } cases[] = {{PictOpSrc, {0xffff, 0, 0x8080, 0x8080}, 0x80ff0080u},
                 {PictOpOver, {0, 0xffff, 0, 0xffff}, 0xff00ff00u},
                 {PictOpClear, {0xffff, 0xffff, 0xffff, 0xffff}, 0u}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.op));
        EXPECT_EQ(w_.errorOf(FillRects(c.op, pict, c.c, many)), 0);
        EXPECT_EQ(Pixel(pixmap, 0, 0), c.pixel);
        EXPECT_EQ(Pixel(pixmap, kSide - 1, 517), c.pixel);
    }
}

TEST_P(FillCostWireTest, CoreFillsThatBlendAreBoundedByTheDestination)
{
    const uint32_t pixmap = CreatePixmap(24, kSide, kSide);
    const uint32_t gc = CreateGC(pixmap, GCFunction | GCForeground, {GXcopy, 0x123456});
    PolyFillRect(pixmap, gc, {{0, 0, kSide, kSide}});
    w_.request(56).u32(gc).u32(GCFunction | GCForeground).u32(GXxor).u32(0xffffff).send();
    // 19 whole fills and the left half twice, at the bound: every pixel is
    // xored an odd number of times.
    std::vector<Rect> atBound = Whole(18);
    atBound.push_back({0, 0, kSide / 2, kSide});
    atBound.push_back({0, 0, kSide / 2, kSide});
    EXPECT_EQ(w_.errorOf(PolyFillRect(pixmap, gc, atBound)), 0);
    EXPECT_EQ(Pixel(pixmap, 0, 0) & 0xffffff, 0xedcba9u);
    EXPECT_EQ(Pixel(pixmap, kSide - 1, kSide - 1) & 0xffffff, 0xedcba9u);
    std::vector<Rect> over = atBound;
    over.push_back({0, 0, 1, 1});
    EXPECT_EQ(w_.errorOf(PolyFillRect(pixmap, gc, over)), BadAlloc);
    EXPECT_EQ(Pixel(pixmap, 0, 0) & 0xffffff, 0xedcba9u);
    EXPECT_EQ(Pixel(pixmap, kSide - 1, kSide - 1) & 0xffffff, 0xedcba9u);

    // An idempotent op takes any number of overlapping fills.
    w_.request(56).u32(gc).u32(GCFunction).u32(GXcopy).send();
    EXPECT_EQ(w_.errorOf(PolyFillRect(pixmap, gc, Whole(5000))), 0);
    EXPECT_EQ(Pixel(pixmap, 3, 1000) & 0xffffff, 0xffffffu);
}

// Every idempotent raster op through every fill style, with rectangles that
// overlap many times over a small pixmap (so they are drawn as their union)
// against the same rectangles sent one request each (drawn as given).
TEST_P(FillCostWireTest, IdempotentFillsOfTheUnionMatchFillsInOrder)
{
    constexpr int W = 40, H = 30;
    const uint32_t tile = CreatePixmap(24, 3, 5);
    const uint32_t tgc = CreateGC(tile, GCForeground, {0x0000ff});
    PolyFillRect(tile, tgc, {{0, 0, 3, 5}});
    w_.request(56).u32(tgc).u32(GCForeground).u32(0xff8000).send();
    PolyFillRect(tile, tgc, {{1, 0, 1, 5}, {0, 2, 3, 1}});
    const uint32_t stipple = CreatePixmap(1, 4, 3);
    const uint32_t sgc = CreateGC(stipple, GCForeground, {0});
    PolyFillRect(stipple, sgc, {{0, 0, 4, 3}});
    w_.request(56).u32(sgc).u32(GCForeground).u32(1).send();
    PolyFillRect(stipple, sgc, {{0, 0, 1, 3}, {2, 1, 2, 1}});

    std::mt19937 rng(46);
    std::uniform_int_distribution<int> pos(-8, 44), size(1, 25);
    std::vector<Rect> rects;
    int area = 0;
    while (area <= 3 * W * H) {
        Rect r{(int16_t)pos(rng), (int16_t)pos(rng), (uint16_t)size(rng), (uint16_t)size(rng)};
        rects.push_back(r);
        int x1 = std::max<int>(r.x, 0), x2 = std::min<int>(r.x + r.w, W);
        int y1 = std::max<int>(r.y, 0), y2 = std::min<int>(r.y + r.h, H);
        area += x1 < x2 && y1 < y2 ? (x2 - x1) * (y2 - y1) : 0;
    }
    const uint32_t a = CreatePixmap(24, W, H), b = CreatePixmap(24, W, H);
    const uint32_t gc = CreateGC(a, 0, {});
    const int alus[] = {GXclear, GXand,          GXandInverted, GXcopy, GXnoop,
                        GXor,    GXcopyInverted, GXorInverted,  GXset};
    const int styles[] = {FillSolid, FillTiled, FillStippled, FillOpaqueStippled};
    for (int alu : alus)
        for (int style : styles) {
            SCOPED_TRACE("alu " + std::to_string(alu) + " style " + std::to_string(style));
            w_.request(56).u32(gc).u32(GCFunction | GCForeground).u32(GXcopy).u32(0x5a3c96).send();
            PolyFillRect(a, gc, {{0, 0, W, H}});
            PolyFillRect(b, gc, {{0, 0, W, H}});
            w_.request(56)
                .u32(gc)
                .u32(GCFunction | GCForeground | GCBackground | GCFillStyle | GCTile | GCStipple |
                     GCTileStipXOrigin | GCTileStipYOrigin)
                .u32((uint32_t)alu)
                .u32(0x30c0f0)
                .u32(0xc3a50f)
                .u32((uint32_t)style)
                .u32(tile)
                .u32(stipple)
                .u32(1)
                .u32(2)
                .send();
            EXPECT_EQ(w_.errorOf(PolyFillRect(a, gc, rects)), 0);
            for (const Rect &r : rects)
                PolyFillRect(b, gc, {r});
            const std::vector<uint32_t> pa = Pixels(a, 0, 0, W, H), pb = Pixels(b, 0, 0, W, H);
            ASSERT_EQ(pa.size(), (size_t)W * H);
            EXPECT_EQ(pa, pb);
        }
    EXPECT_TRUE(Alive());
}

// Rectangles and polygon spans through a clip of many small boxes in many
// bands: each pixel is drawn exactly when it lies in the figure and in a
// clip box.
TEST_P(FillCostWireTest, FillsThroughAClipOfManyBands)
{
    constexpr int W = 40, H = 30;
    std::vector<Rect> clip;
    for (int y = 0; y < H; y += 2)
        for (int x = y % 4; x < W; x += 3)
            clip.push_back({(int16_t)x, (int16_t)y, 2, 1});
    auto inClip = [&](int x, int y) {
        for (const Rect &r : clip)
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
                return true;
        return false;
    };
    const uint32_t pixmap = CreatePixmap(24, W, H);
    const uint32_t gc = CreateGC(pixmap, GCForeground, {0});
    struct Case {
        const char *what;
        int x1, y1, x2, y2;
    } cases[] = {{"rectangle", 3, 2, 33, 22}, {"polygon", 5, 1, 35, 27}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        w_.request(56).u32(gc).u32(GCForeground | GCClipMask).u32(0).u32(None).send();
        PolyFillRect(pixmap, gc, {{0, 0, W, H}});
        auto r = w_.request(59, Unsorted).u32(gc).u16(0).u16(0);
        for (const Rect &q : clip)
            r.u16((uint16_t)q.x).u16((uint16_t)q.y).u16(q.w).u16(q.h);
        r.send();
        w_.request(56).u32(gc).u32(GCForeground).u32(0xff0000).send();
        if (std::string(c.what) == "rectangle") {
            PolyFillRect(
                pixmap, gc,
                {{(int16_t)c.x1, (int16_t)c.y1, (uint16_t)(c.x2 - c.x1), (uint16_t)(c.y2 - c.y1)}});
        } else {
            w_.request(69)
                .u32(pixmap)
                .u32(gc)
                .u8(Complex)
                .u8(CoordModeOrigin)
                .pad(2)
                .u16((uint16_t)c.x1)
                .u16((uint16_t)c.y1)
                .u16((uint16_t)c.x2)
                .u16((uint16_t)c.y1)
                .u16((uint16_t)c.x2)
                .u16((uint16_t)c.y2)
                .u16((uint16_t)c.x1)
                .u16((uint16_t)c.y2)
                .send();
        }
        const std::vector<uint32_t> px = Pixels(pixmap, 0, 0, W, H);
        ASSERT_EQ(px.size(), (size_t)W * H);
        int wrong = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const bool in = inClip(x, y) && x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2;
                wrong += (px[(size_t)y * W + x] & 0xffffff) != (in ? 0xff0000u : 0u);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Trapezoids, triangles, strips, fans and traps are each rasterised over
// their own area: whole-picture shapes are bounded as whole-picture fills.
TEST_P(FillCostWireTest, ShapesAreBoundedByTheDestination)
{
    const FormatIds f = FindFormats();
    const uint32_t src = w_.newId();
    SolidFill(src, {0x0101, 0, 0, 0});
    constexpr uint32_t S = kSide << 16;
    auto header = [&](int minor, uint32_t dst) {
        auto r = w_.request(op_, minor).u8(PictOpAdd).pad(3).u32(src).u32(dst).u32(0);
        r.u16(0).u16(0);
        return r;
    };
    auto trapezoids = [&](uint32_t dst, int n) {
        auto r = header(10, dst);
        for (int i = 0; i < n; i++)
            r.u32(0).u32(S).u32(0).u32(0).u32(0).u32(S).u32(S).u32(0).u32(S).u32(S);
        return r.send();
    };
    auto triangles = [&](uint32_t dst, int n) {
        auto r = header(11, dst);
        for (int i = 0; i < n; i++)
            r.u32(0).u32(0).u32(2 * S).u32(0).u32(0).u32(2 * S);
        return r.send();
    };
    // n triangles from n + 2 points, each of them over the whole picture.
    auto points = [&](int minor, uint32_t dst, int n) {
        auto r = header(minor, dst);
        r.u32(0).u32(0);
        for (int i = 0; i <= n; i++)
            if (minor == 12)  // strip: alternate corners
                r.u32(i % 2 ? 0 : 2 * S).u32(i % 2 ? 2 * S : 0);
            else  // fan around the origin
                r.u32(i % 2 ? 2 * S : 0).u32(i % 2 ? 0 : 2 * S);
        return r.send();
    };
    auto traps = [&](uint32_t dst, int n) {
        auto r = w_.request(op_, 32).u32(dst).u16(0).u16(0);
        for (int i = 0; i < n; i++)
            r.u32(0).u32(S).u32(0).u32(0).u32(S).u32(S);
        return r.send();
    };
    struct Case {
        const char *what;
        std::function<uint16_t(uint32_t, int)> send;
        bool alpha;  // drawn onto an a8 picture
    } cases[] = {
        {"Trapezoids", trapezoids, false},
        {"Triangles", triangles, false},
        {"TriStrip", [&](uint32_t d, int n) { return points(12, d, n); }, false},
        {"TriFan", [&](uint32_t d, int n) { return points(13, d, n); }, false},
        {"AddTraps", traps, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t pixmap;
        const uint32_t pict = c.alpha ? PixmapPicture(8, f.a8, kSide, kSide, &pixmap)
                                      : PixmapPicture(32, f.argb32, kSide, kSide, &pixmap);
        EXPECT_EQ(w_.errorOf(c.send(pict, 21)), BadAlloc);
        if (!c.alpha) {  // nothing drawn
            EXPECT_EQ(Pixel(pixmap, 100, 100), 0u);
        }
        EXPECT_EQ(w_.errorOf(c.send(pict, 20)), 0);
    }
    // At the bound the trapezoids are drawn, each adding one.
    uint32_t pixmap;
    const uint32_t pict = PixmapPicture(32, f.argb32, kSide, kSide, &pixmap);
    EXPECT_EQ(w_.errorOf(trapezoids(pict, 20)), 0);
    EXPECT_EQ(Pixel(pixmap, 0, 0), 0x00140000u);
    EXPECT_EQ(Pixel(pixmap, kSide - 1, kSide - 1), 0x00140000u);
    EXPECT_TRUE(Alive());
}

// An operator that changes the destination where a shape's mask is zero
// (Src, In, InReverse, the conjoint and disjoint forms ...) composites each
// shape over the whole clip without a mask format: 19 one-pixel trapezoids
// on the 1024 x 1024 picture are drawn, 20 are BadAlloc. Through a mask
// format they are one composite, and Over stops at the shapes.
TEST_P(FillCostWireTest, OperatorsThatChangeTheWholeClipCountItForEachShape)
{
    const FormatIds f = FindFormats();
    const uint32_t src = w_.newId();
    SolidFill(src, {0xffff, 0, 0, 0xffff});
    constexpr uint32_t P = 1 << 16;
    auto trapezoids = [&](uint8_t op, uint32_t dst, uint32_t mask, int n) {
        auto r = w_.request(op_, 10).u8(op).pad(3).u32(src).u32(dst).u32(mask).u16(0).u16(0);
        for (int i = 0; i < n; i++)
            r.u32(0).u32(P).u32(0).u32(0).u32(0).u32(P).u32(P).u32(0).u32(P).u32(P);
        return r.send();
    };
    uint32_t pixmap;
    const uint32_t pict = PixmapPicture(32, f.argb32, kSide, kSide, &pixmap);
    const Color green{0, 0xffff, 0, 0xffff};
    for (uint8_t op : {(uint8_t)PictOpSrc, (uint8_t)PictOpConjointInReverse}) {
        SCOPED_TRACE(std::to_string(op));
        FillRects(PictOpSrc, pict, green, {{0, 0, kSide, kSide}});
        EXPECT_EQ(w_.errorOf(trapezoids(op, pict, 0, 20)), BadAlloc);
        EXPECT_EQ(Pixel(pixmap, 500, 500), 0xff00ff00u);  // nothing drawn
        EXPECT_EQ(w_.errorOf(trapezoids(op, pict, 0, 19)), 0);
        EXPECT_EQ(Pixel(pixmap, 500, 500), 0u);  // cleared outside the shapes
        EXPECT_EQ(w_.errorOf(trapezoids(op, pict, f.a8, 4000)), 0);
    }
    FillRects(PictOpSrc, pict, green, {{0, 0, kSide, kSide}});
    EXPECT_EQ(w_.errorOf(trapezoids(PictOpOver, pict, 0, 4000)), 0);
    EXPECT_EQ(Pixel(pixmap, 0, 0), 0xffff0000u);
    EXPECT_EQ(Pixel(pixmap, 500, 500), 0xff00ff00u);
    EXPECT_TRUE(Alive());
}

// Wide segments, lines and arcs count the smaller of their clipped box and
// a strip of the line's width along them: as wide as the 1024 x 1024
// pixmap, each counts the whole pixmap, so 20 are drawn and 21 are
// BadAlloc with nothing drawn. A long thick stroke of short steps counts
// what it covers and is drawn.
TEST_P(FillCostWireTest, WideLinesAndArcsAreBoundedByTheDestination)
{
    auto segments = [&](uint32_t d, uint32_t gc, int n) {
        auto r = w_.request(66).u32(d).u32(gc);
        for (int i = 0; i < n; i++)
            r.u16(512).u16(512).u16(513).u16(512);
        return r.send();
    };
    auto lines = [&](uint32_t d, uint32_t gc, int n) {  // n segments, n + 1 points
        auto r = w_.request(65, CoordModeOrigin).u32(d).u32(gc);
        for (int i = 0; i <= n; i++)
            r.u16((uint16_t)(512 + i % 2)).u16(512);
        return r.send();
    };
    auto arcs = [&](int opcode, int16_t xy, uint16_t side) {
        return [&, opcode, xy, side](uint32_t d, uint32_t gc, int n) {
            auto r = w_.request(opcode).u32(d).u32(gc);
            for (int i = 0; i < n; i++)
                r.u16((uint16_t)xy).u16((uint16_t)xy).u16(side).u16(side).u16(0).u16(360 * 64);
            return r.send();
        };
    };
    struct Case {
        const char *what;
        std::function<uint16_t(uint32_t, uint32_t, int)> send;
        uint32_t lineWidth;
    } cases[] = {
        {"PolySegment", segments, 2048},
        {"PolyLine", lines, 2048},
        {"PolyArc", arcs(68, 500, 10), 2048},
        {"PolyFillArc", arcs(71, 0, kSide - 1), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int n : {21, 20}) {
            const uint32_t pixmap = CreatePixmap(24, kSide, kSide);
            const uint32_t gc =
                CreateGC(pixmap, GCForeground | GCLineWidth, {0x123456, c.lineWidth});
            EXPECT_EQ(w_.errorOf(c.send(pixmap, gc, n)), n == 21 ? BadAlloc : 0);
            EXPECT_EQ(Pixel(pixmap, kSide / 2, kSide / 2) & 0xffffff, n == 21 ? 0u : 0x123456u);
        }
    }
    // Dashed: each dash within reach of the clip counts 16 pixels. Through a
    // clip of one pixel, 1000 wide with dashes of one, a segment 1000 long
    // counts 1001 dashes and the pixel: 1047 such segments are drawn, 1048
    // are BadAlloc. A dashed polyline of 1000 steps of 1000 pixels, 2 wide
    // with dashes of 4, is drawn.
    for (int n : {1048, 1047}) {
        const uint32_t pixmap = CreatePixmap(24, 64, 64);
        const uint32_t gc = CreateGC(pixmap, GCForeground | GCLineWidth | GCLineStyle | GCDashList,
                                     {0x123456, 1000, LineOnOffDash, 1});
        w_.request(59, YXBanded).u32(gc).u16(0).u16(0).u16(0).u16(0).u16(1).u16(1).send();
        auto r = w_.request(66).u32(pixmap).u32(gc);
        for (int i = 0; i < n; i++)
            r.u16((uint16_t)-500).u16(0).u16(500).u16(0);
        EXPECT_EQ(w_.errorOf(r.send()), n == 1048 ? BadAlloc : 0) << n;
    }
    {
        const uint32_t pixmap = CreatePixmap(24, kSide, kSide);
        const uint32_t gc = CreateGC(pixmap, GCForeground | GCLineWidth | GCLineStyle | GCDashList,
                                     {0x123456, 2, LineOnOffDash, 4});
        auto r = w_.request(65, CoordModeOrigin).u32(pixmap).u32(gc);
        for (int i = 0; i <= 1000; i++)
            r.u16(i % 2 ? 1010 : 10).u16((uint16_t)(10 + i % 1000));
        EXPECT_EQ(w_.errorOf(r.send()), 0);
    }

    // Thin arcs count a quarter of each pixel of the band along their
    // clipped box: an 800 x 799 ellipse 6400 / 4, so 13,107 are drawn and
    // 13,108 are BadAlloc. Ellipses over 800 pixels that are not circles
    // take the wide-arc code, which may work out 2^21 rows a request, four
    // units for each row of a thin arc's box: 2000 x 1000 ellipses show
    // 1001 rows, 523 are drawn and 524 are BadAlloc.
    struct Thin {
        uint16_t w, h;
        int drawn;
        int16_t topX;  // the column of the ellipse's top point
    } thins[] = {{800, 799, 13107, 400}, {2000, 1000, 523, 1000}};
    for (const Thin &t : thins) {
        for (int n : {t.drawn + 1, t.drawn}) {
            SCOPED_TRACE(std::to_string(t.w) + " x " + std::to_string(t.h) + ", " +
                         std::to_string(n));
            const uint32_t pixmap = CreatePixmap(24, kSide, kSide);
            const uint32_t gc = CreateGC(pixmap, GCForeground, {0x123456});
            auto r = w_.request(68).u32(pixmap).u32(gc);
            for (int i = 0; i < n; i++)
                r.u16(0).u16(0).u16(t.w).u16(t.h).u16(0).u16(360 * 64);
            EXPECT_EQ(w_.errorOf(r.send()), n > t.drawn ? BadAlloc : 0);
            const auto row = Pixels(pixmap, (int16_t)(t.topX - 8), 0, 16, 1);
            const bool drawn = std::any_of(row.begin(), row.end(),
                                           [](uint32_t p) { return (p & 0xffffff) == 0x123456; });
            EXPECT_EQ(drawn, n == t.drawn);
        }
    }

    // 10,000 steps of one pixel, 20 wide.
    const uint32_t pixmap = CreatePixmap(24, kSide, kSide);
    const uint32_t gc = CreateGC(pixmap, GCForeground | GCLineWidth, {0x123456, 20});
    auto r = w_.request(65, CoordModePrevious).u32(pixmap).u32(gc).u16(12).u16(500);
    for (int i = 0; i < 10000; i++)
        r.u16(i / 1000 % 2 ? (uint16_t)-1 : 1).u16(0);
    EXPECT_EQ(w_.errorOf(r.send()), 0);
    EXPECT_EQ(Pixel(pixmap, 500, 500) & 0xffffff, 0x123456u);
    EXPECT_TRUE(Alive());
}

// Thin segments, lines and rectangle outlines count the pixels of their
// length inside the clip (an outline's four times), against 64 times the
// clip plus 2^29 pixels: onto a 32767 x 1 pixmap that is 538,968,000, so
// 16,448 segments along it are drawn and 16,449 are BadAlloc, as are the
// same in one PolyLine; 2,055 outlines of its row (262,144 each) are drawn,
// 2,056 are not.
TEST_P(FillCostWireTest, ThinLinesAreBoundedByTheDestination)
{
    constexpr uint16_t kLong = 32767;
    auto segments = [&](uint32_t d, uint32_t gc, int n) {
        auto r = w_.request(66).u32(d).u32(gc);
        for (int i = 0; i < n; i++)
            r.u16(i % 2 ? kLong - 1 : 0).u16(0).u16(i % 2 ? 0 : kLong - 1).u16(0);
        return r.send();
    };
    auto lines = [&](uint32_t d, uint32_t gc, int n) {  // n segments, n + 1 points
        auto r = w_.request(65, CoordModeOrigin).u32(d).u32(gc);
        for (int i = 0; i <= n; i++)
            r.u16(i % 2 ? kLong - 1 : 0).u16(0);
        return r.send();
    };
    auto outlines = [&](uint32_t d, uint32_t gc, int n) {
        auto r = w_.request(67).u32(d).u32(gc);
        for (int i = 0; i < n; i++)
            r.u16(0).u16(0).u16(kLong - 1).u16(0);
        return r.send();
    };
    struct Case {
        const char *what;
        std::function<uint16_t(uint32_t, uint32_t, int)> send;
        int drawn;
    } cases[] = {
        {"PolySegment", segments, 16448},
        {"PolyLine", lines, 16448},
        {"PolyRectangle", outlines, 2055},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int n : {c.drawn + 1, c.drawn}) {
            const uint32_t pixmap = CreatePixmap(24, kLong, 1);
            const uint32_t gc = CreateGC(pixmap, GCForeground, {0x123456});
            EXPECT_EQ(w_.errorOf(c.send(pixmap, gc, n)), n > c.drawn ? BadAlloc : 0) << n;
            EXPECT_EQ(Pixel(pixmap, 20000, 0) & 0xffffff, n > c.drawn ? 0u : 0x123456u) << n;
        }
    }
    EXPECT_TRUE(Alive());
}

// Wide arcs under xor are drawn through a scratch bitmap that covers no
// more than the clip's extents: through a clip rectangle (its origin moved)
// inside the pixmap they leave there what they leave without the clip, and
// nothing outside it.
TEST_P(FillCostWireTest, XorArcsThroughAClipDrawWhatTheyDrawWithout)
{
    constexpr uint16_t W = 200, H = 150;
    const Rect inside{37, 21, 101, 77};
    constexpr int16_t kOriginX = 5, kOriginY = 3;
    const uint32_t plain = CreatePixmap(24, W, H), clipped = CreatePixmap(24, W, H);
    auto arcs = [&](uint32_t d, uint32_t gc) {
        auto r = w_.request(68).u32(d).u32(gc);
        r.u16(10).u16(5).u16(150).u16(120).u16(0).u16(360 * 64);
        r.u16(40).u16(30).u16(90).u16(60).u16(30 * 64).u16(250 * 64);
        r.u16((uint16_t)-300).u16((uint16_t)-200).u16(700).u16(500).u16(10 * 64).u16(80 * 64);
        r.u16(60).u16(40).u16(41).u16(41).u16(0).u16((uint16_t)(-300 * 64));
        return r.send();
    };
    for (uint32_t d : {plain, clipped}) {
        const uint32_t clear = CreateGC(d, GCForeground, {0});
        PolyFillRect(d, clear, {{0, 0, W, H}});
        const uint32_t gc =
            CreateGC(d, GCFunction | GCForeground | GCLineWidth, {GXxor, 0x5a5a5a, 9});
        if (d == clipped)
            w_.request(59, Unsorted)
                .u32(gc)
                .u16((uint16_t)kOriginX)
                .u16((uint16_t)kOriginY)
                .u16((uint16_t)(inside.x - kOriginX))
                .u16((uint16_t)(inside.y - kOriginY))
                .u16(inside.w)
                .u16(inside.h)
                .send();
        EXPECT_EQ(w_.errorOf(arcs(d, gc)), 0);
    }
    const auto want = Pixels(plain, 0, 0, W, H), got = Pixels(clipped, 0, 0, W, H);
    ASSERT_EQ(want.size(), (size_t)W * H);
    ASSERT_EQ(got.size(), (size_t)W * H);
    int differ = 0, inked = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const bool in = x >= inside.x && x < inside.x + inside.w && y >= inside.y &&
                            y < inside.y + inside.h;
            const uint32_t g = got[(size_t)y * W + x] & 0xffffff;
            const uint32_t e = in ? want[(size_t)y * W + x] & 0xffffff : 0;
            differ += g != e;
            inked += in && g != 0;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(inked, 500);
    EXPECT_TRUE(Alive());
}

// A convolution reads its kernel's size of source pixels for each pixel
// drawn (each counted as four blends), and overlapping glyphs are drawn
// once each: both count against the same bound, area times the source's
// cost. The 1024 x 1024 destination's bound is 20 * 2^20; a 16 x 16 kernel
// leaves 20,480 pixels.
TEST_P(FillCostWireTest, KernelsAndGlyphsAreBoundedByTheDestination)
{
    const FormatIds f = FindFormats();
    const uint32_t kernel = PixmapPicture(32, f.argb32, 4, 4);
    const uint32_t plain = PixmapPicture(32, f.argb32, 4, 4);
    FillRect(PictOpSrc, kernel, {0x0101, 0, 0, 0}, 0, 0, 4, 4);
    FillRect(PictOpSrc, plain, {0x0101, 0, 0, 0}, 0, 0, 4, 4);
    {
        const std::string name = "convolution";
        auto r = w_.request(op_, 30).u32(kernel).u16((uint16_t)name.size()).u16(0).text(name);
        r.pad(4 - name.size() % 4).u32(16 << 16).u32(16 << 16);
        for (int i = 0; i < 256; i++)
            r.u32(i == 0 ? 1 << 16 : 0);
        ASSERT_EQ(w_.errorOf(r.send()), 0);
    }
    // Repeat, so that the kernel reads the source wherever it lies.
    for (uint32_t src : {kernel, plain})
        w_.request(op_, 5).u32(src).u32(CPRepeat).u32(RepeatNormal).send();

    struct Case {
        const char *what;
        uint32_t src;
        int16_t x;
        uint16_t width, height;
        int error;
    } composites[] = {
        {"kernel, at the bound", kernel, 0, kSide, 20, 0},
        {"kernel, a row more", kernel, 0, kSide, 21, BadAlloc},
        {"kernel, clipped to the bound", kernel, -100, kSide + 200, 20, 0},
        {"no kernel, the whole picture", plain, 0, kSide, kSide, 0},
    };
    for (const Case &c : composites) {
        SCOPED_TRACE(c.what);
        uint32_t pixmap;
        const uint32_t dst = PixmapPicture(32, f.argb32, kSide, kSide, &pixmap);
        EXPECT_EQ(
            w_.errorOf(Composite(PictOpAdd, c.src, 0, dst, 0, 0, 0, 0, c.x, 0, c.width, c.height)),
            c.error);
        EXPECT_EQ(Pixel(pixmap, 0, 0), c.error ? 0u : 0x00010000u);
    }

    // Glyphs that do not advance: 320 of the 256 x 256 glyph 1 at the bound,
    // or through the kernel 5 of the 64 x 64 glyph 2.
    const uint32_t set = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op_, 17).u32(set).u32(f.a8).send()), 0);
    {
        auto r = w_.request(op_, 20).u32(set).u32(2).u32(1).u32(2);
        r.u16(256).u16(256).u16(0).u16(0).u16(0).u16(0);
        r.u16(64).u16(64).u16(0).u16(0).u16(0).u16(0);
        for (int i = 0; i < (256 * 256 + 64 * 64) / 4; i++)
            r.u32(0xffffffff);
        ASSERT_EQ(w_.errorOf(r.send()), 0);
    }
    auto glyphs = [&](uint32_t src, uint32_t dst, uint32_t maskFormat, int n, uint8_t id) {
        auto r = w_.request(op_, 23);
        r.u8(PictOpAdd).pad(3).u32(src).u32(dst).u32(maskFormat).u32(set).u16(0).u16(0);
        for (int16_t dx = 10; n > 0; dx = 0) {
            const int count = std::min(n, 252);
            r.u8((uint8_t)count).pad(3).u16((uint16_t)dx).u16(10);
            for (int i = 0; i < count; i++)
                r.u8(id);
            r.pad((4 - count % 4) % 4);
            n -= count;
        }
        return r.send();
    };
    struct GlyphCase {
        const char *what;
        uint32_t src, maskFormat;
        int n, error;
        uint32_t pixel;
        uint8_t id;
    } glyphCases[] = {
        {"at the bound", plain, 0, 320, 0, 0x00ff0000u, 1},
        {"one glyph more", plain, 0, 321, BadAlloc, 0, 1},
        {"one glyph more, through a mask", plain, f.a8, 321, BadAlloc, 0, 1},
        {"a kernel, at the bound", kernel, 0, 5, 0, 0x00050000u, 2},
        {"a kernel, one glyph more", kernel, 0, 6, BadAlloc, 0, 2},
        // Through a mask the source is read once, over the glyphs' extents.
        {"a kernel through a mask, 40 glyphs at one place", kernel, f.a8, 40, 0, 0x00010000u, 2},
    };
    for (const GlyphCase &c : glyphCases) {
        SCOPED_TRACE(c.what);
        uint32_t pixmap;
        const uint32_t dst = PixmapPicture(32, f.argb32, kSide, kSide, &pixmap);
        EXPECT_EQ(w_.errorOf(glyphs(c.src, dst, c.maskFormat, c.n, c.id)), c.error);
        EXPECT_EQ(Pixel(pixmap, 40, 40), c.pixel);
    }

    // Two glyphs at opposite corners: each reads the kernel over its own box
    // without a mask, but through a mask the kernel is read over the whole
    // picture between them.
    for (uint32_t maskFormat : {0u, f.a8}) {
        SCOPED_TRACE(maskFormat ? "spread through a mask" : "spread");
        uint32_t pixmap;
        const uint32_t dst = PixmapPicture(32, f.argb32, kSide, kSide, &pixmap);
        auto r = w_.request(op_, 23);
        r.u8(PictOpAdd).pad(3).u32(kernel).u32(dst).u32(maskFormat).u32(set).u16(0).u16(0);
        r.u8(1).pad(3).u16(0).u16(0).u8(2).pad(3);
        r.u8(1).pad(3).u16(kSide - 64).u16(kSide - 64).u8(2).pad(3);
        EXPECT_EQ(w_.errorOf(r.send()), maskFormat ? BadAlloc : 0);
        EXPECT_EQ(Pixel(pixmap, kSide - 1, kSide - 1), maskFormat ? 0u : 0x00010000u);
    }

    // Shapes over the whole picture read the kernel for every pixel.
    uint32_t pixmap;
    const uint32_t dst = PixmapPicture(32, f.argb32, kSide, kSide, &pixmap);
    constexpr uint32_t S = kSide << 16;
    auto trapezoid = [&](uint32_t src) {
        auto r = w_.request(op_, 10).u8(PictOpAdd).pad(3).u32(src).u32(dst).u32(0).u16(0).u16(0);
        r.u32(0).u32(S).u32(0).u32(0).u32(0).u32(S).u32(S).u32(0).u32(S).u32(S);
        return r.send();
    };
    EXPECT_EQ(w_.errorOf(trapezoid(kernel)), BadAlloc);
    EXPECT_EQ(Pixel(pixmap, 100, 100), 0u);
    EXPECT_EQ(w_.errorOf(trapezoid(plain)), 0);
    EXPECT_EQ(Pixel(pixmap, 100, 100), 0x00010000u);
    EXPECT_TRUE(Alive());
}

// Wide outlines cover their sides: outlines whose line is wider than the
// pixmap cover all of it, and are bounded as whole fills unless they are
// solid, mitred and idempotent (drawn as their union).
TEST_P(FillCostWireTest, WideOutlinesAreBoundedByTheDestination)
{
    const uint32_t pixmap = CreatePixmap(24, kSide, kSide);
    const uint32_t gc = CreateGC(pixmap, GCFunction | GCForeground, {GXcopy, 0x123456});
    PolyFillRect(pixmap, gc, {{0, 0, kSide, kSide}});
    auto outlines = [&](int n) {
        auto r = w_.request(67).u32(pixmap).u32(gc);
        for (int i = 0; i < n; i++)
            r.u16(0).u16(0).u16(kSide).u16(kSide);
        return r.send();
    };
    auto change = [&](uint32_t alu, uint32_t join) {
        w_.request(56)
            .u32(gc)
            .u32(GCFunction | GCForeground | GCLineWidth | GCJoinStyle)
            .u32(alu)
            .u32(alu == GXxor ? 0xffffff : 0xabcdef)
            .u32(2 * kSide)
            .u32(join)
            .send();
    };
    change(GXxor, JoinMiter);
    EXPECT_EQ(w_.errorOf(outlines(19)), 0);
    EXPECT_EQ(Pixel(pixmap, 512, 512) & 0xffffff, 0xedcba9u);
    EXPECT_EQ(w_.errorOf(outlines(21)), BadAlloc);
    EXPECT_EQ(Pixel(pixmap, 512, 512) & 0xffffff, 0xedcba9u);
    EXPECT_EQ(w_.errorOf(outlines(20)), 0);
    EXPECT_EQ(Pixel(pixmap, 0, 0) & 0xffffff, 0xedcba9u);
    // Round joins draw through wide lines, one outline after another.
    change(GXcopy, JoinRound);
    EXPECT_EQ(w_.errorOf(outlines(21)), BadAlloc);
    EXPECT_EQ(Pixel(pixmap, 512, 512) & 0xffffff, 0xedcba9u);
    change(GXcopy, JoinMiter);
    EXPECT_EQ(w_.errorOf(outlines(5000)), 0);
    EXPECT_EQ(Pixel(pixmap, 512, 512) & 0xffffff, 0xabcdefu);
}

}  // namespace
}  // namespace tarn::test
