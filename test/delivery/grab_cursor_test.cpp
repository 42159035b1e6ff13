// Pointer grabs through a real server: the confine window keeps the pointer
// inside when it moves and ends the grab when it leaves the screen, the
// grab's cursor is the one shown while the grab lasts, and motion queued
// under a frozen grab is played inside the confine window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "xcbfixture.h"

namespace {

using Conn = tarn::test::XcbClient;

class GrabCursorTest : public tarn::test::TwoClientTest {
  protected:
    GrabCursorTest() : TwoClientTest("800x700x24") {}

    xcb_window_t Window(int x, int y, int w, int h, xcb_cursor_t cursor = XCB_NONE,
                        uint32_t events = 0)
    {
        xcb_window_t id = xcb_generate_id(a_.c);
        uint32_t values[] = {events, cursor};
        xcb_create_window(a_.c, XCB_COPY_FROM_PARENT, id, a_.root, (int16_t)x, (int16_t)y,
                          (uint16_t)w, (uint16_t)h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
        xcb_map_window(a_.c, id);
        Sync(a_);
        return id;
    }

    // A 16x16 cursor with its hot spot at (hot, hot).
    xcb_cursor_t Cursor(int hot)
    {
        xcb_pixmap_t pm = xcb_generate_id(a_.c);
        xcb_create_pixmap(a_.c, 1, pm, a_.root, 16, 16);
        xcb_cursor_t id = xcb_generate_id(a_.c);
        xcb_create_cursor(a_.c, id, pm, pm, 0, 0, 0, 0xffff, 0xffff, 0xffff, (uint16_t)hot,
                          (uint16_t)hot);
        xcb_free_pixmap(a_.c, pm);
        return id;
    }

    void Motion(int x, int y)
    {
        xcb_test_fake_input(a_.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, a_.root, (int16_t)x,
                            (int16_t)y, 0);
        Sync(a_);
    }
    void Button(int type, int button)
    {
        xcb_test_fake_input(a_.c, (uint8_t)type, (uint8_t)button, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        Sync(a_);
    }

    std::pair<int, int> Pointer()
    {
        auto *r = xcb_query_pointer_reply(a_.c, xcb_query_pointer(a_.c, a_.root), nullptr);
        std::pair<int, int> p{r ? r->root_x : -1, r ? r->root_y : -1};
        free(r);
        return p;
    }

    // Whether the cursor shown now is the one of window w.
    bool Shows(xcb_window_t w)
    {
        auto *r = xcb_test_compare_cursor_reply(a_.c, xcb_test_compare_cursor(a_.c, w, 1),
                                                nullptr);
        bool same = r && r->same;
        free(r);
        return same;
    }

    int GrabPointer(Conn &conn, xcb_window_t w, xcb_window_t confine, xcb_cursor_t cursor,
                    uint8_t mode = XCB_GRAB_MODE_ASYNC, uint16_t mask = 0)
    {
        auto *r = xcb_grab_pointer_reply(
            conn.c,
            xcb_grab_pointer(conn.c, 0, w, mask, mode, XCB_GRAB_MODE_ASYNC, confine, cursor,
                             XCB_CURRENT_TIME),
            nullptr);
        int s = r ? r->status : -1;
        free(r);
        return s;
    }

    void Move(xcb_window_t w, int x, int y)
    {
        uint32_t v[] = {(uint32_t)x, (uint32_t)y};
        xcb_configure_window(a_.c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, v);
        Sync(a_);
    }

};

// Moving the confine window of an active grab, explicit or activated from
// a passive button grab, takes the pointer along into the window; moving
// it wholly off the screen ends the grab.
TEST_F(GrabCursorTest, ConfineWindowMovesAndLeaves)
{
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "GrabButton" : "GrabPointer");
        xcb_window_t confine = Window(10, 10, 50, 40);
        Motion(30, 30);
        if (passive) {
            xcb_grab_button(a_.c, 0, a_.root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                            XCB_GRAB_MODE_ASYNC, confine, XCB_NONE, 1, XCB_MOD_MASK_ANY);
            Button(XCB_BUTTON_PRESS, 1);
        } else {
            ASSERT_EQ(GrabPointer(a_, a_.root, confine, XCB_NONE), XCB_GRAB_STATUS_SUCCESS);
        }
        EXPECT_EQ(GrabPointer(b_, b_.root, XCB_NONE, XCB_NONE),
                  XCB_GRAB_STATUS_ALREADY_GRABBED);
        Move(confine, 600, 600);
        // The window covers 600..649 x 600..639: the pointer's nearest
        // point inside is its top left corner.
        EXPECT_EQ(Pointer(), (std::pair<int, int>{600, 600}));
        Motion(10, 10);
        EXPECT_EQ(Pointer(), (std::pair<int, int>{600, 600}));
        Motion(790, 690);
        EXPECT_EQ(Pointer(), (std::pair<int, int>{649, 639}));
        // Partly off the screen: the visible part still confines.
        Move(confine, 780, 680);
        EXPECT_EQ(Pointer(), (std::pair<int, int>{780, 680}));
        EXPECT_EQ(GrabPointer(b_, b_.root, XCB_NONE, XCB_NONE),
                  XCB_GRAB_STATUS_ALREADY_GRABBED);
        Move(confine, 900, 100);
        EXPECT_EQ(GrabPointer(b_, b_.root, XCB_NONE, XCB_NONE), XCB_GRAB_STATUS_SUCCESS);
        xcb_ungrab_pointer(b_.c, XCB_CURRENT_TIME);
        Sync(b_);
        if (passive) {
            Button(XCB_BUTTON_RELEASE, 1);
            xcb_ungrab_button(a_.c, 1, a_.root, XCB_MOD_MASK_ANY);
        }
        xcb_destroy_window(a_.c, confine);
        Sync(a_);
    }
}

// The cursor shown during a grab: the grab's own, else the one found from
// the sprite window when it lies inside the grab window, else from the
// grab window. The window's cursor comes back with the ungrab.
TEST_F(GrabCursorTest, GrabCursorIsShown)
{
    xcb_cursor_t grabCursor = Cursor(0), changed = Cursor(5), outer = Cursor(2),
                 inner = Cursor(3), own = Cursor(4);
    xcb_window_t showsGrab = Window(700, 0, 10, 10, grabCursor);
    xcb_window_t showsChanged = Window(700, 20, 10, 10, changed);
    xcb_window_t grabWin = Window(100, 100, 200, 200, outer);
    xcb_window_t child = xcb_generate_id(a_.c);
    uint32_t cv[] = {inner};
    xcb_create_window(a_.c, XCB_COPY_FROM_PARENT, child, grabWin, 10, 10, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_CURSOR, cv);
    xcb_map_window(a_.c, child);
    xcb_window_t elsewhere = Window(400, 400, 50, 50, own);
    Motion(420, 420);
    ASSERT_TRUE(Shows(elsewhere));

    ASSERT_EQ(GrabPointer(a_, grabWin, XCB_NONE, grabCursor), XCB_GRAB_STATUS_SUCCESS);
    EXPECT_TRUE(Shows(showsGrab));
    xcb_change_active_pointer_grab(a_.c, changed, XCB_CURRENT_TIME, 0);
    Sync(a_);
    EXPECT_TRUE(Shows(showsChanged));
    // Without a grab cursor: the sprite is outside the grab window, so
    // the grab window's cursor shows; inside its child, the child's.
    xcb_change_active_pointer_grab(a_.c, XCB_NONE, XCB_CURRENT_TIME, 0);
    Sync(a_);
    EXPECT_TRUE(Shows(grabWin));
    Motion(120, 120);
    EXPECT_TRUE(Shows(child));
    Motion(420, 420);
    EXPECT_TRUE(Shows(grabWin));
    xcb_ungrab_pointer(a_.c, XCB_CURRENT_TIME);
    Sync(a_);
    EXPECT_TRUE(Shows(elsewhere));

    // A passive grab's cursor shows from its activation to its end.
    xcb_grab_button(a_.c, 0, elsewhere, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                    XCB_GRAB_MODE_ASYNC, XCB_NONE, grabCursor, 3, XCB_MOD_MASK_ANY);
    Sync(a_);
    EXPECT_TRUE(Shows(elsewhere));
    Button(XCB_BUTTON_PRESS, 3);
    EXPECT_TRUE(Shows(showsGrab));
    Button(XCB_BUTTON_RELEASE, 3);
    EXPECT_TRUE(Shows(elsewhere));
}

// Motion queued while a synchronous grab freezes the pointer is played
// inside the confine window once AllowEvents lets it go.
TEST_F(GrabCursorTest, QueuedMotionPlaysInsideTheConfineWindow)
{
    xcb_window_t confine = Window(100, 100, 50, 50);
    xcb_window_t other = Window(400, 400, 50, 50, XCB_NONE, XCB_EVENT_MASK_ENTER_WINDOW);
    Motion(120, 120);
    ASSERT_EQ(GrabPointer(a_, a_.root, confine, XCB_NONE, XCB_GRAB_MODE_SYNC,
                          XCB_EVENT_MASK_POINTER_MOTION),
              XCB_GRAB_STATUS_SUCCESS);
    Motion(420, 420);
    Motion(10, 130);
    xcb_allow_events(a_.c, XCB_ALLOW_ASYNC_POINTER, XCB_CURRENT_TIME);
    Sync(a_);
    std::vector<std::pair<int, int>> motions;
    bool entered = false;
    while (xcb_generic_event_t *ev = xcb_poll_for_event(a_.c)) {
        int type = ev->response_type & 0x7f;
        if (type == XCB_MOTION_NOTIFY) {
            auto *m = reinterpret_cast<xcb_motion_notify_event_t *>(ev);
            motions.emplace_back(m->root_x, m->root_y);
        } else if (type == XCB_ENTER_NOTIFY) {
            entered |= reinterpret_cast<xcb_enter_notify_event_t *>(ev)->event == other;
        }
        free(ev);
    }
    ASSERT_FALSE(motions.empty());
    for (auto [x, y] : motions) {
        EXPECT_TRUE(x >= 100 && x < 150 && y >= 100 && y < 150) << x << "," << y;
    }
    EXPECT_EQ(motions.back(), (std::pair<int, int>{100, 130}));
    EXPECT_FALSE(entered);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{100, 130}));
}

}  // namespace
