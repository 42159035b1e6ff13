// A test fixture for protocol tests on one default server: started and
// connected to in SetUp, and in TearDown stopped and checked to end
// cleanly, without a sanitizer or runtime-error report.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include <xcb/xcb.h>

#include "server.h"
#include "../setup/xclients.h"

namespace tarn::test {

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd());
        c_.reset(server_.connect());
        ASSERT_TRUE(c_ && !xcb_connection_has_error(c_.get()));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data->root;
    }

    // The server ends cleanly, without a memory error or leak report. It is
    // stopped before its client leaves, so that it does not first reset for
    // a new generation only to end it at once.
    void TearDown() override
    {
        ASSERT_TRUE(server_.stop()) << server_.stderrText();
        c_.reset();
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    xcb_atom_t Atom(const char *name) { return (xcb_atom_t)InternAtom(c_.get(), name, false); }

    TarnServer server_;
    Xcb c_;
    xcb_window_t root_ = 0;
};

// One client of its own, disconnected when it goes, and its first root.
struct XcbClient {
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    ~XcbClient()
    {
        if (c)
            xcb_disconnect(c);
    }
};

// Two clients, a_ and b_, of a server with one screen of the given size
// (as "WIDTHxHEIGHTxDEPTH").
class TwoClientTest : public ::testing::Test {
  protected:
    explicit TwoClientTest(std::string screen) : screen_(std::move(screen)) {}

    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", screen_})) << server_.stderrText();
        Open(a_);
        Open(b_);
    }

    void Open(XcbClient &conn)
    {
        conn.c = server_.connect();
        ASSERT_TRUE(conn.c && !xcb_connection_has_error(conn.c));
        conn.root = xcb_setup_roots_iterator(xcb_get_setup(conn.c)).data->root;
    }

    // A GetInputFocus round trip.
    static void Sync(XcbClient &conn)
    {
        free(xcb_get_input_focus_reply(conn.c, xcb_get_input_focus(conn.c), nullptr));
    }

    TarnServer server_;
    XcbClient a_, b_;

  private:
    std::string screen_;
};

}  // namespace tarn::test
