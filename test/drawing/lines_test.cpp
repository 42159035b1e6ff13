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

class TempDir {
  public:
    TempDir()
    {
        char tmpl[] = "/tmp/tarn-lines-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A server on one screen of the given depth with its framebuffer in a file,
// a client, and a GC on the root window.
class LinesServer {
  public:
    LinesServer(int depth, unsigned bias)
    {
        std::string screen = "128x128x" + std::to_string(depth);
        ok_ = server_.startWithDisplayfd(
            {"-fbdir", dir_.path(), "-screen", "0", screen, "-linebias", std::to_string(bias)});
        if (!ok_)
            return;
        conn_ = server_.connect();
        ok_ = conn_ && !xcb_connection_has_error(conn_);
        if (!ok_)
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        gc_ = xcb_generate_id(conn_);
        uint32_t v[] = {0};
        xcb_create_gc(conn_, gc_, root_, XCB_GC_GRAPHICS_EXPOSURES, v);
        sync();
        std::string path = dir_.path() + "/Tarn_screen0";
        fd_ = open(path.c_str(), O_RDONLY);
        ok_ = fd_ >= 0;
    }
    ~LinesServer()
    {
        if (conn_)
            xcb_disconnect(conn_);
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return ok_; }
    std::string stderrText() const { return server_.stderrText(); }
    xcb_connection_t *conn() const { return conn_; }
    xcb_gcontext_t gc() const { return gc_; }
    xcb_window_t root() const { return root_; }

    void sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }
    void change(uint32_t mask, std::vector<uint32_t> values)
    {
        xcb_change_gc(conn_, gc_, mask, values.data());
    }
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
    void clip(const std::vector<Rect> &rects)
    {
        std::vector<xcb_rectangle_t> r;
        for (const Rect &c : rects)
            r.push_back({(int16_t)c.x, (int16_t)c.y, (uint16_t)c.w, (uint16_t)c.h});
        xcb_set_clip_rectangles(conn_, XCB_CLIP_ORDERING_UNSORTED, gc_, 0, 0, (uint32_t)r.size(),
                                r.data());
    }

    // The pixels of [0, W) x [0, H) after a round trip.
    std::vector<uint32_t> pixels()
    {
        sync();
        unsigned char head[100];
        if (pread(fd_, head, sizeof head, 0) != (ssize_t)sizeof head)
            return {};
        uint32_t headerSize = be32(head), bpp = be32(head + 44), bpl = be32(head + 48);
        uint32_t ncolors = be32(head + 76);
        off_t base = headerSize + ncolors * 12;
        std::vector<unsigned char> rows((size_t)bpl * H);
        if (pread(fd_, rows.data(), rows.size(), base) != (ssize_t)rows.size())
            return {};
        std::vector<uint32_t> out(W * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const unsigned char *p = &rows[(size_t)y * bpl + x * (bpp / 8)];
                uint32_t v = p[0];
                if (bpp >= 16)
                    v |= p[1] << 8;
                if (bpp == 32)
                    v |= (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
                out[y * W + x] = v;
            }
        return out;
    }

    uint32_t fg = 0x5a, bg = 0x33;

  private:
    TempDir dir_;
    TarnServer server_;
    xcb_connection_t *conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
    int fd_ = -1;
    bool ok_ = false;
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
    for (const auto &clip : clips)
        for (int cap : {XCB_CAP_STYLE_NOT_LAST, XCB_CAP_STYLE_BUTT})
            for (bool segment : {false, true})
                for (const Line &l : octantLines()) {
                    s.reset();
                    s.change(XCB_GC_CAP_STYLE, {(uint32_t)cap});
                    if (!clip.empty())
                        s.clip(clip);
                    if (segment) {
                        xcb_segment_t seg = {(int16_t)l.a.x, (int16_t)l.a.y, (int16_t)l.b.x,
                                             (int16_t)l.b.y};
                        xcb_poly_segment(s.conn(), s.root(), s.gc(), 1, &seg);
                    } else {
                        xcb_point_t pts[] = {{(int16_t)l.a.x, (int16_t)l.a.y},
                                             {(int16_t)l.b.x, (int16_t)l.b.y}};
                        xcb_poly_line(s.conn(), XCB_COORD_MODE_ORIGIN, s.root(), s.gc(), 2, pts);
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
                    ASSERT_EQ(diff, "") << "line " << l.a.x << "," << l.a.y << " - " << l.b.x << ","
                                        << l.b.y << " clip boxes " << clip.size() << " cap " << cap
                                        << (segment ? " segment" : " line");
                    cases++;
                }
    EXPECT_EQ(cases, 3 * 2 * 2 * (int)octantLines().size());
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
