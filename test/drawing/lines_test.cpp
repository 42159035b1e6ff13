// Lines, segments, rectangles and polygons drawn by the running server,
// checked pixel by pixel in its framebuffer file: zero-width lines against a
// reference rasteriser written from the line's definition, with clipping,
// cap rules and the octant bias; dashes across vertices; wide lines drawn
// once under GXxor; polygon fill rules and shared edges.
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "framebuffer.h"
#include "server.h"

namespace {

using tarn::test::TarnServer;

constexpr int W = 96, H = 96;  // the area the tests draw in

struct Pt {
    int x, y;
    bool operator<(const Pt &o) const { return x != o.x ? x < o.x : y < o.y; }
    bool operator==(const Pt &) const = default;
};

// The pixels of the zero-width line from its start to its end, in order:
// one per step along the major axis (x when |dx| > |dy|), the minor
// coordinate the nearest integer to the exact line; where the exact line
// passes half-way, the axial pixel (nearer the start) when the octant's bit
// of the bias mask is set, the diagonal one otherwise. The octant code is
// 4 for decreasing x, 2 for decreasing y, 1 for y-major (|dx| <= |dy|).
std::vector<Pt> referenceLine(Pt a, Pt b, unsigned bias)
{
    int adx = std::abs(b.x - a.x), ady = std::abs(b.y - a.y);
    int sx = b.x < a.x ? -1 : 1, sy = b.y < a.y ? -1 : 1;
    int octant = (b.x < a.x ? 4 : 0) | (b.y < a.y ? 2 : 0) | (adx <= ady ? 1 : 0);
    bool axial = (bias >> octant) & 1;
    bool xmajor = adx > ady;
    int len = xmajor ? adx : ady, minor = xmajor ? ady : adx;
    std::vector<Pt> out;
    for (int i = 0; i <= len; i++) {
        int n = 0;
        if (len) {
            long twice = 2L * i * minor;  // twice the exact minor offset, over len
            n = (int)(twice / (2L * len));
            long rem = twice - 2L * len * n;
            if (rem > len || (rem == len && !axial))
                n++;
        }
        out.push_back(xmajor ? Pt{a.x + sx * i, a.y + sy * n} : Pt{a.x + sx * n, a.y + sy * i});
    }
    return out;
}

struct Rect {
    int x, y, w, h;
    bool contains(Pt p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
};

// A server on one screen of the given depth with its framebuffer in a file,
// a client, and a GC on the root window.
class LinesServer : public tarn::test::FramebufferServer {
  public:
    LinesServer(int depth, unsigned bias)
        : FramebufferServer("lines", {"-screen", "0", "128x128x" + std::to_string(depth),
                                      "-linebias", std::to_string(bias)})
    {}
    // Resets the GC to copy, solid thin lines, no clip, and clears the area.
    void reset()
    {
        change(XCB_GC_CLIP_MASK, {XCB_NONE});
        change(XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_LINE_WIDTH |
                   XCB_GC_LINE_STYLE | XCB_GC_CAP_STYLE | XCB_GC_JOIN_STYLE | XCB_GC_FILL_STYLE |
                   XCB_GC_FILL_RULE,
               {XCB_GX_COPY, 0, 0, 0, XCB_LINE_STYLE_SOLID, XCB_CAP_STYLE_BUTT,
                XCB_JOIN_STYLE_MITER, XCB_FILL_STYLE_SOLID, XCB_FILL_RULE_EVEN_ODD});
        xcb_rectangle_t all = {0, 0, W + 16, H + 16};
        xcb_poly_fill_rectangle(conn_, root_, gc_, 1, &all);
        change(XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, {fg, bg});
    }

    void clip(const std::vector<Rect> &rects) { clipTo(rects); }

    // The pixels of [0, W) x [0, H) after a round trip.
    std::vector<uint32_t> pixels() { return FramebufferServer::pixels(W, H); }

    uint32_t fg = 0x5a, bg = 0x33;
};

// Expected pixels: background 0 except those given.
std::vector<uint32_t> image(const std::vector<std::pair<Pt, uint32_t>> &set)
{
    std::vector<uint32_t> img(W * H, 0);
    for (auto [p, v] : set)
        if (p.x >= 0 && p.y >= 0 && p.x < W && p.y < H)
            img[p.y * W + p.x] = v;
    return img;
}

std::string firstDifference(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want)
{
    if (got.size() != want.size())
        return "no image";
    for (int i = 0; i < W * H; i++)
        if (got[i] != want[i])
            return "pixel " + std::to_string(i % W) + "," + std::to_string(i / W) + " is " +
                   std::to_string(got[i]) + ", expected " + std::to_string(want[i]);
    return "";
}

struct Line {
    Pt a, b;
};

// Lines in all eight octants (and the axes, the diagonals and a point),
// long enough to cross the clip boxes below.
std::vector<Line> octantLines()
{
    std::vector<Line> lines;
    const Pt c{48, 48};
    const Pt ends[] = {{90, 60}, {90, 36}, {6, 60},  {6, 36},  {60, 90}, {36, 90}, {60, 6},
                       {36, 6},  {90, 48}, {48, 90}, {6, 48},  {48, 6},  {88, 88}, {8, 8},
                       {8, 88},  {88, 8},  {77, 65}, {19, 31}, {65, 19}, {31, 77}, {48, 48},
                       {91, 47}, {5, 49},  {49, 91}, {47, 5}};
    for (Pt e : ends)
        lines.push_back({c, e});
    // Lines that start outside the boxes too.
    lines.push_back({{2, 10}, {93, 57}});
    lines.push_back({{93, 80}, {10, 3}});
    lines.push_back({{20, 93}, {70, 1}});
    lines.push_back({{85, 2}, {30, 94}});
    return lines;
}

class ZeroWidthLines : public ::testing::TestWithParam<std::pair<int, unsigned>> {};

TEST_P(ZeroWidthLines, MatchTheReferenceInsideEveryClip)
{
    auto [depth, bias] = GetParam();
    LinesServer s(depth, bias);
    ASSERT_TRUE(s.ok()) << s.stderrText();
    const std::vector<std::vector<Rect>> clips = {
        {},                                                      // the whole drawable
        {{20, 25, 50, 40}},                                      // one box: the fast kernels
        {{10, 10, 30, 30}, {45, 12, 40, 20}, {15, 55, 70, 25}},  // several: the general path
    };
    int cases = 0;
    // Copy takes the store-only routines, xor (on the cleared area, the same
    // pixels) the read-modify-write ones.
    for (uint32_t fn : {XCB_GX_COPY, XCB_GX_XOR})
        for (const auto &clip : clips)
            for (int cap : {XCB_CAP_STYLE_NOT_LAST, XCB_CAP_STYLE_BUTT})
                for (bool segment : {false, true})
                    for (const Line &l : octantLines()) {
                        s.reset();
                        s.change(XCB_GC_FUNCTION | XCB_GC_CAP_STYLE, {fn, (uint32_t)cap});
                        if (!clip.empty())
                            s.clip(clip);
                        if (segment) {
                            xcb_segment_t seg = {(int16_t)l.a.x, (int16_t)l.a.y, (int16_t)l.b.x,
                                                 (int16_t)l.b.y};
                            xcb_poly_segment(s.conn(), s.root(), s.gc(), 1, &seg);
                        } else {
                            xcb_point_t pts[] = {{(int16_t)l.a.x, (int16_t)l.a.y},
                                                 {(int16_t)l.b.x, (int16_t)l.b.y}};
                            xcb_poly_line(s.conn(), XCB_COORD_MODE_ORIGIN, s.root(), s.gc(), 2,
                                          pts);
                        }
                        std::vector<Pt> px = referenceLine(l.a, l.b, bias);
                        if (cap == XCB_CAP_STYLE_NOT_LAST)
                            px.pop_back();
                        // A polyline that ends where it starts is closed: under a
                        // single clip box the kernels leave its first pixel alone.
                        if (!segment && l.a == l.b && clip.size() <= 1)
                            px.clear();
                        std::vector<std::pair<Pt, uint32_t>> want;
                        for (Pt p : px) {
                            bool in = clip.empty();
                            for (const Rect &r : clip)
                                in = in || r.contains(p);
                            if (in)
                                want.push_back({p, s.fg});
                        }
                        std::string diff = firstDifference(s.pixels(), image(want));
                        ASSERT_EQ(diff, "")
                            << "line " << l.a.x << "," << l.a.y << " - " << l.b.x << "," << l.b.y
                            << " clip boxes " << clip.size() << " cap " << cap
                            << (segment ? " segment" : " line") << " function " << fn;
                        cases++;
                    }
    EXPECT_EQ(cases, 2 * 3 * 2 * 2 * (int)octantLines().size());
}

INSTANTIATE_TEST_SUITE_P(DepthsAndBiases, ZeroWidthLines,
                         ::testing::Values(std::make_pair(8, 0u), std::make_pair(8, 0xffu),
                                           std::make_pair(16, 216u), std::make_pair(24, 0x5au)));

// The pixels of a zero-width polyline in drawing order: each segment
// without its last pixel, the last pixel of the polyline at the end.
std::vector<Pt> referencePolyline(const std::vector<Pt> &pts, unsigned bias, bool drawLast)
{
    std::vector<Pt> out;
    for (size_t i = 0; i + 1 < pts.size(); i++) {
        std::vector<Pt> seg = referenceLine(pts[i], pts[i + 1], bias);
        out.insert(out.end(), seg.begin(), seg.end() - 1);
    }
    if (drawLast)
        out.push_back(pts.back());
    return out;
}

// Parity of the dash at position d of a list.
bool evenDash(const std::vector<int> &list, int d)
{
    int total = 0;
    for (int v : list)
        total += v;
    d %= total;
    for (size_t i = 0;; i = (i + 1) % list.size()) {
        if (d < list[i])
            return i % 2 == 0;
        d -= list[i];
    }
}

TEST(ThinDashes, ContinueAcrossVerticesWithOddListsAndOffsets)
{
    LinesServer s(8, 0);
    ASSERT_TRUE(s.ok()) << s.stderrText();
    const std::vector<Pt> poly = {{5, 5}, {60, 12}, {40, 70}, {88, 90}, {88, 30}};
    // An odd list repeats itself in the GC: 1 2 3 1 2 3.
    const std::vector<uint8_t> dashes = {1, 2, 3};
    const std::vector<int> stored = {1, 2, 3, 1, 2, 3};
    // Copy takes the store-only kernels, xor the general routine; on a
    // cleared area both give the same pixels.
    for (int fn : {XCB_GX_COPY, XCB_GX_XOR})
        for (int style : {XCB_LINE_STYLE_ON_OFF_DASH, XCB_LINE_STYLE_DOUBLE_DASH})
            for (int offset : {0, 4, 13})
                for (bool clipped : {false, true}) {
                    s.reset();
                    s.change(XCB_GC_FUNCTION | XCB_GC_LINE_STYLE, {(uint32_t)fn, (uint32_t)style});
                    xcb_set_dashes(s.conn(), s.gc(), (uint16_t)offset, (uint32_t)dashes.size(),
                                   dashes.data());
                    Rect box{0, 0, 70, 96};
                    if (clipped)
                        s.clip({box, {70, 0, 26, 50}});
                    std::vector<xcb_point_t> pts;
                    for (Pt p : poly)
                        pts.push_back({(int16_t)p.x, (int16_t)p.y});
                    xcb_poly_line(s.conn(), XCB_COORD_MODE_ORIGIN, s.root(), s.gc(),
                                  (uint32_t)pts.size(), pts.data());
                    std::vector<std::pair<Pt, uint32_t>> want;
                    std::vector<Pt> px = referencePolyline(poly, 0, true);
                    for (size_t k = 0; k < px.size(); k++) {
                        if (clipped && !box.contains(px[k]) && !Rect{70, 0, 26, 50}.contains(px[k]))
                            continue;
                        if (evenDash(stored, (int)k + offset)) {
                            want.push_back({px[k], s.fg});
                        } else if (style == XCB_LINE_STYLE_DOUBLE_DASH) {
                            want.push_back({px[k], s.bg});
                        }
                    }
                    EXPECT_EQ(firstDifference(s.pixels(), image(want)), "")
                        << "style " << style << " offset " << offset << " clipped " << clipped
                        << " function " << fn;
                }
}

TEST(ThinLines, TiledLinesTakeThePatternAtEachPixel)
{
    LinesServer s(8, 0);
    ASSERT_TRUE(s.ok()) << s.stderrText();
    // A 4 x 1 tile of four pixel values.
    xcb_pixmap_t tile = xcb_generate_id(s.conn());
    xcb_create_pixmap(s.conn(), 8, tile, s.root(), 4, 1);
    const uint8_t values[4] = {0x11, 0x22, 0x33, 0x44};
    xcb_put_image(s.conn(), XCB_IMAGE_FORMAT_Z_PIXMAP, tile, s.gc(), 4, 1, 0, 0, 0, 8, 4, values);
    const std::vector<Pt> poly = {{3, 7}, {70, 30}, {20, 88}};
    std::vector<xcb_point_t> pts;
    for (Pt p : poly)
        pts.push_back({(int16_t)p.x, (int16_t)p.y});
    for (int style : {XCB_LINE_STYLE_SOLID, XCB_LINE_STYLE_ON_OFF_DASH}) {
        s.reset();
        s.change(XCB_GC_LINE_STYLE | XCB_GC_FILL_STYLE | XCB_GC_TILE,
                 {(uint32_t)style, XCB_FILL_STYLE_TILED, tile});
        xcb_poly_line(s.conn(), XCB_COORD_MODE_ORIGIN, s.root(), s.gc(), 3, pts.data());
        std::vector<std::pair<Pt, uint32_t>> want;
        std::vector<Pt> px = referencePolyline(poly, 0, true);
        for (size_t k = 0; k < px.size(); k++)
            if (style == XCB_LINE_STYLE_SOLID || evenDash({4, 4}, (int)k))
                want.push_back({px[k], values[px[k].x % 4]});
        EXPECT_EQ(firstDifference(s.pixels(), image(want)), "") << "style " << style;
    }
    xcb_free_pixmap(s.conn(), tile);

    // A stipple of all ones: a transparent stipple draws double dashes in
    // the foreground and the background by switching the foreground; an
    // opaque one draws both parities with the fill unchanged.
    xcb_pixmap_t stipple = xcb_generate_id(s.conn());
    xcb_create_pixmap(s.conn(), 1, stipple, s.root(), 8, 8);
    xcb_gcontext_t sgc = xcb_generate_id(s.conn());
    uint32_t ones[] = {1, 0};
    xcb_create_gc(s.conn(), sgc, stipple, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, ones);
    xcb_rectangle_t all = {0, 0, 8, 8};
    xcb_poly_fill_rectangle(s.conn(), stipple, sgc, 1, &all);
    for (uint32_t fill : {XCB_FILL_STYLE_STIPPLED, XCB_FILL_STYLE_OPAQUE_STIPPLED}) {
        s.reset();
        s.change(XCB_GC_LINE_STYLE | XCB_GC_FILL_STYLE | XCB_GC_STIPPLE,
                 {XCB_LINE_STYLE_DOUBLE_DASH, fill, stipple});
        xcb_poly_line(s.conn(), XCB_COORD_MODE_ORIGIN, s.root(), s.gc(), 3, pts.data());
        std::vector<std::pair<Pt, uint32_t>> want;
        std::vector<Pt> px = referencePolyline(poly, 0, true);
        for (size_t k = 0; k < px.size(); k++) {
            bool even = evenDash({4, 4}, (int)k);
            want.push_back({px[k], even || fill == XCB_FILL_STYLE_OPAQUE_STIPPLED ? s.fg : s.bg});
        }
        EXPECT_EQ(firstDifference(s.pixels(), image(want)), "") << "fill " << fill;
        // The foreground is back where it was.
        xcb_rectangle_t dot = {90, 90, 1, 1};
        s.change(XCB_GC_FILL_STYLE, {XCB_FILL_STYLE_SOLID});
        xcb_poly_fill_rectangle(s.conn(), s.root(), s.gc(), 1, &dot);
        EXPECT_EQ(s.pixels()[90 * W + 90], s.fg);
    }
    xcb_free_gc(s.conn(), sgc);
    xcb_free_pixmap(s.conn(), stipple);
}

TEST(ThinPolylines, ClosedPolylineUnderXor)
{
    LinesServer s(8, 0);
    ASSERT_TRUE(s.ok()) << s.stderrText();
    const std::vector<Pt> tri = {{10, 10}, {60, 10}, {60, 60}, {10, 10}};
    std::vector<xcb_point_t> pts;
    for (Pt p : tri)
        pts.push_back({(int16_t)p.x, (int16_t)p.y});
    struct Case {
        int cap;
        bool twoBoxes;
        bool firstTwice;  // the first pixel is inverted twice (back to 0)
    } cases[] = {{XCB_CAP_STYLE_BUTT, false, false},
                 {XCB_CAP_STYLE_NOT_LAST, false, false},
                 {XCB_CAP_STYLE_BUTT, true, true}};
    for (const Case &c : cases) {
        s.reset();
        s.change(XCB_GC_FUNCTION | XCB_GC_CAP_STYLE, {XCB_GX_XOR, (uint32_t)c.cap});
        if (c.twoBoxes)
            s.clip({{0, 0, 80, 40}, {0, 40, 70, 40}});  // boxes that stay two
        xcb_poly_line(s.conn(), XCB_COORD_MODE_ORIGIN, s.root(), s.gc(), 4, pts.data());
        std::vector<std::pair<Pt, uint32_t>> want;
        for (Pt p : referencePolyline(tri, 0, false))
            want.push_back({p, s.fg});
        if (c.firstTwice)
            want.front().second = 0;
        EXPECT_EQ(firstDifference(s.pixels(), image(want)), "") << c.cap << " " << c.twoBoxes;
    }

    // Thin rectangle outlines are closed polylines: each pixel once.
    s.reset();
    s.change(XCB_GC_FUNCTION, {XCB_GX_XOR});
    xcb_rectangle_t r = {20, 30, 40, 25};
    xcb_poly_rectangle(s.conn(), s.root(), s.gc(), 1, &r);
    std::vector<std::pair<Pt, uint32_t>> want;
    for (int x = 20; x <= 60; x++) {
        want.push_back({{x, 30}, s.fg});
        want.push_back({{x, 55}, s.fg});
    }
    for (int y = 31; y < 55; y++) {
        want.push_back({{20, y}, s.fg});
        want.push_back({{60, y}, s.fg});
    }
    EXPECT_EQ(firstDifference(s.pixels(), image(want)), "");
}

std::set<Pt> covered(const std::vector<uint32_t> &px)
{
    std::set<Pt> s;
    for (int i = 0; i < W * H; i++)
        if (px[i])
            s.insert({i % W, i / W});
    return s;
}

TEST(WideLines, EveryJoinAndCapDrawsEachPixelOnceUnderXor)
{
    LinesServer s(8, 0);
    ASSERT_TRUE(s.ok()) << s.stderrText();
    const std::vector<std::vector<xcb_point_t>> lines = {
        {{10, 10}, {80, 20}, {30, 80}, {85, 85}},
        {{15, 15}, {75, 15}, {75, 75}, {15, 75}, {15, 15}},
        {{10, 50}, {85, 53}, {12, 57}},
    };
    for (int lw : {3, 8})
        for (int join : {XCB_JOIN_STYLE_MITER, XCB_JOIN_STYLE_ROUND, XCB_JOIN_STYLE_BEVEL})
            for (int cap : {XCB_CAP_STYLE_NOT_LAST, XCB_CAP_STYLE_BUTT, XCB_CAP_STYLE_ROUND,
                            XCB_CAP_STYLE_PROJECTING})
                for (int style : {XCB_LINE_STYLE_SOLID, XCB_LINE_STYLE_ON_OFF_DASH})
                    for (const auto &pts : lines) {
                        auto draw = [&](int fn) {
                            s.reset();
                            s.change(XCB_GC_FUNCTION | XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE |
                                         XCB_GC_CAP_STYLE | XCB_GC_JOIN_STYLE,
                                     {(uint32_t)fn, (uint32_t)lw, (uint32_t)style, (uint32_t)cap,
                                      (uint32_t)join});
                            xcb_poly_line(s.conn(), XCB_COORD_MODE_ORIGIN, s.root(), s.gc(),
                                          (uint32_t)pts.size(), pts.data());
                            return s.pixels();
                        };
                        std::vector<uint32_t> copy = draw(XCB_GX_COPY);
                        std::vector<uint32_t> xored = draw(XCB_GX_XOR);
                        SCOPED_TRACE(testing::Message() << "lw " << lw << " join " << join
                                                        << " cap " << cap << " style " << style);
                        ASSERT_EQ(xored.size(), (size_t)(W * H));
                        // Drawn twice, a pixel would be back to 0 and missing.
                        EXPECT_GT(covered(copy).size(), 50u);
                        EXPECT_EQ(covered(xored), covered(copy));
                        for (uint32_t v : xored)
                            ASSERT_TRUE(v == 0 || v == s.fg);
                    }
}

TEST(WideLines, SegmentsAndRectanglesGoThroughTheWideCode)
{
    LinesServer s(8, 0);
    ASSERT_TRUE(s.ok()) << s.stderrText();
    s.reset();
    s.change(XCB_GC_LINE_WIDTH | XCB_GC_CAP_STYLE, {4, XCB_CAP_STYLE_PROJECTING});
    xcb_segment_t seg = {10, 10, 20, 10};
    xcb_poly_segment(s.conn(), s.root(), s.gc(), 1, &seg);
    std::vector<std::pair<Pt, uint32_t>> want;
    for (int y = 8; y < 12; y++)
        for (int x = 8; x < 22; x++)
            want.push_back({{x, y}, s.fg});
    EXPECT_EQ(firstDifference(s.pixels(), image(want)), "");

    s.reset();
    s.change(XCB_GC_FUNCTION | XCB_GC_LINE_WIDTH, {XCB_GX_XOR, 4});
    xcb_rectangle_t r = {30, 30, 10, 10};
    xcb_poly_rectangle(s.conn(), s.root(), s.gc(), 1, &r);
    want.clear();
    for (int y = 28; y < 42; y++)
        for (int x = 28; x < 42; x++)
            if (!(x >= 32 && x < 38 && y >= 32 && y < 38))
                want.push_back({{x, y}, s.fg});
    EXPECT_EQ(firstDifference(s.pixels(), image(want)), "");
}

TEST(Polygons, FillRulesAndSharedEdges)
{
    LinesServer s(8, 0);
    ASSERT_TRUE(s.ok()) << s.stderrText();
    std::vector<xcb_point_t> star = {{48, 4}, {74, 84}, {6, 34}, {90, 34}, {22, 84}};
    s.reset();
    xcb_fill_poly(s.conn(), s.root(), s.gc(), XCB_POLY_SHAPE_COMPLEX, XCB_COORD_MODE_ORIGIN,
                  (uint32_t)star.size(), star.data());
    auto evenOdd = s.pixels();
    ASSERT_EQ(evenOdd.size(), (size_t)(W * H));
    EXPECT_EQ(evenOdd[50 * W + 48], 0u);
    EXPECT_EQ(evenOdd[12 * W + 48], s.fg);
    s.reset();
    s.change(XCB_GC_FILL_RULE, {XCB_FILL_RULE_WINDING});
    xcb_fill_poly(s.conn(), s.root(), s.gc(), XCB_POLY_SHAPE_COMPLEX, XCB_COORD_MODE_ORIGIN,
                  (uint32_t)star.size(), star.data());
    auto winding = s.pixels();
    EXPECT_EQ(winding[50 * W + 48], s.fg);
    // Winding fills a superset: the even-odd pixels plus the centre.
    for (int i = 0; i < W * H; i++) {
        if (evenOdd[i]) {
            ASSERT_EQ(winding[i], s.fg);
        }
    }

    // Polygons meeting along shared edges, under GXxor: their union is
    // covered once, with the right-most column and bottom row left out.
    for (int shape : {XCB_POLY_SHAPE_CONVEX, XCB_POLY_SHAPE_COMPLEX}) {
        s.reset();
        s.change(XCB_GC_FUNCTION, {XCB_GX_XOR});
        std::vector<std::vector<xcb_point_t>> polys = {
            {{10, 10}, {50, 10}, {23, 47}},
            {{50, 10}, {80, 10}, {80, 47}, {23, 47}},
            {{10, 10}, {23, 47}, {10, 47}},
            {{10, 47}, {80, 47}, {80, 80}, {10, 80}},
        };
        for (auto &p : polys)
            xcb_fill_poly(s.conn(), s.root(), s.gc(), (uint8_t)shape, XCB_COORD_MODE_ORIGIN,
                          (uint32_t)p.size(), p.data());
        std::vector<std::pair<Pt, uint32_t>> want;
        for (int y = 10; y < 80; y++)
            for (int x = 10; x < 80; x++)
                want.push_back({{x, y}, s.fg});
        EXPECT_EQ(firstDifference(s.pixels(), image(want)), "") << "shape " << shape;
    }

    // Relative coordinates.
    s.reset();
    std::vector<xcb_point_t> rel = {{20, 20}, {30, 0}, {0, 30}, {-30, 0}};
    xcb_fill_poly(s.conn(), s.root(), s.gc(), XCB_POLY_SHAPE_CONVEX, XCB_COORD_MODE_PREVIOUS, 4,
                  rel.data());
    std::vector<std::pair<Pt, uint32_t>> want;
    for (int y = 20; y < 50; y++)
        for (int x = 20; x < 50; x++)
            want.push_back({{x, y}, s.fg});
    EXPECT_EQ(firstDifference(s.pixels(), image(want)), "");
}

}  // namespace

namespace {

// Extreme but legal requests: the widest lines, coordinates at the ends of
// their range, long relative polylines that wrap, huge dash offsets. The
// server draws them without fault and answers the next request.
TEST(LinesInput, ExtremeValuesAreDrawnSafely)
{
    LinesServer s(8, 0);
    ASSERT_TRUE(s.ok()) << s.stderrText();
    xcb_connection_t *c = s.conn();
    std::vector<xcb_point_t> far = {{-32768, -32768}, {32767, 32767}, {-32768, 32767}, {0, 0}};
    std::vector<xcb_point_t> rel(2000, xcb_point_t{32767, -32767});
    rel[0] = {10, 10};
    const uint8_t dashes[] = {255, 1, 7};
    // Dashed and xor-drawn wide lines over such lengths cost time in
    // proportion to their area, so the widest ones are solid copies.
    struct Case {
        uint32_t lw, fn, style;
    } cases[] = {
        {0, XCB_GX_XOR, XCB_LINE_STYLE_SOLID},        {0, XCB_GX_XOR, XCB_LINE_STYLE_DOUBLE_DASH},
        {1, XCB_GX_XOR, XCB_LINE_STYLE_DOUBLE_DASH},  {3, XCB_GX_XOR, XCB_LINE_STYLE_ON_OFF_DASH},
        {3, XCB_GX_COPY, XCB_LINE_STYLE_DOUBLE_DASH}, {1000, XCB_GX_COPY, XCB_LINE_STYLE_SOLID},
        {65535, XCB_GX_COPY, XCB_LINE_STYLE_SOLID}};
    for (const Case &k : cases)
        for (uint32_t cap : {XCB_CAP_STYLE_ROUND, XCB_CAP_STYLE_PROJECTING}) {
            s.reset();
            s.change(XCB_GC_FUNCTION | XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE | XCB_GC_CAP_STYLE |
                         XCB_GC_JOIN_STYLE,
                     {k.fn, k.lw, k.style, cap, XCB_JOIN_STYLE_ROUND});
            xcb_set_dashes(c, s.gc(), 65535, 3, dashes);
            xcb_poly_line(c, XCB_COORD_MODE_ORIGIN, s.root(), s.gc(), (uint32_t)far.size(),
                          far.data());
            xcb_poly_line(c, XCB_COORD_MODE_PREVIOUS, s.root(), s.gc(),
                          k.lw > 0 ? 4 : (uint32_t)rel.size(), rel.data());
            xcb_segment_t seg = {-32768, 5, 32767, 6};
            xcb_poly_segment(c, s.root(), s.gc(), 1, &seg);
            xcb_rectangle_t r = {32000, -32768, 65535, 65535};
            xcb_poly_rectangle(c, s.root(), s.gc(), 1, &r);
            s.sync();
            ASSERT_FALSE(xcb_connection_has_error(c)) << k.lw << " " << k.style << s.stderrText();
        }
    for (uint8_t shape : {XCB_POLY_SHAPE_COMPLEX, XCB_POLY_SHAPE_CONVEX}) {
        xcb_fill_poly(c, s.root(), s.gc(), shape, XCB_COORD_MODE_ORIGIN, (uint32_t)far.size(),
                      far.data());
        xcb_fill_poly(c, s.root(), s.gc(), shape, XCB_COORD_MODE_PREVIOUS, (uint32_t)rel.size(),
                      rel.data());
    }
    s.sync();
    EXPECT_FALSE(xcb_connection_has_error(c));
    EXPECT_EQ(s.pixels().size(), (size_t)(W * H));
}

}  // namespace

namespace {

// Lines in a depth-1 pixmap take the general routines (the kernels exist
// only for whole-byte pixels), which gather x-major pixels per unit.
TEST(ZeroWidthLinesInBitmaps, MatchTheReference)
{
    LinesServer s(8, 0);
    ASSERT_TRUE(s.ok()) << s.stderrText();
    xcb_connection_t *c = s.conn();
    xcb_pixmap_t bitmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, bitmap, s.root(), W, H);
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t none[] = {0};
    xcb_create_gc(c, gc, bitmap, XCB_GC_GRAPHICS_EXPOSURES, none);
    for (uint32_t fn : {XCB_GX_COPY, XCB_GX_XOR})
        for (int dashed : {0, 1})
            for (const Line &l : octantLines()) {
                uint32_t clear[] = {XCB_GX_COPY, 0, XCB_LINE_STYLE_SOLID};
                xcb_change_gc(c, gc, XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_LINE_STYLE,
                              clear);
                xcb_rectangle_t all = {0, 0, W, H};
                xcb_poly_fill_rectangle(c, bitmap, gc, 1, &all);
                uint32_t draw[] = {fn, 1,
                                   dashed ? XCB_LINE_STYLE_ON_OFF_DASH : XCB_LINE_STYLE_SOLID};
                xcb_change_gc(c, gc, XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_LINE_STYLE, draw);
                xcb_point_t pts[] = {{(int16_t)l.a.x, (int16_t)l.a.y},
                                     {(int16_t)l.b.x, (int16_t)l.b.y}};
                xcb_poly_line(c, XCB_COORD_MODE_ORIGIN, bitmap, gc, 2, pts);
                auto *img = xcb_get_image_reply(
                    c, xcb_get_image(c, XCB_IMAGE_FORMAT_XY_PIXMAP, bitmap, 0, 0, W, H, 1),
                    nullptr);
                ASSERT_NE(img, nullptr);
                const uint8_t *bits = xcb_get_image_data(img);
                const int stride = (W + 31) / 32 * 4;
                std::set<Pt> want;
                std::vector<Pt> px = referenceLine(l.a, l.b, 0);
                for (size_t k = 0; k < px.size(); k++)
                    if (!dashed || evenDash({4, 4}, (int)k))
                        want.insert(px[k]);
                std::set<Pt> got;
                for (int y = 0; y < H; y++)
                    for (int x = 0; x < W; x++)
                        if (bits[y * stride + x / 8] & (1 << (x % 8)))
                            got.insert({x, y});
                free(img);
                ASSERT_EQ(got, want) << "line " << l.a.x << "," << l.a.y << " - " << l.b.x << ","
                                     << l.b.y << " function " << fn << " dashed " << dashed;
            }
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, bitmap);
}

}  // namespace

namespace {

// Short and horizontal segments at every alignment in the row's units: the
// kernels fill horizontal segments longer than 3 pixels as word spans,
// shorter ones with Bresenham steps; both give the line's pixels.
TEST(ZeroWidthSegments, HorizontalSpansAtEveryAlignment)
{
    for (int depth : {8, 16, 24}) {
        LinesServer s(depth, 0);
        ASSERT_TRUE(s.ok()) << s.stderrText();
        for (int cap : {XCB_CAP_STYLE_NOT_LAST, XCB_CAP_STYLE_BUTT})
            for (uint32_t fn : {XCB_GX_COPY, XCB_GX_XOR})
                for (int x1 = 20; x1 < 28; x1++) {
                    s.reset();
                    s.change(XCB_GC_FUNCTION | XCB_GC_CAP_STYLE, {fn, (uint32_t)cap});
                    std::vector<xcb_segment_t> segs;
                    std::vector<std::pair<Pt, uint32_t>> want;
                    int row = 2;
                    for (int dx = -17; dx <= 17; dx++, row += 2) {
                        Pt a{x1, row}, b{x1 + dx, row};
                        segs.push_back({(int16_t)a.x, (int16_t)a.y, (int16_t)b.x, (int16_t)b.y});
                        std::vector<Pt> px = referenceLine(a, b, 0);
                        if (cap == XCB_CAP_STYLE_NOT_LAST)
                            px.pop_back();
                        for (Pt p : px)
                            want.push_back({p, s.fg});
                    }
                    xcb_poly_segment(s.conn(), s.root(), s.gc(), (uint32_t)segs.size(),
                                     segs.data());
                    ASSERT_EQ(firstDifference(s.pixels(), image(want)), "")
                        << "depth " << depth << " x1 " << x1 << " cap " << cap << " fn " << fn;
                }
    }
}

}  // namespace
