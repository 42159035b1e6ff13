// The software cursor across a server reset: the pointer shown on the
// second screen, its cursor recoloured, when the generation ends, and
// served again after it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "server.h"

namespace tarn::test {
namespace {

struct XcbClose {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Conn = std::unique_ptr<xcb_connection_t, XcbClose>;

xcb_window_t rootOf(xcb_connection_t *c, int screen)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem; i++)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : XCB_NONE;
}

// The root the pointer is on, from QueryPointer on any root.
xcb_window_t pointerRoot(xcb_connection_t *c)
{
    auto *r = xcb_query_pointer_reply(c, xcb_query_pointer(c, rootOf(c, 0)), nullptr);
    xcb_window_t root = r ? r->root : XCB_NONE;
    free(r);
    return root;
}

// The screen pixmap, and with it the cursor's damage tracker on it, goes
// before the cursor layer closes; the reset must not touch the tracker again.
TEST(SpriteReset, PointerOnTheSecondScreenAcrossResets)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "320x200x24", "-screen", "1",
                                           "300x180x8"}));
    for (int generation = 0; generation < 2; generation++) {
        SCOPED_TRACE(generation);
        Conn c(server.connect());
        ASSERT_TRUE(c && !xcb_connection_has_error(c.get())) << server.stderrText();
        xcb_window_t second = rootOf(c.get(), 1);
        ASSERT_NE(second, XCB_NONE);
        // A cursor of our own on that root, shown there and recoloured.
        xcb_pixmap_t bits = xcb_generate_id(c.get());
        xcb_create_pixmap(c.get(), 1, bits, second, 16, 16);
        xcb_cursor_t cursor = xcb_generate_id(c.get());
        xcb_create_cursor(c.get(), cursor, bits, bits, 0xffff, 0, 0, 0, 0, 0, 8, 8);
        xcb_change_window_attributes(c.get(), second, XCB_CW_CURSOR, &cursor);
        xcb_warp_pointer(c.get(), XCB_NONE, second, 0, 0, 0, 0, 40, 30);
        EXPECT_EQ(pointerRoot(c.get()), second);
        xcb_recolor_cursor(c.get(), cursor, 0xffd6, 0x2a, 0x2e02, 0xa6be, 0, 0);
        EXPECT_EQ(pointerRoot(c.get()), second);
        ASSERT_TRUE(server.signal(SIGHUP));
        EXPECT_TRUE(server.waitUntil([&] {
            free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
            return xcb_connection_has_error(c.get()) != 0;
        }));
    }
    Conn after(server.connect());
    ASSERT_TRUE(after && !xcb_connection_has_error(after.get())) << server.stderrText();
    EXPECT_NE(pointerRoot(after.get()), (xcb_window_t)XCB_NONE);
    EXPECT_TRUE(server.running());
    server.stop();
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

}  // namespace
}  // namespace tarn::test
