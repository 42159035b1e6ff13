// The provider in a running server: with the driver where it belongs GLX
// is offered (by both its names); with the driver hidden the server starts
// without GLX and serves its clients as before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "server.h"

namespace {

using tarn::test::TarnServer;

// Sets an environment variable for the servers started while it lives.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        if (const char *old = getenv(name))
            old_ = old, had_ = true;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char *name_;
    std::string old_;
    bool had_ = false;
};

bool HasExtension(xcb_connection_t *c, const std::string &name)
{
    xcb_query_extension_reply_t *r = xcb_query_extension_reply(
        c, xcb_query_extension(c, (uint16_t)name.size(), name.c_str()), nullptr);
    bool present = r && r->present;
    free(r);
    return present;
}

TEST(GlxProviderServerTest, OfferedWithTheDriverAndAbsentWithoutIt)
{
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "driver hidden" : "driver in place");
        std::unique_ptr<ScopedEnv> env;
        if (hidden)
            env = std::make_unique<ScopedEnv>("TARN_GLX_DRIVER_DIR", "/nonexistent/dri");
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "320x240x24", "-screen", "1",
                                               "320x240x8"}));
        env.reset();
        xcb_connection_t *c = server.connect();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(HasExtension(c, "GLX"), !hidden);
        EXPECT_EQ(HasExtension(c, "SGI-GLX"), !hidden);
        // Still served: a round trip.
        xcb_get_input_focus_reply_t *focus =
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        EXPECT_NE(focus, nullptr);
        free(focus);
        xcb_disconnect(c);
        auto status = server.stop();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 0) << server.stderrText();
    }
}

}  // namespace
