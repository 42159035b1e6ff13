// The pointer in the joined desktop: motion reaches every part of it, a
// grab confines the pointer to a window in desktop coordinates, and a warp
// to a point only another screen shows takes the cursor to that screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "framebuffer.h"
#include "server.h"

namespace tarn::test {
namespace {

// Screen 0 is smaller than screen 1: the desktop is 800x600 and its right
// and bottom bands show on screen 1 alone.
class XineramaPointerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            server_.startWithDisplayfd({"+xinerama", "-screen", "0", "640x480x24", "-screen", "1",
                                        "800x600x24", "-fbdir", dir_.path()}));
        c_ = server_.connect();
        ASSERT_NE(c_, nullptr);
        const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        ASSERT_EQ(xcb_setup_roots_length(xcb_get_setup(c_)), 1);
        ASSERT_EQ(s->width_in_pixels, 800);
        root_ = s->root;
        // A client's cursor on the root: cursors show, and this one is drawn.
        xcb_font_t font = xcb_generate_id(c_);
        xcb_open_font(c_, font, 6, "cursor");
        xcb_cursor_t cursor = xcb_generate_id(c_);
        xcb_create_glyph_cursor(c_, cursor, font, font, 68, 69, 0, 0, 0, 0xffff, 0xffff, 0xffff);
        xcb_change_window_attributes(c_, root_, XCB_CW_CURSOR, &cursor);
        Sync();
    }
    void TearDown() override
    {
        if (c_)
            xcb_disconnect(c_);
        ASSERT_TRUE(server_.stop());
        EXPECT_EQ(server_.stderrText().find("Sanitizer"), std::string::npos)
            << server_.stderrText();
        EXPECT_EQ(server_.stderrText().find("runtime error"), std::string::npos)
            << server_.stderrText();
    }
    void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    void Motion(int x, int y)
    {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, (int16_t)x,
                            (int16_t)y, 0);
        Sync();
    }
    void Warp(int x, int y)
    {
        xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, (int16_t)x, (int16_t)y);
        Sync();
    }
    std::pair<int, int> Pointer(xcb_window_t *child = nullptr)
    {
        auto *p = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
        if (!p)
            return {-1, -1};
        std::pair<int, int> at{p->root_x, p->root_y};
        if (child)
            *child = p->child;
        free(p);
        return at;
    }
    xcb_window_t Window(int x, int y, int w, int h)
    {
        xcb_window_t win = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, root_, (int16_t)x, (int16_t)y, (uint16_t)w,
                          (uint16_t)h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0,
                          nullptr);
        xcb_map_window(c_, win);
        Sync();
        return win;
    }
    // The pixels of a box of one screen's framebuffer.
    std::vector<uint32_t> Box(int screen, int x, int y, int w, int h)
    {
        std::string img = readFile(dir_.path() + "/Tarn_screen" + std::to_string(screen));
        std::vector<uint32_t> out;
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++)
                out.push_back(PixelAt(img, i, j));
        return out;
    }

    TempDir dir_{"xinerama-pointer"};
    TarnServer server_;
    xcb_connection_t *c_ = nullptr;
    xcb_window_t root_ = 0;
};

// The pointer layer never takes the pointer over a screen's edge: a warp
// does, to the first screen that shows the point, and motion then reaches
// the part of the desktop that screen shows.
TEST_F(XineramaPointerTest, WarpTakesTheCursorToTheScreenThatShowsThePoint)
{
    xcb_window_t win = Window(650, 450, 100, 100);
    Warp(20, 20);
    const std::vector<uint32_t> without = Box(1, 690, 490, 24, 24);
    Warp(700, 500);
    xcb_window_t child = 0;
    EXPECT_EQ(Pointer(&child), (std::pair<int, int>{700, 500}));
    EXPECT_EQ(child, win);
    // Screen 1 draws the cursor at the new place.
    EXPECT_TRUE(server_.waitUntil([&] { return Box(1, 690, 490, 24, 24) != without; }));
    struct {
        int x, y, wantX, wantY;
    } moves[] = {
        {790, 590, 790, 590},  // shown by screen 1 alone
        {799, 599, 799, 599},  // the desktop's last pixel
        {900, 700, 799, 599},  // past it
        {-5, 20, 0, 20},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.x);
        Motion(m.x, m.y);
        EXPECT_EQ(Pointer(), (std::pair<int, int>{m.wantX, m.wantY}));
    }
    // A point both screens show keeps the cursor on screen 1.
    Warp(30, 40);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{30, 40}));
    EXPECT_TRUE(server_.waitUntil([&] { return Box(1, 690, 490, 24, 24) == without; }));
    Warp(900, 20);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{799, 20}));
}

// A confine window is taken over every screen, in desktop coordinates.
TEST_F(XineramaPointerTest, GrabConfinesToTheWindowInDesktopCoordinates)
{
    xcb_window_t win = Window(600, 400, 150, 150);
    Warp(780, 580);
    auto *g = xcb_grab_pointer_reply(c_,
                                     xcb_grab_pointer(c_, 0, win, XCB_EVENT_MASK_POINTER_MOTION,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, win,
                                                      XCB_NONE, XCB_CURRENT_TIME),
                                     nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->status, XCB_GRAB_STATUS_SUCCESS);
    free(g);
    // The grab moves the pointer into the window.
    EXPECT_EQ(Pointer(), (std::pair<int, int>{749, 549}));
    Motion(790, 590);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{749, 549}));
    Motion(10, 10);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{600, 400}));
    Warp(790, 10);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{749, 400}));
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    Sync();
    Motion(790, 590);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{790, 590}));
}

}  // namespace
}  // namespace tarn::test
