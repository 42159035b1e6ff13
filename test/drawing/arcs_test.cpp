// Arcs drawn by the running server, checked pixel by pixel in its
// framebuffer file: thin arcs against a reference written from the arc's
// definition (the lattice point nearest the ellipse on each column or row),
// filled chords and pie slices against the pixels whose centres lie inside
// the region, wide arc chains drawn once under GXxor, clipping, and arcs at
// the edges of the 16-bit coordinate space.
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "framebuffer.h"
#include "server.h"

namespace {

using tarn::test::TarnServer;

constexpr int W = 96, H = 96;  // the area the tests look at

struct Pt {
    int x, y;
    bool operator<(const Pt &o) const { return x != o.x ? x < o.x : y < o.y; }
    bool operator==(const Pt &) const = default;
};

void PrintTo(const Pt &p, std::ostream *os) { *os << p.x << "," << p.y; }

struct Rect {
    int x, y, w, h;
    bool contains(Pt p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
};

// A server on one screen with its framebuffer in a file, a client and a GC
// on the root window.
class ArcServer : public tarn::test::FramebufferServer {
  public:
    explicit ArcServer(int depth = 8)
        : FramebufferServer("arcs", {"-screen", "0", "128x128x" + std::to_string(depth)})
    {}
    bool alive()
    {
        xcb_get_input_focus_reply_t *r =
            xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
        free(r);
        return r != nullptr;
    }
    // Copy, solid thin lines, no clip, chord mode; clears the area.
    void reset()
    {
        change(XCB_GC_CLIP_MASK, {XCB_NONE});
        change(XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_LINE_WIDTH |
                   XCB_GC_LINE_STYLE | XCB_GC_CAP_STYLE | XCB_GC_JOIN_STYLE | XCB_GC_FILL_STYLE |
                   XCB_GC_ARC_MODE,
               {XCB_GX_COPY, 0, 0, 0, XCB_LINE_STYLE_SOLID, XCB_CAP_STYLE_BUTT,
                XCB_JOIN_STYLE_MITER, XCB_FILL_STYLE_SOLID, XCB_ARC_MODE_CHORD});
        xcb_rectangle_t all = {0, 0, 128, 128};
        xcb_poly_fill_rectangle(conn_, root_, gc_, 1, &all);
        change(XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, {fg, bg});
    }
    void arcs(const std::vector<xcb_arc_t> &a)
    {
        xcb_poly_arc(conn_, root_, gc_, (uint32_t)a.size(), a.data());
    }
    void fillArcs(const std::vector<xcb_arc_t> &a)
    {
        xcb_poly_fill_arc(conn_, root_, gc_, (uint32_t)a.size(), a.data());
    }

    void clip(const std::vector<Rect> &rects) { clipTo(rects); }

    // The pixels of [0, W) x [0, H) after a round trip.
    std::vector<uint32_t> pixels() { return FramebufferServer::pixels(W, H); }
    std::set<Pt> covered()
    {
        std::vector<uint32_t> px = pixels();
        std::set<Pt> s;
        for (int i = 0; i < (int)px.size(); i++)
            if (px[i])
                s.insert({i % W, i / W});
        return s;
    }

    uint32_t fg = 0x5a, bg = 0x33;
};

std::string describe(const xcb_arc_t &a)
{
    return "arc " + std::to_string(a.x) + "," + std::to_string(a.y) + " " +
           std::to_string(a.width) + "x" + std::to_string(a.height) + " " +
           std::to_string(a.angle1) + " " + std::to_string(a.angle2);
}

// ---- the arc's definition ----------------------------------------------------------------

// The sweep of an arc as a start angle in [0, 360) and a non-negative
// extent of at most 360, in degrees.
struct Sweep {
    double start, extent;
    bool full;
};

Sweep sweepOf(const xcb_arc_t &a)
{
    double a1 = a.angle1 / 64.0, a2 = a.angle2 / 64.0;
    if (a2 >= 360 || a2 <= -360)
        return {0, 360, true};
    if (a2 < 0) {
        a1 += a2;
        a2 = -a2;
    }
    a1 = std::fmod(a1, 360.0);
    if (a1 < 0)
        a1 += 360;
    return {a1, a2, false};
}

bool angleIn(double theta, const Sweep &s, double slack = 0)
{
    if (s.full)
        return true;
    double d = std::fmod(theta - s.start + 720.0 + slack, 360.0);
    return d <= s.extent + 2 * slack;
}

// The point of the ellipse at a (skewed) angle in degrees: the protocol
// places it at (cx + w/2 cos a, cy - h/2 sin a).
struct PtD {
    double x, y;
};

// Thin arcs live on the lattice: the outline of an arc of width w passes
// through columns x and x + w.
PtD latticePoint(const xcb_arc_t &a, double deg)
{
    double r = deg * M_PI / 180;
    return {a.x + a.width / 2.0 * (1 + cos(r)), a.y + a.height / 2.0 * (1 - sin(r))};
}

// Dense points of the arc's own range, for distances.
std::vector<PtD> arcSamples(const xcb_arc_t &a)
{
    Sweep s = sweepOf(a);
    std::vector<PtD> out;
    int n = 20000;
    for (int i = 0; i <= n; i++)
        out.push_back(latticePoint(a, s.start + s.extent * i / n));
    return out;
}

double distanceTo(const std::vector<PtD> &pts, double x, double y)
{
    double best = 1e18;
    for (const PtD &p : pts)
        best = std::min(best, (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y));
    return std::sqrt(best);
}

// The reference outline of a thin arc: on each column where the ellipse is
// flatter than 45 degrees the lattice point nearest to it, on each row where
// it is steeper the same along the row; those of the arc's range. Points
// whose exact position lies half-way between two lattice points are ties
// either of which is right.
struct Reference {
    std::set<Pt> firm, ties;
};

Reference thinReference(const xcb_arc_t &arc)
{
    Reference ref;
    const double cx = arc.x + arc.width / 2.0, cy = arc.y + arc.height / 2.0;
    const double a = arc.width / 2.0, b = arc.height / 2.0;
    const Sweep s = sweepOf(arc);
    auto add = [&](double ex, double ey, int px, int py, bool tie) {
        double theta = atan2(-(ey - cy) / (b ? b : 1), (ex - cx) / (a ? a : 1)) * 180 / M_PI;
        if (!angleIn(theta, s))
            return;
        (tie ? ref.ties : ref.firm).insert({px, py});
    };
    // Columns: y = cy ± b sqrt(1 - ((x - cx)/a)^2) where |dy/dx| <= 1.
    for (int x = arc.x; x <= arc.x + arc.width; x++) {
        double u = a ? (x - cx) / a : 0;
        double root = 1 - u * u;
        if (root < 0)
            continue;
        double dy = b * std::sqrt(root);
        // |dy/dx| = b^2 |x - cx| / (a^2 dy)
        bool flat = a == 0 ? b == 0 : (dy > 0 && b * b * std::fabs(x - cx) <= a * a * dy);
        if (!flat && !(b == 0))
            continue;
        for (double ey : {cy - dy, cy + dy}) {
            double f = ey - std::floor(ey);
            bool tie = std::fabs(f - 0.5) < 1e-9;
            add(x, ey, x, (int)std::floor(ey + 0.5), tie);
            if (tie)
                add(x, ey, x, (int)std::floor(ey), true);
        }
    }
    for (int y = arc.y; y <= arc.y + arc.height; y++) {
        double v = b ? (y - cy) / b : 0;
        double root = 1 - v * v;
        if (root < 0)
            continue;
        double dx = a * std::sqrt(root);
        bool steep = b == 0 ? false : (a == 0 || a * a * std::fabs(y - cy) < b * b * dx || dx == 0);
        if (!steep)
            continue;
        for (double ex : {cx - dx, cx + dx}) {
            double f = ex - std::floor(ex);
            bool tie = std::fabs(f - 0.5) < 1e-9;
            add(ex, y, (int)std::floor(ex + 0.5), y, tie);
            if (tie)
                add(ex, y, (int)std::floor(ex), y, true);
        }
    }
    for (const Pt &p : ref.firm)
        ref.ties.erase(p);
    return ref;
}

// Checks a thin arc's pixels in the area against the reference: every
// pixel lies within 0.75 of the arc, and every firm reference pixel away
// from the arc's ends is drawn.
void expectThinArc(const std::set<Pt> &got, const xcb_arc_t &arc)
{
    SCOPED_TRACE(describe(arc));
    std::vector<PtD> samples = arcSamples(arc);
    for (const Pt &p : got)
        ASSERT_LE(distanceTo(samples, p.x, p.y), 0.75) << "stray pixel " << p.x << "," << p.y;
    Reference ref = thinReference(arc);
    Sweep s = sweepOf(arc);
    PtD e0 = latticePoint(arc, s.start), e1 = latticePoint(arc, s.start + s.extent);
    int checked = 0;
    for (const Pt &p : ref.firm) {
        if (p.x < 0 || p.y < 0 || p.x >= W || p.y >= H)
            continue;
        if (!s.full &&
            (std::hypot(p.x - e0.x, p.y - e0.y) < 1.5 || std::hypot(p.x - e1.x, p.y - e1.y) < 1.5))
            continue;
        checked++;
        EXPECT_TRUE(got.count(p)) << "missing " << p.x << "," << p.y;
    }
    (void)checked;
}

// Filled regions: 1 inside, 0 outside, -1 for centres within tol of a
// boundary. A pixel's centre is its integer coordinate, the ellipse's centre
// (x + width/2, y + height/2).
std::vector<int> fillReference(const xcb_arc_t &arc, bool pie, double tol = 0.02)
{
    std::vector<int> out(W * H, 0);
    const double cx = arc.x + arc.width / 2.0, cy = arc.y + arc.height / 2.0;
    const double a = arc.width / 2.0, b = arc.height / 2.0;
    const Sweep s = sweepOf(arc);
    auto at = [&](double deg) {
        double r = deg * M_PI / 180;
        return PtD{cx + a * cos(r), cy - b * sin(r)};
    };
    const PtD p0 = at(s.start), p1 = at(s.start + s.extent), mid = at(s.start + s.extent / 2);
    // Signed distance of q to the line through u and v.
    auto lineDist = [](PtD u, PtD v, PtD q) {
        double dx = v.x - u.x, dy = v.y - u.y, len = std::hypot(dx, dy);
        return len == 0 ? 1e9 : ((q.x - u.x) * dy - (q.y - u.y) * dx) / len;
    };
    auto rayDist = [&](PtD end, PtD q) {
        // Distance to the segment from the centre to end.
        PtD c{cx, cy};
        double dx = end.x - c.x, dy = end.y - c.y, l2 = dx * dx + dy * dy;
        double t = l2 ? ((q.x - c.x) * dx + (q.y - c.y) * dy) / l2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(q.x - (c.x + t * dx), q.y - (c.y + t * dy));
    };
    for (int py = 0; py < H; py++)
        for (int px = 0; px < W; px++) {
            PtD q{(double)px, (double)py};
            double X = q.x - cx, Y = q.y - cy;
            double F = (X * X) / (a * a) + (Y * Y) / (b * b) - 1;
            double g = std::hypot(2 * X / (a * a), 2 * Y / (b * b));
            double d = g > 0 ? std::fabs(F) / g : 1e9;
            int v = F < 0 ? 1 : 0;
            bool near = d < tol;
            if (!s.full) {
                if (pie) {
                    double theta = atan2(-Y / b, X / a) * 180 / M_PI;
                    bool in = angleIn(theta, s);
                    v = v && in;
                    near = near || rayDist(p0, q) < tol || rayDist(p1, q) < tol;
                } else {
                    double side = lineDist(p0, p1, q), arcSide = lineDist(p0, p1, mid);
                    v = v && side * arcSide > 0;
                    near = near || std::fabs(side) < tol;
                }
            }
            out[py * W + px] = near ? -1 : v;
        }
    return out;
}

void expectFilled(const std::vector<uint32_t> &px, const xcb_arc_t &arc, bool pie, uint32_t fg)
{
    ASSERT_EQ(px.size(), (size_t)(W * H));
    std::vector<int> ref = fillReference(arc, pie);
    int wrong = 0;
    std::string first;
    for (int i = 0; i < W * H; i++) {
        if (ref[i] < 0)
            continue;
        bool drawn = px[i] == fg;
        if (drawn != (ref[i] == 1)) {
            if (!wrong)
                first = std::to_string(i % W) + "," + std::to_string(i / W) +
                        (drawn ? " drawn" : " not drawn");
            wrong++;
        }
    }
    EXPECT_EQ(wrong, 0) << describe(arc) << (pie ? " pie" : " chord") << ": first " << first;
}

// Arcs of every kind: circles and ellipses of odd and even sizes, every
// start quadrant, negative extents, extents beyond 360 degrees, tiny radii.
std::vector<xcb_arc_t> arcTable()
{
    std::vector<xcb_arc_t> t;
    auto add = [&](int x, int y, int w, int h, int a1, int a2) {
        t.push_back({(int16_t)x, (int16_t)y, (uint16_t)w, (uint16_t)h, (int16_t)a1, (int16_t)a2});
    };
    add(10, 10, 70, 70, 0, 360 * 64);
    add(10, 10, 71, 71, 0, 360 * 64);
    add(5, 20, 85, 50, 0, 360 * 64);
    add(20, 5, 41, 84, 0, 360 * 64);
    add(30, 30, 2, 2, 0, 360 * 64);
    add(40, 40, 3, 5, 0, 360 * 64);
    add(40, 40, 1, 1, 0, 360 * 64);
    add(10, 10, 70, 70, 30 * 64, 400 * 64);  // beyond a full circle
    for (int q = 0; q < 4; q++) {
        int start = q * 90 * 64 + 20 * 64;
        add(8, 12, 80, 66, start, 100 * 64);
        add(12, 8, 67, 79, start, -135 * 64);  // negative extent
        add(20, 20, 50, 50, start + 7 * 64, 200 * 64);
    }
    add(10, 10, 70, 40, -45 * 64, 90 * 64);  // negative start
    add(10, 30, 76, 30, 90 * 64, 180 * 64);
    add(15, 15, 60, 60, 0, 180 * 64);
    add(15, 15, 60, 60, 180 * 64, 180 * 64);
    add(15, 15, 61, 60, 45 * 64, 270 * 64);
    return t;
}

TEST(ThinArcs, MatchTheReferenceAtSeveralPixelSizes)
{
    for (int depth : {8, 16, 24}) {
        ArcServer s(depth);
        ASSERT_TRUE(s.ok()) << s.stderrText();
        for (const xcb_arc_t &arc : arcTable()) {
            s.reset();
            s.arcs({arc});
            SCOPED_TRACE(depth);
            expectThinArc(s.covered(), arc);
        }
    }
}

TEST(ThinArcs, ClippedArcsDrawTheUnclippedPixelsInsideTheClip)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    const std::vector<std::vector<Rect>> clips = {
        {{20, 25, 50, 40}},
        {{0, 0, 30, 96}, {50, 10, 40, 40}, {40, 60, 50, 30}},
    };
    for (int style : {XCB_LINE_STYLE_SOLID, XCB_LINE_STYLE_ON_OFF_DASH})
        for (int lw : {0, 4})
            for (const xcb_arc_t &arc : arcTable()) {
                auto draw = [&](const std::vector<Rect> *clip) {
                    s.reset();
                    s.change(XCB_GC_LINE_STYLE | XCB_GC_LINE_WIDTH,
                             {(uint32_t)style, (uint32_t)lw});
                    if (clip)
                        s.clip(*clip);
                    s.arcs({arc});
                    return s.pixels();
                };
                std::vector<uint32_t> whole = draw(nullptr);
                for (const auto &clip : clips) {
                    std::vector<uint32_t> part = draw(&clip);
                    ASSERT_EQ(part.size(), whole.size());
                    for (int i = 0; i < W * H; i++) {
                        bool in = false;
                        for (const Rect &r : clip)
                            in = in || r.contains({i % W, i / W});
                        ASSERT_EQ(part[i], in ? whole[i] : 0u)
                            << describe(arc) << " style " << style << " lw " << lw << " at "
                            << i % W << "," << i / W;
                    }
                }
            }
}

TEST(ThinArcs, DashesFollowTheOutline)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    const xcb_arc_t arc = {10, 10, 70, 70, 0, 360 * 64};
    s.reset();
    s.arcs({arc});
    std::set<Pt> solid = s.covered();
    s.reset();
    s.change(XCB_GC_LINE_STYLE, {XCB_LINE_STYLE_ON_OFF_DASH});
    s.arcs({arc});
    std::set<Pt> dashed = s.covered();
    // The default dashes are 4 on, 4 off: about half the outline, all of it
    // on the solid outline.
    for (const Pt &p : dashed)
        EXPECT_TRUE(solid.count(p)) << p.x << "," << p.y;
    EXPECT_GT(dashed.size(), solid.size() * 4 / 10);
    EXPECT_LT(dashed.size(), solid.size() * 6 / 10);
    // Double dashes fill the gaps in the background pixel.
    s.reset();
    s.change(XCB_GC_LINE_STYLE, {XCB_LINE_STYLE_DOUBLE_DASH});
    s.arcs({arc});
    std::vector<uint32_t> px = s.pixels();
    int fgCount = 0, bgCount = 0;
    for (int i = 0; i < W * H; i++) {
        Pt p{i % W, i / W};
        if (px[i] == s.fg) {
            fgCount++;
            EXPECT_TRUE(dashed.count(p));
        } else if (px[i] == s.bg) {
            bgCount++;
            EXPECT_TRUE(solid.count(p) && !dashed.count(p));
        } else {
            EXPECT_EQ(px[i], 0u);
        }
    }
    EXPECT_EQ(fgCount + bgCount, (int)solid.size());
}

// Angles that are negative multiples of a full turn name the same place as
// 0: an arc from there is drawn as from 0, solid or dashed, and one whose
// sweep is a negative full turn is the whole ellipse.
TEST(ThinArcs, NegativeFullTurnsAreTheSameAngleAsZero)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    struct Case {
        int16_t angle1, angle2, sameAngle1, sameAngle2;
    };
    const Case cases[] = {
        {0, -360 * 64, 0, 360 * 64},
        {-360 * 64, 360 * 64, 0, 360 * 64},
        {-360 * 64, 90 * 64, 0, 90 * 64},
        {-360 * 64, -90 * 64, 0, -90 * 64},
        {90 * 64, -360 * 64, 90 * 64, 360 * 64},
    };
    for (int style : {XCB_LINE_STYLE_SOLID, XCB_LINE_STYLE_ON_OFF_DASH})
        for (const Case &c : cases) {
            auto draw = [&](int16_t a1, int16_t a2) {
                s.reset();
                s.change(XCB_GC_LINE_STYLE, {(uint32_t)style});
                s.arcs({{10, 12, 70, 50, a1, a2}});
                return s.covered();
            };
            std::set<Pt> got = draw(c.angle1, c.angle2);
            ASSERT_TRUE(s.alive())
                << "style " << style << " angles " << c.angle1 << " " << c.angle2;
            std::set<Pt> want = draw(c.sameAngle1, c.sameAngle2);
            // A dashed full turn runs the other way round from its start.
            if (style != XCB_LINE_STYLE_SOLID && (c.angle2 < 0) != (c.sameAngle2 < 0)) {
                std::set<Pt> solid;
                s.reset();
                s.arcs({{10, 12, 70, 50, 0, 360 * 64}});
                solid = s.covered();
                for (const Pt &p : got)
                    EXPECT_TRUE(solid.count(p)) << p.x << "," << p.y;
                EXPECT_GT(got.size(), solid.size() * 4 / 10);
                continue;
            }
            EXPECT_EQ(got, want) << "style " << style << " angles " << c.angle1 << " " << c.angle2;
        }
}

TEST(FilledArcs, CoverThePixelsWhoseCentresLieInside)
{
    for (int depth : {8, 16}) {
        ArcServer s(depth);
        ASSERT_TRUE(s.ok()) << s.stderrText();
        for (bool pie : {false, true})
            for (const xcb_arc_t &arc : arcTable()) {
                s.reset();
                s.change(XCB_GC_ARC_MODE, {pie ? XCB_ARC_MODE_PIE_SLICE : XCB_ARC_MODE_CHORD});
                s.fillArcs({arc});
                expectFilled(s.pixels(), arc, pie, s.fg);
            }
    }
}

TEST(FilledArcs, LargeEllipsesInDoublesAndLargeCirclesInIntegers)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    const std::vector<xcb_arc_t> arcs = {{-400, 10, 1000, 500, 0, 360 * 64},
                                         {-400, 10, 1000, 500, 70 * 64, 60 * 64},
                                         {-300, -200, 500, 1000, 250 * 64, -100 * 64},
                                         {-452, -452, 1000, 1000, 0, 360 * 64},
                                         {-452, -452, 1001, 1001, 300 * 64, 40 * 64}};
    for (bool pie : {false, true})
        for (const xcb_arc_t &arc : arcs) {
            s.reset();
            s.change(XCB_GC_ARC_MODE, {pie ? XCB_ARC_MODE_PIE_SLICE : XCB_ARC_MODE_CHORD});
            s.fillArcs({arc});
            expectFilled(s.pixels(), arc, pie, s.fg);
        }
}

TEST(ThinArcs, LargeEllipsesGoThroughTheWideCodeAndLargeCirclesStay)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    // Not a circle and over 800 wide: drawn as a wide arc of width one.
    const xcb_arc_t ellipse = {-400, 10, 1000, 400, 0, 360 * 64};
    s.reset();
    s.arcs({ellipse});
    std::set<Pt> got = s.covered();
    EXPECT_GT(got.size(), 80u);
    std::vector<PtD> samples = arcSamples(ellipse);
    for (const Pt &p : got)
        ASSERT_LE(distanceTo(samples, p.x, p.y), 1.0) << p.x << "," << p.y;
    // A circle of 1000 is traced by the thin-arc code, here clipped.
    const xcb_arc_t circle = {-452, -900, 1000, 1000, 0, 360 * 64};
    s.reset();
    s.arcs({circle});
    expectThinArc(s.covered(), circle);
}

TEST(FilledArcs, ChordAndPieSliceDifferByTheTriangleAtTheCentre)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    const std::vector<xcb_arc_t> arcs = {{10, 10, 76, 76, 30 * 64, 100 * 64},
                                         {10, 10, 76, 60, 200 * 64, 250 * 64}};
    for (const xcb_arc_t &arc : arcs) {
        s.reset();
        s.fillArcs({arc});
        std::set<Pt> chord = s.covered();
        s.reset();
        s.change(XCB_GC_ARC_MODE, {XCB_ARC_MODE_PIE_SLICE});
        s.fillArcs({arc});
        std::set<Pt> pie = s.covered();
        Sweep sw = sweepOf(arc);
        // Below 180 degrees the pie adds the triangle, above it takes it away.
        const std::set<Pt> &big = sw.extent < 180 ? pie : chord;
        const std::set<Pt> &small = sw.extent < 180 ? chord : pie;
        const double cx = arc.x + arc.width / 2.0, cy = arc.y + arc.height / 2.0;
        // Centres on the ellipse itself are ties either mode may take.
        std::vector<int> region = fillReference(arc, true);
        for (const Pt &p : small) {
            EXPECT_TRUE(big.count(p) || region[p.y * W + p.x] < 0)
                << describe(arc) << " " << p.x << "," << p.y;
        }
        // The difference lies in the triangle of the centre and the two ends.
        auto at = [&](double deg) {
            double r = deg * M_PI / 180;
            return PtD{cx + arc.width / 2.0 * cos(r), cy - arc.height / 2.0 * sin(r)};
        };
        PtD t[3] = {{cx, cy}, at(sw.start), at(sw.start + sw.extent)};
        auto cross = [](PtD o, PtD a, PtD b) {
            return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
        };
        int diff = 0;
        for (const Pt &p : big) {
            if (small.count(p))
                continue;
            diff++;
            PtD q{(double)p.x, (double)p.y};
            double c0 = cross(t[0], t[1], q), c1 = cross(t[1], t[2], q), c2 = cross(t[2], t[0], q);
            bool inside =
                (c0 >= -40 && c1 >= -40 && c2 >= -40) || (c0 <= 40 && c1 <= 40 && c2 <= 40);
            EXPECT_TRUE(inside) << describe(arc) << " " << p.x << "," << p.y;
        }
        EXPECT_GT(diff, 100);
    }
}

TEST(FilledArcs, SkippedArcsDrawNothing)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    s.reset();
    s.fillArcs(
        {{10, 10, 40, 40, 0, 0}, {10, 10, 0, 40, 0, 360 * 64}, {10, 10, 1, 41, 0, 360 * 64}});
    EXPECT_TRUE(s.covered().empty());
    s.fillArcs({{10, 10, 1, 40, 0, 360 * 64}});
    EXPECT_FALSE(s.covered().empty());
}

TEST(WideArcs, ChainsAreJoinedAndEachPixelIsDrawnOnceUnderXor)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    // A closed chain of three arcs: (60,40) over the top to (20,40), down
    // and round to (40,40), up and round back to (60,40).
    const std::vector<xcb_arc_t> chain = {{20, 20, 40, 40, 0, 180 * 64},
                                          {20, 30, 20, 20, 180 * 64, 180 * 64},
                                          {40, 35, 20, 10, 180 * 64, -180 * 64}};
    // An open chain of two arcs that meet and one apart from them.
    const std::vector<xcb_arc_t> open = {{10, 10, 70, 70, 0, 90 * 64},
                                         {10, 10, 70, 70, 90 * 64, 120 * 64},
                                         {55, 60, 30, 20, 180 * 64, 160 * 64}};
    for (const auto *arcs : {&chain, &open})
        for (int lw : {3, 8})
            for (int join : {XCB_JOIN_STYLE_MITER, XCB_JOIN_STYLE_ROUND, XCB_JOIN_STYLE_BEVEL})
                for (int cap : {XCB_CAP_STYLE_BUTT, XCB_CAP_STYLE_ROUND, XCB_CAP_STYLE_PROJECTING})
                    for (int style : {XCB_LINE_STYLE_SOLID, XCB_LINE_STYLE_ON_OFF_DASH,
                                      XCB_LINE_STYLE_DOUBLE_DASH}) {
                        auto draw = [&](int fn) {
                            s.reset();
                            s.change(XCB_GC_FUNCTION | XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE |
                                         XCB_GC_CAP_STYLE | XCB_GC_JOIN_STYLE,
                                     {(uint32_t)fn, (uint32_t)lw, (uint32_t)style, (uint32_t)cap,
                                      (uint32_t)join});
                            s.arcs(*arcs);
                            return s.pixels();
                        };
                        std::vector<uint32_t> copy = draw(XCB_GX_COPY);
                        std::vector<uint32_t> xored = draw(XCB_GX_XOR);
                        SCOPED_TRACE(testing::Message() << "lw " << lw << " join " << join
                                                        << " cap " << cap << " style " << style);
                        ASSERT_EQ(xored.size(), copy.size());
                        int n = 0;
                        for (int i = 0; i < W * H; i++) {
                            // Drawn twice, a pixel would be back to 0. The two
                            // phases of double dashes are drawn one after the
                            // other and may share the pixels where they meet.
                            if (style == XCB_LINE_STYLE_DOUBLE_DASH)
                                ASSERT_EQ(xored[i] != 0, copy[i] != 0)
                                    << "at " << i % W << "," << i / W;
                            else
                                ASSERT_EQ(xored[i], copy[i]) << "at " << i % W << "," << i / W;
                            n += copy[i] != 0;
                        }
                        ASSERT_GT(n, 100) << s.stderrText();
                    }
}

TEST(WideArcs, DashesCutTheBandAlongItsLength)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    const std::vector<xcb_arc_t> arcs = {{10, 10, 76, 76, 0, 360 * 64},
                                         {10, 20, 76, 50, 30 * 64, 250 * 64},
                                         {10, 10, 76, 76, 200 * 64, -150 * 64}};
    for (const xcb_arc_t &arc : arcs) {
        auto draw = [&](int style) {
            s.reset();
            s.change(XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE, {6, (uint32_t)style});
            uint8_t dashes[] = {12, 12};
            xcb_set_dashes(s.conn(), s.gc(), 0, 2, dashes);
            s.arcs({arc});
            return s.pixels();
        };
        std::vector<uint32_t> solid = draw(XCB_LINE_STYLE_SOLID);
        std::vector<uint32_t> onoff = draw(XCB_LINE_STYLE_ON_OFF_DASH);
        std::vector<uint32_t> twice = draw(XCB_LINE_STYLE_DOUBLE_DASH);
        int nSolid = 0, nOn = 0, nFg = 0, nBg = 0;
        for (int i = 0; i < W * H; i++) {
            nSolid += solid[i] != 0;
            nOn += onoff[i] != 0;
            // Butt ends: the dashes lie within the solid band.
            ASSERT_TRUE(!onoff[i] || solid[i]) << describe(arc) << " at " << i % W << "," << i / W;
            // Double dashes: the on dashes in the foreground, the gaps in the
            // background, together the whole band.
            ASSERT_EQ(twice[i] != 0, solid[i] != 0)
                << describe(arc) << " at " << i % W << "," << i / W;
            if (twice[i] == s.fg) {
                nFg++;
                EXPECT_TRUE(onoff[i]) << describe(arc) << " at " << i % W << "," << i / W;
            } else if (twice[i] == s.bg) {
                nBg++;
            }
        }
        EXPECT_GT(nOn, nSolid * 35 / 100) << describe(arc);
        EXPECT_LT(nOn, nSolid * 65 / 100) << describe(arc);
        EXPECT_EQ(nFg + nBg, nSolid) << describe(arc);
    }
}

TEST(Arcs, TiledDoubleDashesUseTheTileInBothPhases)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    // A 4x4 tile of two colours.
    xcb_pixmap_t tile = xcb_generate_id(s.conn());
    xcb_create_pixmap(s.conn(), 8, tile, s.root(), 4, 4);
    xcb_gcontext_t tgc = xcb_generate_id(s.conn());
    uint32_t v[] = {0x21};
    xcb_create_gc(s.conn(), tgc, tile, XCB_GC_FOREGROUND, v);
    xcb_rectangle_t all = {0, 0, 4, 4}, half = {0, 0, 2, 4};
    xcb_poly_fill_rectangle(s.conn(), tile, tgc, 1, &all);
    v[0] = 0x42;
    xcb_change_gc(s.conn(), tgc, XCB_GC_FOREGROUND, v);
    xcb_poly_fill_rectangle(s.conn(), tile, tgc, 1, &half);
    const xcb_arc_t arc = {10, 10, 70, 60, 20 * 64, 300 * 64};
    for (int lw : {0, 6}) {
        auto draw = [&](int style) {
            s.reset();
            s.change(XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE | XCB_GC_FILL_STYLE | XCB_GC_TILE,
                     {(uint32_t)lw, (uint32_t)style, XCB_FILL_STYLE_TILED, tile});
            s.arcs({arc});
            return s.pixels();
        };
        std::vector<uint32_t> solid = draw(XCB_LINE_STYLE_SOLID);
        std::vector<uint32_t> dashed = draw(XCB_LINE_STYLE_DOUBLE_DASH);
        int n = 0;
        for (int i = 0; i < W * H; i++) {
            ASSERT_EQ(dashed[i], solid[i]) << "lw " << lw << " at " << i % W << "," << i / W;
            n += solid[i] != 0;
        }
        EXPECT_GT(n, 100);
    }
    xcb_free_gc(s.conn(), tgc);
    xcb_free_pixmap(s.conn(), tile);
}

TEST(WideArcs, CapsExtendTheEnds)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    const xcb_arc_t arc = {16, 16, 64, 64, 30 * 64, 120 * 64};
    auto draw = [&](int cap) {
        s.reset();
        s.change(XCB_GC_LINE_WIDTH | XCB_GC_CAP_STYLE, {10, (uint32_t)cap});
        s.arcs({arc});
        return s.covered();
    };
    std::set<Pt> butt = draw(XCB_CAP_STYLE_BUTT), round = draw(XCB_CAP_STYLE_ROUND),
                 proj = draw(XCB_CAP_STYLE_PROJECTING);
    for (const Pt &p : butt) {
        EXPECT_TRUE(round.count(p)) << p.x << "," << p.y;
        EXPECT_TRUE(proj.count(p)) << p.x << "," << p.y;
    }
    for (const Pt &p : round)
        EXPECT_TRUE(proj.count(p)) << p.x << "," << p.y;
    // Each end gains a half disc of radius 5 (about 39 pixels) or a 10x5
    // square (50).
    EXPECT_NEAR((double)(round.size() - butt.size()), 2 * 39.3, 16);
    EXPECT_NEAR((double)(proj.size() - butt.size()), 2 * 50.0, 16);
    // The added pixels lie within the cap's reach of the arc's ends.
    const double cx = 48, cy = 48;
    PtD ends[2] = {{cx + 32 * cos(30 * M_PI / 180), cy - 32 * sin(30 * M_PI / 180)},
                   {cx + 32 * cos(150 * M_PI / 180), cy - 32 * sin(150 * M_PI / 180)}};
    for (const Pt &p : proj) {
        if (butt.count(p))
            continue;
        double d = std::min(std::hypot(p.x - ends[0].x, p.y - ends[0].y),
                            std::hypot(p.x - ends[1].x, p.y - ends[1].y));
        EXPECT_LE(d, 5 * std::sqrt(2.0) + 1) << p.x << "," << p.y;
    }
}

// Flat arcs are straight bands; a projecting cap carries each end half the
// line width further, so the band of a segment, and of a point, is a
// rectangle whose sides lie half the line width out from it. A pixel is
// inside when its centre (its integer coordinate) is, left and top edges
// included.
TEST(WideArcs, ProjectingCapsOfFlatArcsAreSquare)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    struct Case {
        xcb_arc_t arc;
        int lw, style;
        std::vector<std::pair<double, double>> runs;  // along the arc's straight extent
    };
    const int solid = XCB_LINE_STYLE_SOLID, dashed = XCB_LINE_STYLE_ON_OFF_DASH;
    const std::vector<Case> cases = {
        {{20, 40, 50, 0, 0, 180 * 64}, 11, solid, {{0, 50}}},
        {{20, 40, 50, 0, 0, 180 * 64}, 12, solid, {{0, 50}}},
        {{20, 40, 50, 0, 180 * 64, 180 * 64}, 11, solid, {{0, 50}}},
        {{40, 20, 0, 50, 90 * 64, 180 * 64}, 12, solid, {{0, 50}}},
        {{48, 48, 0, 0, 0, 90 * 64}, 21, solid, {{0, 0}}},
        {{48, 48, 0, 0, 0, 90 * 64}, 22, solid, {{0, 0}}},
        {{15, 40, 60, 0, 180 * 64, 180 * 64}, 11, dashed, {{0, 20}, {40, 60}}},
        {{40, 15, 0, 60, 90 * 64, 180 * 64}, 12, dashed, {{0, 20}, {40, 60}}},
    };
    for (const Case &c : cases)
        for (int fn : {XCB_GX_COPY, XCB_GX_XOR}) {
            SCOPED_TRACE(testing::Message() << describe(c.arc) << " lw " << c.lw << " style "
                                            << c.style << " function " << fn);
            s.reset();
            s.change(XCB_GC_LINE_WIDTH | XCB_GC_CAP_STYLE | XCB_GC_LINE_STYLE | XCB_GC_FUNCTION,
                     {(uint32_t)fn, (uint32_t)c.lw, (uint32_t)c.style, XCB_CAP_STYLE_PROJECTING});
            if (c.style == dashed) {
                const uint8_t dashes[] = {20, 20};
                xcb_set_dashes(s.conn(), s.gc(), 0, 2, dashes);
            }
            s.arcs({c.arc});
            std::set<Pt> want;
            const bool vertical = c.arc.width == 0 && c.arc.height != 0;
            const double half = c.lw / 2.0;
            for (auto [from, to] : c.runs) {
                // Along the extent from the arc's x (or y), across from its
                // middle.
                const int a0 = (int)std::ceil(from - half), a1 = (int)std::ceil(to + half);
                const int b0 = (int)std::ceil(-half), b1 = (int)std::ceil(half);
                for (int a = a0; a < a1; a++)
                    for (int b = b0; b < b1; b++)
                        want.insert(vertical ? Pt{c.arc.x + b, c.arc.y + a}
                                             : Pt{c.arc.x + a, c.arc.y + b});
            }
            std::set<Pt> got = s.covered();
            for (const Pt &p : want)
                EXPECT_TRUE(got.count(p)) << "missing " << p.x << "," << p.y;
            for (const Pt &p : got)
                EXPECT_TRUE(want.count(p)) << "stray " << p.x << "," << p.y;
        }
}

TEST(WideArcs, JoinsFillTheCornerWhereArcsMeet)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    // The first arc ends at (40, 20) heading left, the second starts there
    // heading down; it ends at (60, 40) heading right where the first began
    // heading up, so the chain closes: two right-angled corners.
    const std::vector<xcb_arc_t> arcs = {{20, 20, 40, 40, 0, 90 * 64},
                                         {40, 0, 40, 40, 180 * 64, 90 * 64}};
    auto draw = [&](int join) {
        s.reset();
        s.change(XCB_GC_LINE_WIDTH | XCB_GC_JOIN_STYLE, {10, (uint32_t)join});
        s.arcs(arcs);
        return s.covered();
    };
    std::set<Pt> bevel = draw(XCB_JOIN_STYLE_BEVEL), miter = draw(XCB_JOIN_STYLE_MITER),
                 round = draw(XCB_JOIN_STYLE_ROUND);
    for (const Pt &p : bevel) {
        EXPECT_TRUE(miter.count(p)) << p.x << "," << p.y;
        EXPECT_TRUE(round.count(p)) << p.x << "," << p.y;
    }
    for (const Pt &p : round)
        EXPECT_TRUE(miter.count(p)) << p.x << "," << p.y;
    EXPECT_GT(miter.size(), round.size());
    EXPECT_GT(round.size(), bevel.size());
    // What the joins add lies at a corner's outside, within the miter's
    // reach of its meeting point.
    for (const Pt &p : miter) {
        if (bevel.count(p))
            continue;
        bool first =
            std::hypot(p.x - 40, p.y - 20) <= 5 * std::sqrt(2.0) + 1 && p.x <= 41 && p.y <= 21;
        bool second =
            std::hypot(p.x - 60, p.y - 40) <= 5 * std::sqrt(2.0) + 1 && p.x >= 59 && p.y >= 39;
        EXPECT_TRUE(first || second) << p.x << "," << p.y;
    }
}

TEST(WideArcs, LieWithinHalfTheLineWidthOfTheEllipse)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    for (int lw : {2, 5, 12})
        for (const xcb_arc_t &arc : arcTable()) {
            if (arc.width < 20 || arc.height < 20)
                continue;
            s.reset();
            s.change(XCB_GC_LINE_WIDTH, {(uint32_t)lw});
            s.arcs({arc});
            std::set<Pt> got = s.covered();
            // Pixel centres on the ellipse (sampled at the pixel centres'
            // coordinates) within half the line width, plus caps for butt
            // ends (none).
            std::vector<PtD> samples;
            Sweep sw = sweepOf(arc);
            for (int i = 0; i <= 20000; i++) {
                double r = (sw.start + sw.extent * i / 20000) * M_PI / 180;
                samples.push_back({arc.x + arc.width / 2.0 * (1 + cos(r)),
                                   arc.y + arc.height / 2.0 * (1 - sin(r))});
            }
            for (const Pt &p : got)
                ASSERT_LE(distanceTo(samples, p.x, p.y), lw / 2.0 + 0.75)
                    << describe(arc) << " lw " << lw << " stray " << p.x << "," << p.y;
            // The band's middle is drawn all along.
            for (size_t i = samples.size() / 20; i < samples.size() * 19 / 20; i += 97) {
                Pt p{(int)std::lround(samples[i].x), (int)std::lround(samples[i].y)};
                if (p.x >= 0 && p.y >= 0 && p.x < W && p.y < H && lw >= 5) {
                    EXPECT_TRUE(got.count(p))
                        << describe(arc) << " lw " << lw << " hole at " << p.x << "," << p.y;
                }
            }
        }
}

TEST(Arcs, NearTheSixteenBitLimitsDrawTheRightPixels)
{
    ArcServer s;
    ASSERT_TRUE(s.ok()) << s.stderrText();
    // A huge filled circle that covers the area.
    s.reset();
    s.fillArcs({{-30000, -30000, 60000, 60000, 0, 360 * 64}});
    EXPECT_EQ(s.covered().size(), (size_t)(W * H));
    // Huge thin and wide arcs whose outlines cross the area.
    const xcb_arc_t big = {-32768, 40, 65535, 65535, 0, 360 * 64};
    s.reset();
    s.arcs({big});
    std::set<Pt> got = s.covered();
    EXPECT_FALSE(got.empty());
    for (const Pt &p : got) {
        // The top of the circle: y = cy - r sqrt(1 - ((x - cx)/r)^2).
        double cx = big.x + big.width / 2.0, cy = big.y + big.height / 2.0, r = big.width / 2.0;
        double ey = cy - r * std::sqrt(1 - ((p.x - cx) / r) * ((p.x - cx) / r));
        EXPECT_LE(std::fabs(p.y - ey), 1.0) << p.x << "," << p.y;
    }
    s.reset();
    s.change(XCB_GC_LINE_WIDTH, {10});
    s.arcs({big});
    EXPECT_FALSE(s.covered().empty());
    // Arcs at the far ends of the space, every kind, draw nothing here and
    // leave the server serving.
    const std::vector<xcb_arc_t> far = {{32767, 32767, 65535, 65535, 0, 360 * 64},
                                        {32000, 100, 1000, 500, 45 * 64, 300 * 64},
                                        {-32768, -32768, 100, 100, 0, 360 * 64},
                                        {-32768, -32768, 65535, 200, 10 * 64, -200 * 64},
                                        {100, 32700, 65535, 65535, 0, 200 * 64}};
    for (int lw : {0, 1, 30})
        for (int style : {XCB_LINE_STYLE_SOLID, XCB_LINE_STYLE_DOUBLE_DASH})
            for (int fn : {XCB_GX_COPY, XCB_GX_XOR}) {
                s.reset();
                s.change(XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE | XCB_GC_FUNCTION,
                         {(uint32_t)lw, (uint32_t)style, (uint32_t)fn});
                s.arcs(far);
                s.fillArcs(far);
                ASSERT_TRUE(s.alive()) << "lw " << lw;
                EXPECT_TRUE(s.covered().empty()) << "lw " << lw << " style " << style;
            }
}

}  // namespace
