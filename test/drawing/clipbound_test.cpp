// Wide lines whose geometry reaches the ends of the 16-bit coordinate space,
// drawn by the real server (built with the sanitizers): their pixels are
// cut to the destination before coordinates are narrowed, so nothing wraps
// round into view and nothing visible is lost.
#include "drawing_test.h"
#include "large_ellipse_arcs.h"

namespace {

using namespace drawtest;

class ClipBoundDrawTest : public DrawingTest {};

// A zero-width dashed PolyArc of large ellipses onto the root window, found
// by the fuzzer to keep the server busy for many seconds (each ellipse is
// dashed along its whole path, far beyond the screen): it finishes, and a
// window of the screen shows the same dashes as a pixmap twice its size
// that holds all of them.
TEST_F(ClipBoundDrawTest, DashedLargeEllipsesOnTheRootFinish)
{
    std::vector<xcb_arc_t> arcs;
    const std::string hex = kLargeEllipseArcs;
    auto word = [&](size_t at) { return (uint16_t)std::stoul(hex.substr(at, 4), nullptr, 16); };
    for (size_t i = 0; i + 24 <= hex.size(); i += 24)
        arcs.push_back({(int16_t)word(i), (int16_t)word(i + 4), word(i + 8), word(i + 12),
                        (int16_t)word(i + 16), (int16_t)word(i + 20)});
    ASSERT_EQ(arcs.size(), 927u);
    uint32_t gc = Gc(Root(0), XCB_GC_LINE_STYLE, {XCB_LINE_STYLE_ON_OFF_DASH});
    xcb_poly_arc(C(), Root(0), gc, (uint32_t)arcs.size(), arcs.data());
    Sync();
    EXPECT_FALSE(xcb_connection_has_error(C()));

    // The ellipses moved so that a 200x100 window shows the
    // part around (0, 0), against a 400x300 pixmap that also holds it.
    uint32_t win = xcb_generate_id(C());
    xcb_create_window(C(), XCB_COPY_FROM_PARENT, win, Root(0), 5, 5, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(C(), win);
    uint32_t pix = Pixmap(Root(0), 400, 300, Depth(0));
    for (uint32_t d : {win, pix}) {
        uint32_t clear = Gc(d, XCB_GC_FOREGROUND, {0});
        xcb_rectangle_t all = {0, 0, 400, 300};
        xcb_poly_fill_rectangle(C(), d, clear, 1, &all);
        uint32_t dashed = Gc(d, XCB_GC_FOREGROUND | XCB_GC_LINE_STYLE,
                             {0xffffff, XCB_LINE_STYLE_ON_OFF_DASH});
        // Those that stay within 16-bit coordinates when moved.
        std::vector<xcb_arc_t> moved;
        for (const xcb_arc_t &a : arcs)
            if (a.x <= 32667 && a.y <= 32667)
                moved.push_back(a);
        if (d == pix)
            for (xcb_arc_t &a : moved) {
                a.x = (int16_t)(a.x + 100);
                a.y = (int16_t)(a.y + 100);
            }
        xcb_poly_arc(C(), d, dashed, (uint32_t)moved.size(), moved.data());
    }
    Image inWin = Get(win, 0, 0, 200, 100, Depth(0));
    Image inPix = Get(pix, 100, 100, 200, 100, Depth(0));
    ASSERT_EQ(inWin.w, 200);
    ASSERT_EQ(inPix.w, 200);
    int lit = 0;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 200; x++) {
            ASSERT_EQ(inWin.Get(x, y), inPix.Get(x, y)) << x << "," << y;
            lit += inWin.Get(x, y) != 0;
        }
    EXPECT_GT(lit, 0);
}

// A 65534-wide vertical line centred on x = -32768 covers x = -65535 ..
// -2: nothing of it lies in a window at x >= 0.
TEST_F(ClipBoundDrawTest, LineWiderThanTheSpaceLeftOfTheWindowPaintsNothingInIt)
{
    uint32_t win = xcb_generate_id(C());
    xcb_create_window(C(), XCB_COPY_FROM_PARENT, win, Root(0), 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(C(), win);
    for (uint32_t alu : {XCB_GX_COPY, XCB_GX_XOR}) {
        uint32_t gc =
            Gc(win, XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH, {alu, 0xff, 65534});
        xcb_point_t pts[2] = {{-32768, 10}, {-32768, 100}};
        xcb_poly_line(C(), XCB_COORD_MODE_ORIGIN, win, gc, 2, pts);
        Image img = Get(win, 0, 0, 200, 100, Depth(0));
        ASSERT_EQ(img.w, 200);
        EXPECT_TRUE(AreaIs(img, 0, 0, 200, 100, [](int, int) { return 0; })) << alu;
    }
}

// Lines along and down to the last row of a pixmap 32767 high paint what the
// same lines 1000 rows higher paint, moved down, among them round-capped
// lines under xor along y = 32767 whose upper half is in the pixmap.
TEST_F(ClipBoundDrawTest, LinesAtTheLastRowsKeepTheirVisiblePart)
{
    struct Case {
        uint32_t lw, cap, alu;
        std::vector<xcb_point_t> pts;
    } cases[] = {
        {10, XCB_CAP_STYLE_PROJECTING, XCB_GX_COPY, {{10, 32720}, {60, 32767}}},
        {10, XCB_CAP_STYLE_PROJECTING, XCB_GX_XOR, {{10, 32720}, {60, 32767}, {80, 32740}}},
        {20, XCB_CAP_STYLE_ROUND, XCB_GX_XOR, {{10, 32767}, {60, 32767}}},
        {21, XCB_CAP_STYLE_ROUND, XCB_GX_XOR, {{10, 32767}, {60, 32767}, {90, 32750}}},
    };
    uint32_t pix = Pixmap(Root(0), 100, 32767, 8);
    uint32_t clear = Gc(pix, XCB_GC_FOREGROUND, {0});
    for (const Case &c : cases) {
        xcb_rectangle_t all = {0, 0, 100, 32767};
        xcb_poly_fill_rectangle(C(), pix, clear, 1, &all);
        uint32_t gc =
            Gc(pix, XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH | XCB_GC_CAP_STYLE,
               {c.alu, 0x5a, c.lw, c.cap});
        std::vector<xcb_point_t> high = c.pts, low = c.pts;
        for (xcb_point_t &p : low)
            p.y = (int16_t)(p.y - 1000);
        xcb_poly_line(C(), XCB_COORD_MODE_ORIGIN, pix, gc, (uint32_t)high.size(), high.data());
        xcb_poly_line(C(), XCB_COORD_MODE_ORIGIN, pix, gc, (uint32_t)low.size(), low.data());
        Image hi = Get(pix, 0, 32700, 100, 67, 8);
        Image lo = Get(pix, 0, 31700, 100, 67, 8);
        ASSERT_EQ(hi.w, 100);
        ASSERT_EQ(lo.w, 100);
        EXPECT_TRUE(AreaIs(hi, 0, 0, 100, 67, [&](int x, int y) { return lo.Get(x, y); }))
            << "lw " << c.lw << " cap " << c.cap;
        int painted = 0;
        for (int y = 0; y < 67; y++)
            for (int x = 0; x < 100; x++)
                painted += hi.Get(x, y) != 0;
        EXPECT_GT(painted, 0) << "lw " << c.lw << " cap " << c.cap;
    }
}

}  // namespace
