// The screen saver against a running server: xset turning it on after one
// second (the framebuffer file shows the saver window, or nothing changes
// when the screen blanks itself), xset s reset restoring the screen, and
// the SetScreenSaver, GetScreenSaver and ForceScreenSaver requests, and the
// saver window destroyed by a client.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <thread>

#include <X11/X.h>
#include <X11/XWDFile.h>
#include <xcb/xcb.h>

#include "access.h"
#include "server.h"

namespace tarn::test {
namespace {

constexpr int kW = 160, kH = 120;
constexpr int kX = 20, kY = 30, kWinW = 64, kWinH = 48;  // the white window

struct XcbDeleter {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};

class SaverTest : public ::testing::Test {
  protected:
    void start(std::vector<std::string> extra)
    {
        std::vector<std::string> args = {"-screen", "0",
                                         std::to_string(kW) + "x" + std::to_string(kH) + "x24",
                                         "-fbdir", dir.path};
        args.insert(args.end(), extra.begin(), extra.end());
        srv = std::make_unique<TarnServer>();
        ASSERT_TRUE(server().startWithDisplayfd(args));
        c.reset(server().connect());
        ASSERT_TRUE(c && !xcb_connection_has_error(c.get()));
        screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    }
    // Stops the server; any sanitizer report fails the test.
    void finish()
    {
        c.reset();
        if (!srv)
            return;
        server().stop();
        std::string err = server().stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
        srv.reset();
    }
    void TearDown() override { finish(); }
    TarnServer &server() { return *srv; }
    void sync() { free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr)); }

    // The pixels of the white window's area in the framebuffer file.
    std::vector<uint32_t> area()
    {
        sync();
        std::string file = readFile(dir.path + "/Tarn_screen0");
        std::vector<uint32_t> px;
        if (file.size() < sizeof(XWDFileHeader))
            return px;
        XWDFileHeader h;
        memcpy(&h, file.data(), sizeof h);
        size_t off = ntohl(h.header_size) + (size_t)ntohl(h.ncolors) * sz_XWDColor;
        size_t bpl = ntohl(h.bytes_per_line);
        bool msb = ntohl(h.byte_order) == MSBFirst;
        for (int y = kY; y < kY + kWinH; y++)
            for (int x = kX; x < kX + kWinW; x++) {
                size_t p = off + (size_t)y * bpl + (size_t)x * 4;
                if (p + 4 > file.size())
                    return {};
                const auto *b = reinterpret_cast<const uint8_t *>(file.data() + p);
                px.push_back(msb ? uint32_t(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3])
                                 : uint32_t(b[3] << 24 | b[2] << 16 | b[1] << 8 | b[0]));
            }
        return px;
    }
    void mapWhiteWindow()
    {
        uint32_t win = xcb_generate_id(c.get());
        uint32_t values[] = {screen->white_pixel};
        xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, win, screen->root, kX, kY, kWinW, kWinH, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          values);
        xcb_map_window(c.get(), win);
        sync();
    }
    bool waitForArea(const std::vector<uint32_t> &want)
    {
        return server().waitUntil([&] { return area() == want; });
    }

    TempDir dir;
    std::unique_ptr<TarnServer> srv;
    std::unique_ptr<xcb_connection_t, XcbDeleter> c;
    xcb_screen_t *screen = nullptr;
};

TEST_F(SaverTest, XsetTurnsTheSaverOnAndResetRestoresTheScreen)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string xset;
        bool window;  // a saver window covers the screen
    } cases[] = {
        {"blanking preferred: the screen blanks itself", {}, "s 1", false},
        {"-v: the root's background", {"-v"}, "s 1", true},
        {"-retro and noblank: the root tile", {"-retro", "-nocursor"}, "s noblank s 1", true},
        {"v (video blanking) and noblank", {"v"}, "s noblank s 1", true},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        start(cs.args);
        std::vector<uint32_t> root = area();  // the root's background there
        ASSERT_EQ(root.size(), size_t(kWinW * kWinH));
        mapWhiteWindow();
        std::vector<uint32_t> white(root.size(), 0xffffff);
        std::vector<uint32_t> shown = area();
        for (auto &p : shown)
            p &= 0xffffff;
        ASSERT_EQ(shown, white);
        ASSERT_NE(root, area());

        CommandResult r = runX(server().displayName(), "", "xset " + cs.xset);
        ASSERT_EQ(r.status, 0) << r.output;
        if (cs.window) {
            EXPECT_TRUE(waitForArea(root)) << std::hex << area()[0] << " want " << root[0];
        } else {
            std::this_thread::sleep_for(2500ms);
            EXPECT_NE(area(), root);
        }
        r = runX(server().displayName(), "", "xset s reset");
        ASSERT_EQ(r.status, 0) << r.output;
        std::vector<uint32_t> now = area();
        for (auto &p : now)
            p &= 0xffffff;
        EXPECT_EQ(now, white);
        finish();
    }
}

// Cycling moves the tiled saver window by up to 31 pixels: with the 4 by 4
// root tile the picture under it shifts away from the root's own.
TEST_F(SaverTest, CyclingMovesTheTiledSaverWindow)
{
    start({"-retro", "-nocursor"});  // the cursor shows under -retro
    std::vector<uint32_t> root = area();
    mapWhiteWindow();
    std::vector<uint32_t> white = area();
    CommandResult r = runX(server().displayName(), "", "xset s noblank s 1 1");
    ASSERT_EQ(r.status, 0) << r.output;
    // First the saver appears at (-32, -32), then each second it moves.
    EXPECT_TRUE(waitForArea(root));
    EXPECT_TRUE(server().waitUntil(
        [&] {
            std::vector<uint32_t> now = area();
            return now != root && now != white;
        },
        kPatience));
    r = runX(server().displayName(), "", "xset s reset");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(area(), white);
}

xcb_generic_error_t *setSaver(xcb_connection_t *c, int16_t timeout, int16_t interval, uint8_t blank,
                              uint8_t expose)
{
    return xcb_request_check(c, xcb_set_screen_saver_checked(c, timeout, interval, blank, expose));
}

TEST_F(SaverTest, SetAndGetScreenSaver)
{
    start({});
    auto get = [&] {
        return std::unique_ptr<xcb_get_screen_saver_reply_t, decltype(&free)>(
            xcb_get_screen_saver_reply(c.get(), xcb_get_screen_saver(c.get()), nullptr), &free);
    };
    auto g = get();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->timeout, 600);
    EXPECT_EQ(g->interval, 600);
    EXPECT_EQ(g->prefer_blanking, 1);
    EXPECT_EQ(g->allow_exposures, 1);

    EXPECT_EQ(setSaver(c.get(), 30, 0, 0, 0), nullptr);
    g = get();
    EXPECT_EQ(g->timeout, 30);
    EXPECT_EQ(g->interval, 0);
    EXPECT_EQ(g->prefer_blanking, 0);
    EXPECT_EQ(g->allow_exposures, 0);

    // -1 and Default restore the defaults.
    EXPECT_EQ(setSaver(c.get(), -1, -1, 2, 2), nullptr);
    g = get();
    EXPECT_EQ(g->timeout, 600);
    EXPECT_EQ(g->interval, 600);
    EXPECT_EQ(g->prefer_blanking, 1);
    EXPECT_EQ(g->allow_exposures, 1);

    struct Case {
        const char *what;
        int16_t timeout, interval;
        uint8_t blank, expose;
        uint32_t value;
    } bad[] = {
        {"timeout -2", -2, 0, 0, 0, 0xfffffffe},
        {"interval -5", 10, -5, 0, 0, 0xfffffffb},
        {"prefer blanking 3", 10, 10, 3, 0, 3},
        {"allow exposures 7", 10, 10, 0, 7, 7},
    };
    for (const Case &b : bad) {
        SCOPED_TRACE(b.what);
        xcb_generic_error_t *e = setSaver(c.get(), b.timeout, b.interval, b.blank, b.expose);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->error_code, XCB_VALUE);
        EXPECT_EQ(e->resource_id, b.value);
        free(e);
    }
    g = get();
    EXPECT_EQ(g->timeout, 600);  // nothing changed

    xcb_generic_error_t *e = xcb_request_check(c.get(), xcb_force_screen_saver_checked(c.get(), 2));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error_code, XCB_VALUE);
    EXPECT_EQ(e->resource_id, 2u);
    free(e);
    EXPECT_EQ(xcb_request_check(c.get(), xcb_force_screen_saver_checked(c.get(), 1)), nullptr);
    EXPECT_EQ(xcb_request_check(c.get(), xcb_force_screen_saver_checked(c.get(), 0)), nullptr);
}

// Forcing the saver on with blanking not preferred covers the screen with
// the saver window (which QueryTree leaves out); forcing it off removes it.
TEST_F(SaverTest, ForceScreenSaverShowsAndRemovesTheSaverWindow)
{
    start({"-v"});
    std::vector<uint32_t> root = area();
    mapWhiteWindow();
    std::vector<uint32_t> white = area();
    ASSERT_NE(white, root);
    auto children = [&] {
        auto *t = xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), screen->root), nullptr);
        int n = t ? t->children_len : -1;
        free(t);
        return n;
    };
    int before = children();
    auto force = [&](uint8_t mode) {
        return xcb_request_check(c.get(), xcb_force_screen_saver_checked(c.get(), mode));
    };
    ASSERT_EQ(force(1), nullptr);
    EXPECT_EQ(area(), root);
    EXPECT_EQ(children(), before);
    // Active again while on: nothing changes.
    ASSERT_EQ(force(1), nullptr);
    EXPECT_EQ(area(), root);
    ASSERT_EQ(force(0), nullptr);
    EXPECT_EQ(area(), white);
    // A window mapped while the saver is on stays below it.
    ASSERT_EQ(force(1), nullptr);
    mapWhiteWindow();
    EXPECT_EQ(area(), root);
    ASSERT_EQ(force(0), nullptr);
    EXPECT_EQ(area(), white);
}

// A client destroys the tiled saver's window with the rest of the root's
// children: the next cycle and the reset find the screen without it, and
// the saver comes back at the next activation.
TEST_F(SaverTest, SaverWindowDestroyedWithTheRootsChildren)
{
    start({});
    std::vector<uint32_t> root = area();
    mapWhiteWindow();
    std::vector<uint32_t> white = area();
    ASSERT_NE(white, root);
    auto force = [&](uint8_t mode) {
        return xcb_request_check(c.get(), xcb_force_screen_saver_checked(c.get(), mode));
    };
    // Tiled, on after a second and cycling every second.
    ASSERT_EQ(setSaver(c.get(), 1, 1, XCB_BLANKING_NOT_PREFERRED, XCB_EXPOSURES_ALLOWED), nullptr);
    ASSERT_TRUE(server().waitUntil([&] { return area() != white; }));
    xcb_destroy_subwindows(c.get(), screen->root);
    sync();
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(force(0), nullptr);
    EXPECT_EQ(area(), root);

    ASSERT_EQ(setSaver(c.get(), 0, 1, XCB_BLANKING_NOT_PREFERRED, XCB_EXPOSURES_ALLOWED), nullptr);
    mapWhiteWindow();
    EXPECT_EQ(area(), white);
    ASSERT_EQ(force(1), nullptr);
    EXPECT_NE(area(), white);
    ASSERT_EQ(force(0), nullptr);
    EXPECT_EQ(area(), white);
}

}  // namespace
}  // namespace tarn::test
