// Wide lines whose geometry reaches the ends of the 16-bit coordinate space,
// drawn by the real server (built with the sanitizers): their pixels are
// cut to the destination before coordinates are narrowed, so nothing wraps
// round into view and nothing visible is lost.
#include "drawing_test.h"

namespace {

using namespace drawtest;

class ClipBoundDrawTest : public DrawingTest {};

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
