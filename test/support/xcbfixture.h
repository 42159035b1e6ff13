// A test fixture for protocol tests on one default server: started and
// connected to in SetUp, and in TearDown stopped and checked to end
// cleanly, without a sanitizer or runtime-error report.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

    // The server ends cleanly, without a memory error or leak report.
    void TearDown() override
    {
        c_.reset();
        ASSERT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    xcb_atom_t Atom(const char *name) { return (xcb_atom_t)InternAtom(c_.get(), name, false); }

    TarnServer server_;
    Xcb c_;
    xcb_window_t root_ = 0;
};

}  // namespace tarn::test
