// The real server with its input devices: the connection block reports the
// core pointer's motion history, and after a reset (SIGHUP) the next
// generation makes the devices again.
#include <gtest/gtest.h>

#include <csignal>

#include <xcb/xcb.h>

#include "server.h"

namespace {

TEST(ServerInput, ConnectionBlockReportsTheMotionHistoryInEveryGeneration)
{
    tarn::test::TarnServer server;
    ASSERT_TRUE(
        server.startWithDisplayfd({"-screen", "0", "320x200x24", "-screen", "1", "160x100x16"}))
        << server.stderrText();
    for (int generation = 0; generation < 2; generation++) {
        if (generation == 1) {
            // SIGHUP resets the server: a new generation makes the devices again.
            ASSERT_TRUE(server.signal(SIGHUP));
        }
        xcb_connection_t *c = nullptr;
        ASSERT_TRUE(server.waitUntil([&] {
            c = server.connect();
            if (c && !xcb_connection_has_error(c))
                return true;
            if (c)
                xcb_disconnect(c);
            c = nullptr;
            return false;
        })) << server.stderrText();
        const xcb_setup_t *setup = xcb_get_setup(c);
        EXPECT_EQ(setup->motion_buffer_size, 256u);
        EXPECT_EQ(xcb_setup_roots_length(setup), 2);
        // The server answers after its devices are up.
        xcb_get_input_focus_reply_t *focus =
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        ASSERT_NE(focus, nullptr);
        free(focus);
        xcb_disconnect(c);
    }
    EXPECT_EQ(server.stderrText().find("couldn't enable device"), std::string::npos);
    EXPECT_EQ(server.stderrText().find("BUG"), std::string::npos);
}

}  // namespace
