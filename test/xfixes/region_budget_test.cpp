// Regions built from client rectangles are bounded, over raw sockets of both
// byte orders: a grid of a columns and b rows of one-pixel bars makes
// b * (a + 1) boxes, so XFIXES CreateRegion and SetRegion, SHAPE Rectangles
// and RENDER SetPictureClipRectangles are probed at the region box budget
// (last valid, first refused with BadAlloc and the old value kept); picture
// clip rectangles on a pixmap are clipped to it first; combining and
// expanding regions stay within the budget and take one pass.
#include <gtest/gtest.h>

#include <X11/X.h>

#include <vector>

#include "xwire_fixture.h"

namespace tarn::test {
namespace {

// The most boxes a region may hold.
constexpr uint32_t kBudget = 1u << 20;

struct R {
    int16_t x, y;
    uint16_t w, h;
};

// a vertical bars (x = 2i, 2b high) and b horizontal bars (y = 2j, 2a wide):
// each row j is one full-width box over [2j, 2j + 1) and a boxes below it.
std::vector<R> Grid(int a, int b)
{
    std::vector<R> rects;
    for (int i = 0; i < a; i++)
        rects.push_back({int16_t(2 * i), 0, 1, uint16_t(2 * b)});
    for (int j = 0; j < b; j++)
        rects.push_back({0, int16_t(2 * j), uint16_t(2 * a), 1});
    return rects;
}

class RegionBudgetTest : public XWireFixture {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd());
        ASSERT_TRUE(w_.open(server_.display(), GetParam()));
        xfixes_ = QueryExtension(w_, "XFIXES").major;
        ASSERT_NE(xfixes_, 0);
        auto v = w_.answer(w_.request(xfixes_, 0).u32(5).u32(0).send());
        ASSERT_TRUE(v && v->isReply());
    }
    XWire::Request &Rects(XWire::Request &r, const std::vector<R> &rects)
    {
        for (const R &x : rects)
            r.u16(uint16_t(x.x)).u16(uint16_t(x.y)).u16(x.w).u16(x.h);
        return r;
    }
    // CreateRegion (minor 5) or SetRegion (minor 11): the error code, 0 for none.
    int RegionRequest(uint8_t minor, uint32_t region, const std::vector<R> &rects)
    {
        auto req = w_.request(xfixes_, minor);
        req.u32(region);
        return w_.errorOf(Rects(req, rects).send());
    }
    // FetchRegion: the extents and the number of rectangles, or nothing.
    struct Fetched {
        R extents;
        uint32_t count;
        std::optional<XPacket> reply;
        R rect(uint32_t i) const
        {
            size_t o = 32 + 8 * size_t(i);
            return {int16_t(reply->u16(o)), int16_t(reply->u16(o + 2)), reply->u16(o + 4),
                    reply->u16(o + 6)};
        }
    };
    std::optional<Fetched> Fetch(uint32_t region)
    {
        auto p = w_.answer(w_.request(xfixes_, 19).u32(region).send());
        if (!p || !p->isReply())
            return std::nullopt;
        Fetched f{
            {int16_t(p->u16(8)), int16_t(p->u16(10)), p->u16(12), p->u16(14)}, p->u32(4) / 2, p};
        return f;
    }
    uint32_t CreateWindow(uint16_t w, uint16_t h)
    {
        uint32_t id = w_.newId();
        EXPECT_EQ(w_.errorOf(w_.request(1, 0)
                                 .u32(id)
                                 .u32(w_.root())
                                 .u16(0)
                                 .u16(0)
                                 .u16(w)
                                 .u16(h)
                                 .u16(0)
                                 .u16(1)
                                 .u32(0)
                                 .u32(0)
                                 .send()),
                  0);
        return id;
    }

    uint8_t xfixes_ = 0;
};

bool Same(const R &a, const R &b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

TEST_P(RegionBudgetTest, RegionsFromRectanglesStopAtTheBudget)
{
    const uint32_t region = w_.newId(), refused = w_.newId();
    // 1023 columns and 1024 rows: exactly the budget.
    ASSERT_EQ(RegionRequest(5, region, Grid(1023, 1024)), 0);
    auto f = Fetch(region);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, kBudget);
    EXPECT_TRUE(Same(f->extents, {0, 0, 2046, 2048}));
    EXPECT_TRUE(Same(f->rect(0), {0, 0, 2046, 1}));
    EXPECT_TRUE(Same(f->rect(2), {2, 1, 1, 1}));
    EXPECT_TRUE(Same(f->rect(kBudget - 1), {2044, 2047, 1, 1}));

    // One column more is refused; the id stays free.
    EXPECT_EQ(RegionRequest(5, refused, Grid(1024, 1024)), BadAlloc);
    EXPECT_FALSE(Fetch(refused));
    // SetRegion keeps the old value.
    EXPECT_EQ(RegionRequest(11, region, Grid(1024, 1024)), BadAlloc);
    f = Fetch(region);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, kBudget);

    // Expanding by nothing gives the same region, and by one pixel the grid
    // closes up (the columns, one shorter than the rows, end a row early);
    // both in one pass over the million boxes.
    const uint32_t grown = w_.newId();
    ASSERT_EQ(RegionRequest(5, grown, {{0, 0, 1, 1}}), 0);
    auto expand = [&](uint16_t by) {
        return w_.errorOf(
            w_.request(xfixes_, 28).u32(region).u32(grown).u16(by).u16(by).u16(by).u16(by).send());
    };
    ASSERT_EQ(expand(0), 0);
    f = Fetch(grown);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, kBudget);
    EXPECT_TRUE(Same(f->rect(kBudget - 1), {2044, 2047, 1, 1}));
    ASSERT_EQ(expand(1), 0);
    f = Fetch(grown);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->count, 2u);
    EXPECT_TRUE(Same(f->rect(0), {-1, -1, 2048, 2049}));
    EXPECT_TRUE(Same(f->rect(1), {-1, 2048, 2047, 1}));
}

TEST_P(RegionBudgetTest, CombinationsBeyondTheBudgetKeepTheDestination)
{
    // The columns and the rows as two regions: their union, intersection
    // and the columns less the rows are grids of over a million boxes; a
    // small union still works.
    const uint32_t cols = w_.newId(), rows = w_.newId(), dst = w_.newId(), dot = w_.newId();
    std::vector<R> grid = Grid(1100, 1100);
    ASSERT_EQ(RegionRequest(5, cols, {grid.begin(), grid.begin() + 1100}), 0);
    ASSERT_EQ(RegionRequest(5, rows, {grid.begin() + 1100, grid.end()}), 0);
    ASSERT_EQ(RegionRequest(5, dst, {{5, 6, 7, 8}}), 0);
    ASSERT_EQ(RegionRequest(5, dot, {{3000, 3000, 1, 1}}), 0);
    for (uint8_t minor : {13, 14, 15}) {
        EXPECT_EQ(w_.errorOf(w_.request(xfixes_, minor).u32(cols).u32(rows).u32(dst).send()),
                  BadAlloc)
            << int(minor);
        auto f = Fetch(dst);
        ASSERT_TRUE(f);
        ASSERT_EQ(f->count, 1u) << int(minor);
        EXPECT_TRUE(Same(f->rect(0), {5, 6, 7, 8})) << int(minor);
    }
    // Inverting the rows within (0, 0, 2048, 2048): the 1024 gaps between them.
    EXPECT_EQ(
        w_.errorOf(
            w_.request(xfixes_, 16).u32(rows).u16(0).u16(0).u16(2048).u16(2048).u32(dst).send()),
        0);
    auto f = Fetch(dst);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 1024u);
    EXPECT_EQ(w_.errorOf(w_.request(xfixes_, 13).u32(cols).u32(dot).u32(dst).send()), 0);
    f = Fetch(dst);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 1101u);
}

// ExpandRegion builds its result in one sweep and is refused as soon as the
// result would pass the budget, keeping the destination.
TEST_P(RegionBudgetTest, ExpandRegionStopsAtTheBudget)
{
    auto combine = [&](uint8_t minor, uint32_t a, uint32_t b, uint32_t dst) {
        return w_.errorOf(w_.request(xfixes_, minor).u32(a).u32(b).u32(dst).send());
    };
    auto expand = [&](uint32_t src, uint32_t dst, uint16_t left, uint16_t right, uint16_t top,
                      uint16_t bottom) {
        return w_.errorOf(w_.request(xfixes_, 28)
                              .u32(src)
                              .u32(dst)
                              .u16(left)
                              .u16(right)
                              .u16(top)
                              .u16(bottom)
                              .send());
    };
    // The bars of a 1000 x 1000 grid with pitch 3: a million boxes. Grown by
    // far more than the pitch, every box reaches past thousands of others'
    // tops; the result is two boxes.
    std::vector<R> bars;
    for (int i = 0; i < 1000; i++)
        bars.push_back({int16_t(3 * i), 0, 1, 30000});
    for (int j = 0; j < 1000; j++)
        bars.push_back({0, int16_t(3 * j), 30000, 1});
    const uint32_t grid = w_.newId(), dst = w_.newId();
    ASSERT_EQ(RegionRequest(5, grid, bars), 0);
    ASSERT_EQ(RegionRequest(5, dst, {{1, 2, 3, 4}}), 0);
    auto f = Fetch(grid);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 1001000u);
    ASSERT_EQ(expand(grid, dst, 29, 1, 20392, 17), 0);
    f = Fetch(dst);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->count, 2u);
    EXPECT_TRUE(Same(f->extents, {-29, -20392, 30030, 50409}));
    EXPECT_TRUE(Same(f->rect(0), {-29, -20392, 30030, 23407}));
    EXPECT_TRUE(Same(f->rect(1), {-29, 3015, 3028, 27002}));

    // Rows of 1024 one-pixel boxes four apart, shifted by two on odd rows,
    // made from columns and rows. Grown by 3 downwards each row reaches one
    // pixel into the next, where the band holds both rows' boxes: 342 rows
    // give exactly the budget.
    const uint32_t evenCols = w_.newId(), oddCols = w_.newId(), evenRows = w_.newId(),
                   oddRows = w_.newId(), even = w_.newId(), odd = w_.newId(), rows = w_.newId();
    std::vector<R> cols[2], rowBars[2];
    for (int j = 0; j < 1024; j++)
        for (int k = 0; k < 2; k++)
            cols[k].push_back({int16_t(4 * j + 2 * k), 0, 1, 1027});
    for (int r = 0; r < 342; r++)
        rowBars[r % 2].push_back({0, int16_t(3 * r), 4096, 1});
    ASSERT_EQ(RegionRequest(5, evenCols, cols[0]), 0);
    ASSERT_EQ(RegionRequest(5, oddCols, cols[1]), 0);
    ASSERT_EQ(RegionRequest(5, evenRows, rowBars[0]), 0);
    ASSERT_EQ(RegionRequest(5, oddRows, rowBars[1]), 0);
    ASSERT_EQ(RegionRequest(5, even, {}), 0);
    ASSERT_EQ(RegionRequest(5, odd, {}), 0);
    ASSERT_EQ(RegionRequest(5, rows, {}), 0);
    ASSERT_EQ(combine(14, evenCols, evenRows, even), 0);
    ASSERT_EQ(combine(14, oddCols, oddRows, odd), 0);
    ASSERT_EQ(combine(13, even, odd, rows), 0);
    f = Fetch(rows);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->count, 342u * 1024u);

    ASSERT_EQ(expand(rows, dst, 0, 0, 0, 3), 0);
    f = Fetch(dst);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->count, kBudget);
    EXPECT_TRUE(Same(f->extents, {0, 0, 4095, 1027}));
    EXPECT_TRUE(Same(f->rect(1023), {4092, 0, 1, 3}));
    EXPECT_TRUE(Same(f->rect(1024), {0, 3, 1, 1}));
    EXPECT_TRUE(Same(f->rect(1025), {2, 3, 1, 1}));
    EXPECT_TRUE(Same(f->rect(kBudget - 1), {4094, 1024, 1, 3}));

    // One box more, apart from the rows: refused, the destination kept.
    const uint32_t dot = w_.newId(), more = w_.newId();
    ASSERT_EQ(RegionRequest(5, dot, {{0, 5000, 1, 1}}), 0);
    ASSERT_EQ(RegionRequest(5, more, {}), 0);
    ASSERT_EQ(combine(13, rows, dot, more), 0);
    EXPECT_EQ(expand(more, dst, 0, 0, 0, 3), BadAlloc);
    f = Fetch(dst);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, kBudget);
    EXPECT_TRUE(Same(f->rect(kBudget - 1), {4094, 1024, 1, 3}));
    // Expanding into the source itself is refused the same way.
    EXPECT_EQ(expand(more, more, 0, 0, 0, 3), BadAlloc);
    f = Fetch(more);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 342u * 1024u + 1u);
}

// The intersection of 1024 columns and 1024 rows is exactly the budget; a
// column more is refused from the bands' bound before any work, and the
// destination kept.
TEST_P(RegionBudgetTest, IntersectionAtTheBudget)
{
    const uint32_t cols = w_.newId(), wide = w_.newId(), rows = w_.newId(), dst = w_.newId();
    std::vector<R> grid = Grid(1025, 1024);
    ASSERT_EQ(RegionRequest(5, cols, {grid.begin(), grid.begin() + 1024}), 0);
    ASSERT_EQ(RegionRequest(5, wide, {grid.begin(), grid.begin() + 1025}), 0);
    ASSERT_EQ(RegionRequest(5, rows, {grid.begin() + 1025, grid.end()}), 0);
    ASSERT_EQ(RegionRequest(5, dst, {}), 0);
    ASSERT_EQ(w_.errorOf(w_.request(xfixes_, 14).u32(cols).u32(rows).u32(dst).send()), 0);
    auto f = Fetch(dst);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->count, kBudget);
    EXPECT_TRUE(Same(f->rect(1), {2, 0, 1, 1}));
    EXPECT_TRUE(Same(f->rect(kBudget - 1), {2046, 2046, 1, 1}));
    EXPECT_EQ(w_.errorOf(w_.request(xfixes_, 14).u32(wide).u32(rows).u32(dst).send()), BadAlloc);
    f = Fetch(dst);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, kBudget);
    EXPECT_TRUE(Same(f->rect(kBudget - 1), {2046, 2046, 1, 1}));
}

TEST_P(RegionBudgetTest, ShapeRectanglesAreBounded)
{
    const uint8_t shape = QueryExtension(w_, "SHAPE").major;
    ASSERT_NE(shape, 0);
    auto setShape = [&](uint32_t window, const std::vector<R> &rects) {
        auto req = w_.request(shape, 1);
        req.u8(0 /* Set */)
            .u8(0 /* Bounding */)
            .u8(0 /* Unsorted */)
            .u8(0)
            .u32(window)
            .u16(0)
            .u16(0);
        return w_.errorOf(Rects(req, rects).send());
    };
    // ShapeGetRectangles: the count, and the first rectangle.
    auto getShape = [&](uint32_t window) -> std::pair<uint32_t, R> {
        auto p = w_.answer(w_.request(shape, 8).u32(window).u8(0).pad(3).send());
        if (!p || !p->isReply())
            return {0, {}};
        return {p->u32(8), {int16_t(p->u16(32)), int16_t(p->u16(34)), p->u16(36), p->u16(38)}};
    };

    const uint32_t big = CreateWindow(2048, 2048);
    ASSERT_EQ(setShape(big, Grid(1023, 1024)), 0);
    EXPECT_EQ(getShape(big).first, kBudget);
    EXPECT_EQ(setShape(big, Grid(1024, 1024)), BadAlloc);
    EXPECT_EQ(getShape(big).first, kBudget);

    // A shape may reach beyond its window: it is kept whole, and counts again
    // when the window grows.
    const uint32_t small = CreateWindow(10, 10);
    ASSERT_EQ(setShape(small, {{0, 0, 300, 5}, {2, 2, 1, 100}}), 0);
    auto [count, first] = getShape(small);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(Same(first, {0, 0, 300, 5}));
}

TEST_P(RegionBudgetTest, PictureClipRectanglesAreClippedToTheDrawableAndBounded)
{
    const uint8_t render = QueryExtension(w_, "RENDER").major;
    ASSERT_NE(render, 0);
    ASSERT_TRUE(w_.answer(w_.request(render, 0).u32(0).u32(11).send()));
    // A direct format of depth 24 from QueryPictFormats.
    auto formats = w_.answer(w_.request(render, 1).send());
    ASSERT_TRUE(formats && formats->isReply());
    uint32_t format = 0;
    for (uint32_t i = 0; i < formats->u32(8) && !format; i++) {
        size_t o = 32 + 28 * size_t(i);
        if (formats->u8(o + 4) == 1 && formats->u8(o + 5) == 24)
            format = formats->u32(o);
    }
    ASSERT_NE(format, 0u);
    // A picture on a new depth-24 pixmap.
    auto picture = [&](uint16_t width, uint16_t height) {
        uint32_t pixmap = w_.newId(), id = w_.newId();
        EXPECT_EQ(
            w_.errorOf(w_.request(53, 24).u32(pixmap).u32(w_.root()).u16(width).u16(height).send()),
            0);
        EXPECT_EQ(w_.errorOf(w_.request(render, 4).u32(id).u32(pixmap).u32(format).u32(0).send()),
                  0);
        return id;
    };
    auto setClip = [&](uint32_t pic, const std::vector<R> &rects, int16_t origin = 0) {
        auto req = w_.request(render, 6);
        req.u32(pic).u16(uint16_t(origin)).u16(uint16_t(origin));
        return w_.errorOf(Rects(req, rects).send());
    };
    // The clip as an XFIXES region (CreateRegionFromPicture).
    auto clipCount = [&](uint32_t pic) -> std::optional<Fetched> {
        uint32_t r = w_.newId();
        if (w_.errorOf(w_.request(xfixes_, 9).u32(r).u32(pic).send()))
            return std::nullopt;
        return Fetch(r);
    };

    const uint32_t big = picture(2048, 2048);
    ASSERT_EQ(setClip(big, Grid(1023, 1024)), 0);
    auto f = clipCount(big);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, kBudget);
    EXPECT_EQ(setClip(big, Grid(1024, 1024)), BadAlloc);
    f = clipCount(big);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, kBudget);

    // With the clip origin at (-10, -10) the rectangles land 10 pixels up
    // and left: what stays on a 100x100 pixmap is [10, 110) in their own
    // coordinates.
    const uint32_t small = picture(100, 100);
    ASSERT_EQ(setClip(small, Grid(1024, 1024), -10), 0);
    f = clipCount(small);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 50u * 51u);
    EXPECT_TRUE(Same(f->extents, {10, 10, 100, 100}));
}

// Core SetClipRectangles: a list whose boxes would pass the budget is BadAlloc
// and the GC keeps its clip (a fill then lands only in the old clip).
TEST_P(RegionBudgetTest, CoreClipRectanglesStopAtTheBudget)
{
    const uint32_t pixmap = w_.newId(), gc = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(53, 8).u32(pixmap).u32(w_.root()).u16(4).u16(4).send()), 0);
    ASSERT_EQ(w_.errorOf(w_.request(55, 0).u32(gc).u32(pixmap).u32(4).u32(1).send()), 0);
    auto setClip = [&](const std::vector<R> &rects) {
        auto req = w_.request(59, 0);
        req.u32(gc).u16(0).u16(0);
        return w_.errorOf(Rects(req, rects).send());
    };
    ASSERT_EQ(setClip(Grid(1023, 1024)), 0);
    ASSERT_EQ(setClip({{0, 0, 1, 1}}), 0);
    EXPECT_EQ(setClip(Grid(1024, 1024)), BadAlloc);
    ASSERT_EQ(w_.errorOf(w_.request(70, 0).u32(pixmap).u32(gc).u16(0).u16(0).u16(4).u16(4).send()),
              0);
    auto image =
        w_.answer(w_.request(73, 2).u32(pixmap).u16(0).u16(0).u16(4).u16(1).u32(0xffffffff).send());
    ASSERT_TRUE(image && image->isReply());
    EXPECT_EQ(image->u8(32), 1);
    EXPECT_EQ(image->u8(33), 0);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RegionBudgetTest, ::testing::Values('l', 'B'));

}  // namespace
}  // namespace tarn::test
