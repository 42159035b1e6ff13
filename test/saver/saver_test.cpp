// MIT-SCREEN-SAVER and DPMS against a running server: xset's DPMS settings
// and forced power levels (the framebuffer goes black and input brings it
// back), a client's own saver window shown when the saver turns on, with
// ScreenSaverNotify to selecting clients, QueryInfo's idle time, Suspend,
// the XINERAMA form, and bad requests in both byte orders.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "../Xext/ext_wire_fixture.h"
#include "../setup/xclients.h"
#include "framebuffer.h"
#include "server.h"
#include "shell.h"

namespace tarn::test {
namespace {

struct CommandResult {
    int status = -1;
    std::string output;
};

constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;

void Sync(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// A server with its framebuffers in files, one client, and a red window
// over the top left of screen 0.
class SaverServer : public ::testing::Test {
  protected:
    void Start(std::vector<std::string> args = {"-screen", "0", "160x120x24"})
    {
        args.insert(args.end(), {"-fbdir", dir_.path()});
        ASSERT_TRUE(server_.startWithDisplayfd(args)) << server_.stderrText();
        c_ = XcbConnect(server_.displayName());
        ASSERT_TRUE(c_);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
        win_ = Window(c_.get(), 0, 0, 40, 30, kRed);
    }
    void TearDown() override
    {
        c_.reset();
        server_.stop();
        std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    // A mapped child of the root with a background pixel.
    xcb_window_t Window(xcb_connection_t *c, int16_t x, int16_t y, uint16_t w, uint16_t h,
                        uint32_t pixel)
    {
        xcb_window_t id = xcb_generate_id(c);
        uint32_t v[] = {pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen_->root, x, y, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          v);
        xcb_map_window(c, id);
        Sync(c);
        return id;
    }
    uint32_t Pixel(int x, int y, int screen = 0)
    {
        Sync(c_.get());
        Image img = ReadScreen(dir_.path() + "/Tarn_screen" + std::to_string(screen));
        return img.width > x && img.height > y ? img.at(x, y) : 0xdeadbeef;
    }
    CommandResult Xset(const std::string &args)
    {
        CommandResult r;
        int st = -1;
        r.output = CommandOutput("DISPLAY=" + server_.displayName() +
                                     " XAUTHORITY=/nonexistent-tarn-xauthority timeout 20 xset " +
                                     args + " 2>&1",
                                 &st);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }
    void Motion(int16_t x, int16_t y)
    {
        xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, x, y,
                            0);
        Sync(c_.get());
    }

    TempDir dir_{"saver"};
    TarnServer server_;
    Xcb c_;
    xcb_screen_t *screen_ = nullptr;
    xcb_window_t win_ = 0;
};

// ---- DPMS ---------------------------------------------------------------------------------

using DpmsTest = SaverServer;

TEST_F(DpmsTest, XsetReadsAndChangesTheSettings)
{
    Start();
    CommandResult r = Xset("q");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("DPMS (Energy Star):\n  Standby: 0    Suspend: 0    Off: 0\n"
                            "  DPMS is Enabled\n  Monitor is On"),
              std::string::npos)
        << r.output;

    ASSERT_EQ(Xset("dpms 60 120 180").status, 0);
    ASSERT_EQ(Xset("-dpms").status, 0);
    r = Xset("q");
    EXPECT_NE(r.output.find("Standby: 60    Suspend: 120    Off: 180\n  DPMS is Disabled"),
              std::string::npos)
        << r.output;
    ASSERT_EQ(Xset("+dpms").status, 0);
    r = Xset("q");
    EXPECT_NE(r.output.find("DPMS is Enabled\n  Monitor is On"), std::string::npos) << r.output;
}

// A forced power level blanks every pixel of the framebuffer; drawing goes
// on meanwhile, and injected input brings back what the screen shows.
TEST_F(DpmsTest, ForcedOffBlanksTheFramebufferUntilInput)
{
    Start();
    int16_t at = 50;
    for (const char *level : {"standby", "suspend", "off"}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(Pixel(5, 5), kRed);
        ASSERT_EQ(Xset(std::string("dpms force ") + level).status, 0);
        Image img = ReadScreen(dir_.path() + "/Tarn_screen0");
        ExpectScreen(img, [](int, int) { return 0u; });
        // Drawn while the display is off: shown once it is on again.
        Window(c_.get(), at, at, 10, 10, kGreen);
        EXPECT_EQ(Pixel(at + 5, at + 5), 0u);
        auto info = xcb_dpms_info_reply(c_.get(), xcb_dpms_info(c_.get()), nullptr);
        ASSERT_TRUE(info);
        EXPECT_NE(info->power_level, XCB_DPMS_DPMS_MODE_ON);
        free(info);

        Motion(100, 100);
        EXPECT_EQ(Pixel(5, 5), kRed);
        EXPECT_EQ(Pixel(at + 5, at + 5), kGreen);
        info = xcb_dpms_info_reply(c_.get(), xcb_dpms_info(c_.get()), nullptr);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->power_level, XCB_DPMS_DPMS_MODE_ON);
        free(info);
        EXPECT_NE(Xset("q").output.find("Monitor is On"), std::string::npos);
        at += 20;
    }
}

// Idleness alone never darkens the framebuffer: with the saver's time set
// to one second the pixels still show once it has come, DPMS stays on.
TEST_F(DpmsTest, IdlenessAloneKeepsThePixels)
{
    Start();
    ASSERT_EQ(Xset("s 1").status, 0);
    xcb_connection_t *c = c_.get();
    auto level = [&] {
        auto info = xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr);
        int l = info ? info->power_level : -1;
        free(info);
        return l;
    };
    auto saverOn = [&] {
        auto info = xcb_screensaver_query_info_reply(
            c, xcb_screensaver_query_info(c, screen_->root), nullptr);
        bool on = info && info->state == XCB_SCREENSAVER_STATE_ON;
        free(info);
        return on;
    };
    EXPECT_TRUE(server_.waitUntil(saverOn));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(level(), XCB_DPMS_DPMS_MODE_ON);
    EXPECT_EQ(Pixel(5, 5), kRed);
}

// The idle timer steps through the levels whose times are set; input at
// any level brings the display back on.
TEST_F(DpmsTest, IdleTimeoutsPowerTheDisplayDown)
{
    Start();
    xcb_connection_t *c = c_.get();
    auto level = [&] {
        auto info = xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr);
        int l = info ? info->power_level : -1;
        free(info);
        return l;
    };
    ASSERT_EQ(ErrorOf(c, xcb_dpms_set_timeouts_checked(c, 0, 1, 0)), 0);
    Motion(3, 3);
    EXPECT_TRUE(server_.waitUntil([&] { return level() == XCB_DPMS_DPMS_MODE_SUSPEND; }));
    EXPECT_EQ(Pixel(5, 5), 0u);
    Motion(4, 4);
    EXPECT_EQ(level(), XCB_DPMS_DPMS_MODE_ON);
    EXPECT_EQ(Pixel(5, 5), kRed);
    // Switched off, the timeouts do nothing.
    ASSERT_EQ(Xset("-dpms").status, 0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(level(), XCB_DPMS_DPMS_MODE_ON);
    EXPECT_EQ(Pixel(5, 5), kRed);
}

// Forcing the level on again (and Disable) lights the framebuffer; the
// power state goes through the screen saver, whose selecting clients hear
// of it.
TEST_F(DpmsTest, PowerLevelGoesThroughTheSaver)
{
    Start();
    xcb_connection_t *c = c_.get();
    xcb_screensaver_select_input(c, screen_->root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
    xcb_dpms_force_level(c, XCB_DPMS_DPMS_MODE_OFF);
    Sync(c);
    EXPECT_EQ(Pixel(5, 5), 0u);
    auto q =
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, screen_->root), nullptr);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->state, XCB_SCREENSAVER_STATE_ON);
    free(q);
    xcb_dpms_force_level(c, XCB_DPMS_DPMS_MODE_ON);
    Sync(c);
    EXPECT_EQ(Pixel(5, 5), kRed);
    xcb_dpms_force_level(c, XCB_DPMS_DPMS_MODE_SUSPEND);
    xcb_dpms_disable(c);
    Sync(c);
    EXPECT_EQ(Pixel(5, 5), kRed);
    int states[4], n = 0;
    while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
        if (n < 4)
            states[n++] = reinterpret_cast<xcb_screensaver_notify_event_t *>(e)->state;
        free(e);
    }
    ASSERT_EQ(n, 4);
    EXPECT_EQ(states[0], XCB_SCREENSAVER_STATE_ON);
    EXPECT_EQ(states[1], XCB_SCREENSAVER_STATE_OFF);
    EXPECT_EQ(states[2], XCB_SCREENSAVER_STATE_ON);
    EXPECT_EQ(states[3], XCB_SCREENSAVER_STATE_OFF);
}

TEST_F(DpmsTest, RequestsAndTheirErrors)
{
    Start();
    xcb_connection_t *c = c_.get();
    auto cap = xcb_dpms_capable_reply(c, xcb_dpms_capable(c), nullptr);
    ASSERT_TRUE(cap);
    EXPECT_TRUE(cap->capable);
    free(cap);
    auto ver = xcb_dpms_get_version_reply(c, xcb_dpms_get_version(c, 1, 1), nullptr);
    ASSERT_TRUE(ver);
    EXPECT_EQ(ver->server_major_version, 1);
    EXPECT_EQ(ver->server_minor_version, 1);
    free(ver);

    const struct {
        uint16_t standby, suspend, off;
        int error;
        uint32_t value;
    } timeouts[] = {
        {600, 300, 900, XCB_VALUE, 300},  // suspend before standby
        {10, 20, 15, XCB_VALUE, 15},      // off before suspend
        {10, 20, 20, 0, 0},               // equal steps
        {0, 0, 5, 0, 0},
        {10, 20, 0, 0, 0},
        {30, 0, 10, 0, 0},  // standby is not compared with off
        {1, 2, 3, 0, 0},
    };
    for (const auto &t : timeouts) {
        SCOPED_TRACE(testing::Message() << t.standby << " " << t.suspend << " " << t.off);
        uint32_t value = 0;
        EXPECT_EQ(ErrorOf(c, xcb_dpms_set_timeouts_checked(c, t.standby, t.suspend, t.off), &value),
                  t.error);
        if (t.error) {
            EXPECT_EQ(value, t.value);
        }
    }
    auto to = xcb_dpms_get_timeouts_reply(c, xcb_dpms_get_timeouts(c), nullptr);
    ASSERT_TRUE(to);
    EXPECT_EQ(to->standby_timeout, 1);
    EXPECT_EQ(to->suspend_timeout, 2);
    EXPECT_EQ(to->off_timeout, 3);
    free(to);

    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(c, xcb_dpms_force_level_checked(c, 4), &value), XCB_VALUE);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(ErrorOf(c, xcb_dpms_disable_checked(c)), 0);
    EXPECT_EQ(ErrorOf(c, xcb_dpms_force_level_checked(c, XCB_DPMS_DPMS_MODE_OFF)), XCB_MATCH);
    EXPECT_EQ(Pixel(5, 5), kRed);
    auto info = xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->state);
    free(info);
    EXPECT_EQ(ErrorOf(c, xcb_dpms_enable_checked(c)), 0);
    info = xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->state);
    EXPECT_EQ(info->power_level, XCB_DPMS_DPMS_MODE_ON);
    free(info);
}

// -dpms starts with power management off; it can be switched on.
TEST_F(DpmsTest, DpmsOptionStartsDisabled)
{
    Start({"-screen", "0", "160x120x24", "-dpms"});
    EXPECT_NE(Xset("q").output.find("DPMS is Disabled"), std::string::npos);
    EXPECT_EQ(ErrorOf(c_.get(), xcb_dpms_force_level_checked(c_.get(), 3)), XCB_MATCH);
}

// ---- MIT-SCREEN-SAVER ----------------------------------------------------------------------

using ScreenSaverTest = SaverServer;

// Sets a saver window of the whole screen with a background pixel.
xcb_void_cookie_t SetSaverWindow(xcb_connection_t *c, xcb_screen_t *s, uint32_t pixel,
                                 uint16_t w = 160, uint16_t h = 120)
{
    uint32_t v[] = {pixel};
    return xcb_screensaver_set_attributes_checked(c, s->root, 0, 0, w, h, 0,
                                                  XCB_WINDOW_CLASS_COPY_FROM_PARENT, 0,
                                                  XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, v);
}

std::vector<xcb_screensaver_notify_event_t> Notifies(xcb_connection_t *c, uint8_t base)
{
    Sync(c);
    std::vector<xcb_screensaver_notify_event_t> out;
    while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
        if ((e->response_type & 0x7f) == base)
            out.push_back(*reinterpret_cast<xcb_screensaver_notify_event_t *>(e));
        free(e);
    }
    return out;
}

uint8_t SaverEventBase(xcb_connection_t *c)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_screensaver_id);
    return ext && ext->present ? ext->first_event : 0;
}

TEST_F(ScreenSaverTest, ClientWindowShownOnActivateWithNotify)
{
    Start();
    xcb_connection_t *c = c_.get();
    uint8_t base = SaverEventBase(c);
    ASSERT_NE(base, 0);
    // Another client selects the events; a third selects cycles only.
    Xcb watcher = XcbConnect(server_.displayName());
    Xcb cycles = XcbConnect(server_.displayName());
    xcb_screensaver_select_input(watcher.get(), screen_->root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
    xcb_screensaver_select_input(cycles.get(), screen_->root, XCB_SCREENSAVER_EVENT_CYCLE_MASK);
    Sync(watcher.get());
    Sync(cycles.get());
    ASSERT_EQ(ErrorOf(c, SetSaverWindow(c, screen_, kBlue)), 0);

    ASSERT_EQ(Xset("s activate").status, 0);
    EXPECT_EQ(Pixel(5, 5), kBlue);
    EXPECT_EQ(Pixel(100, 100), kBlue);
    auto q =
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, screen_->root), nullptr);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->state, XCB_SCREENSAVER_STATE_ON);
    EXPECT_EQ(q->kind, XCB_SCREENSAVER_KIND_EXTERNAL);
    xcb_window_t saverWindow = q->saver_window;
    free(q);
    // The saver window is a real window, a child of the root.
    auto geom = xcb_get_geometry_reply(c, xcb_get_geometry(c, saverWindow), nullptr);
    ASSERT_TRUE(geom);
    EXPECT_EQ(geom->width, 160);
    free(geom);

    auto ev = Notifies(watcher.get(), base);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].state, XCB_SCREENSAVER_STATE_ON);
    EXPECT_EQ(ev[0].kind, XCB_SCREENSAVER_KIND_EXTERNAL);
    EXPECT_EQ(ev[0].root, screen_->root);
    EXPECT_EQ(ev[0].window, saverWindow);
    EXPECT_TRUE(ev[0].forced);
    EXPECT_TRUE(Notifies(cycles.get(), base).empty());

    ASSERT_EQ(Xset("s reset").status, 0);
    EXPECT_EQ(Pixel(5, 5), kRed);
    ev = Notifies(watcher.get(), base);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].state, XCB_SCREENSAVER_STATE_OFF);
    EXPECT_EQ(ErrorOf(c, xcb_map_window_checked(c, saverWindow)), XCB_WINDOW);

    // Unset: the server's own saver (it blanks itself, nothing drawn).
    xcb_screensaver_unset_attributes(c, screen_->root);
    Sync(c);
    ASSERT_EQ(Xset("s activate").status, 0);
    EXPECT_EQ(Pixel(5, 5), kRed);
    ev = Notifies(watcher.get(), base);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, XCB_SCREENSAVER_KIND_BLANKED);
}

// Only one client's attributes per screen: a second gets Access until the
// first leaves; the owner leaving while its window is up hands the screen
// to the server's own saver.
TEST_F(ScreenSaverTest, OneOwnerAtATime)
{
    Start({"-screen", "0", "160x120x24", "-v"});
    xcb_connection_t *c = c_.get();
    Xcb owner = XcbConnect(server_.displayName());
    ASSERT_EQ(ErrorOf(owner.get(), SetSaverWindow(owner.get(), screen_, kBlue)), 0);
    EXPECT_EQ(ErrorOf(c, SetSaverWindow(c, screen_, kGreen)), XCB_ACCESS);
    // The owner may replace its own.
    ASSERT_EQ(ErrorOf(owner.get(), SetSaverWindow(owner.get(), screen_, kGreen, 80, 60)), 0);
    ASSERT_EQ(Xset("s activate").status, 0);
    EXPECT_EQ(Pixel(5, 5), kGreen);
    EXPECT_NE(Pixel(100, 100), kGreen);

    owner.reset();
    // -v: the server's own saver window shows the root's background.
    EXPECT_TRUE(server_.waitUntil([&] { return Pixel(5, 5) != kGreen && Pixel(5, 5) != kRed; }));
    EXPECT_EQ(ErrorOf(c, SetSaverWindow(c, screen_, kBlue)), 0);
    ASSERT_EQ(Xset("s activate").status, 0);
    EXPECT_EQ(Pixel(5, 5), kBlue);
}

TEST_F(ScreenSaverTest, QueryInfoIdleTimeAndStates)
{
    Start();
    xcb_connection_t *c = c_.get();
    auto query = [&] {
        return std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&free)>(
            xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, screen_->root),
                                             nullptr),
            &free);
    };
    Motion(1, 1);
    auto a = query();
    ASSERT_TRUE(a);
    std::this_thread::sleep_for(600ms);
    auto b = query();
    ASSERT_TRUE(b);
    EXPECT_GE(b->ms_since_user_input, a->ms_since_user_input + 500);
    EXPECT_EQ(b->state, XCB_SCREENSAVER_STATE_OFF);
    EXPECT_LE(b->ms_until_server, 600000u - 500);
    EXPECT_GT(b->ms_until_server, 590000u);
    EXPECT_EQ(b->event_mask, 0u);
    EXPECT_EQ(b->kind, XCB_SCREENSAVER_KIND_BLANKED);

    xcb_screensaver_select_input(c, screen_->root, XCB_SCREENSAVER_EVENT_CYCLE_MASK);
    ASSERT_EQ(Xset("s 0").status, 0);
    auto d = query();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->state, XCB_SCREENSAVER_STATE_DISABLED);
    EXPECT_EQ(d->ms_until_server, 0u);
    EXPECT_EQ(d->event_mask, uint32_t(XCB_SCREENSAVER_EVENT_CYCLE_MASK));
    ASSERT_EQ(Xset("s noblank").status, 0);
    auto e = query();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, XCB_SCREENSAVER_KIND_INTERNAL);

    // Forced on before its time: on, for no time yet.
    ASSERT_EQ(Xset("s 100 s activate").status, 0);
    auto f = query();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->state, XCB_SCREENSAVER_STATE_ON);
    EXPECT_EQ(f->ms_until_server, 0u);
}

// Suspensions nest; while one lasts the saver never turns on by itself.
TEST_F(ScreenSaverTest, SuspendNestsAndHoldsTheSaverOff)
{
    Start({"-screen", "0", "160x120x24", "-v"});
    xcb_connection_t *c = c_.get();
    auto state = [&] {
        auto q = xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, screen_->root),
                                                  nullptr);
        int s = q ? q->state : -1;
        free(q);
        return s;
    };
    xcb_screensaver_suspend(c, 1);
    xcb_screensaver_suspend(c, 1);
    xcb_screensaver_suspend(c, 0);
    Sync(c);
    ASSERT_EQ(Xset("s 1 1").status, 0);
    std::this_thread::sleep_for(1800ms);
    EXPECT_EQ(state(), XCB_SCREENSAVER_STATE_OFF);
    EXPECT_EQ(Pixel(5, 5), kRed);
    xcb_screensaver_suspend(c, 0);
    Sync(c);
    // The idle time starts again; then the saver comes after its second.
    EXPECT_TRUE(server_.waitUntil([&] { return state() == XCB_SCREENSAVER_STATE_ON; }));
    EXPECT_TRUE(server_.waitUntil([&] { return Pixel(5, 5) != kRed; }));

    // A suspending client that leaves ends its suspension.
    Motion(2, 2);
    Xcb other = XcbConnect(server_.displayName());
    xcb_screensaver_suspend(other.get(), 1);
    Sync(other.get());
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(state(), XCB_SCREENSAVER_STATE_OFF);
    other.reset();
    EXPECT_TRUE(server_.waitUntil([&] { return state() == XCB_SCREENSAVER_STATE_ON; }));
}

TEST_F(ScreenSaverTest, SetAttributesChecks)
{
    Start();
    xcb_connection_t *c = c_.get();
    xcb_pixmap_t depth1 = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, depth1, screen_->root, 4, 4);
    const struct {
        const char *what;
        uint16_t w, bw;
        uint8_t cls, depth;
        uint32_t mask;
        std::vector<uint32_t> values;
        int error;
        uint32_t value;
    } cases[] = {
        {"zero width", 0, 0, 0, 0, 0, {}, XCB_VALUE, 0},
        {"class 3", 10, 0, 3, 0, 0, {}, XCB_VALUE, 3},
        {"InputOnly with a border", 10, 1, XCB_WINDOW_CLASS_INPUT_ONLY, 0, 0, {}, XCB_MATCH, 0},
        {"InputOnly with a depth", 10, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 24, 0, {}, XCB_MATCH, 0},
        {"depth without a visual", 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, 7, 0, {}, XCB_MATCH, 0},
        {"override-redirect 2", 10, 0, 0, 0, XCB_CW_OVERRIDE_REDIRECT, {2}, XCB_VALUE, 2},
        {"bit gravity 11", 10, 0, 0, 0, XCB_CW_BIT_GRAVITY, {11}, XCB_VALUE, 11},
        {"backing store 3", 10, 0, 0, 0, XCB_CW_BACKING_STORE, {3}, XCB_VALUE, 3},
        {"save-under 2", 10, 0, 0, 0, XCB_CW_SAVE_UNDER, {2}, XCB_VALUE, 2},
        {"unknown pixmap", 10, 0, 0, 0, XCB_CW_BACK_PIXMAP, {0x1234}, XCB_PIXMAP, 0x1234},
        {"pixmap of depth 1", 10, 0, 0, 0, XCB_CW_BACK_PIXMAP, {depth1}, XCB_MATCH, 0},
        {"unknown cursor", 10, 0, 0, 0, XCB_CW_CURSOR, {0x1234}, XCB_CURSOR, 0x1234},
        {"unknown colormap", 10, 0, 0, 0, XCB_CW_COLORMAP, {0x1234}, XCB_COLORMAP, 0x1234},
        {"every valid attribute",
         10,
         0,
         0,
         0,
         XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_WIN_GRAVITY |
             XCB_CW_BACKING_STORE | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER |
             XCB_CW_EVENT_MASK | XCB_CW_DONT_PROPAGATE | XCB_CW_COLORMAP | XCB_CW_CURSOR,
         {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1, 10, 10, 2, 1, 1, 0, 0, screen_->default_colormap, 0},
         0,
         0},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        uint32_t value = 0;
        EXPECT_EQ(ErrorOf(c,
                          xcb_screensaver_set_attributes_checked(
                              c, screen_->root, 0, 0, cs.w, 10, cs.bw, cs.cls, cs.depth,
                              XCB_COPY_FROM_PARENT, cs.mask, cs.values.data()),
                          &value),
                  cs.error);
        if (cs.error && cs.error != XCB_MATCH) {
            EXPECT_EQ(value, cs.value);
        }
    }
    EXPECT_EQ(ErrorOf(c, xcb_screensaver_select_input_checked(c, 0x1234, 1)), XCB_DRAWABLE);
}

// A saver window with a background pixmap, a border pixmap and a cursor
// that the client frees before the saver turns on: the attributes hold them.
TEST_F(ScreenSaverTest, HeldPixmapsOutliveTheirIds)
{
    Start();
    xcb_connection_t *c = c_.get();
    xcb_pixmap_t tile = xcb_generate_id(c);
    xcb_create_pixmap(c, screen_->root_depth, tile, screen_->root, 8, 8);
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t fg[] = {kGreen};
    xcb_create_gc(c, gc, tile, XCB_GC_FOREGROUND, fg);
    xcb_rectangle_t all = {0, 0, 8, 8};
    xcb_poly_fill_rectangle(c, tile, gc, 1, &all);
    xcb_cursor_t cursor = xcb_generate_id(c);
    xcb_font_t font = xcb_generate_id(c);
    xcb_open_font(c, font, 6, "cursor");
    xcb_create_glyph_cursor(c, cursor, font, font, 0, 1, 0, 0, 0, 0xffff, 0xffff, 0xffff);
    uint32_t v[] = {tile, tile, cursor};
    ASSERT_EQ(ErrorOf(c, xcb_screensaver_set_attributes_checked(
                             c, screen_->root, 10, 10, 50, 50, 2, XCB_WINDOW_CLASS_INPUT_OUTPUT, 0,
                             XCB_COPY_FROM_PARENT,
                             XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXMAP | XCB_CW_CURSOR, v)),
              0);
    xcb_free_pixmap(c, tile);
    xcb_free_cursor(c, cursor);
    ASSERT_EQ(Xset("s activate").status, 0);
    EXPECT_EQ(Pixel(20, 20), kGreen);  // inside
    EXPECT_EQ(Pixel(11, 11), kGreen);  // the border
    EXPECT_EQ(Pixel(5, 5), kRed);      // outside
    ASSERT_EQ(Xset("s reset").status, 0);
    EXPECT_EQ(Pixel(20, 20), kRed);
}

// Under XINERAMA the attributes reach every screen's copy of the root and
// the window shows on both; the selecting client hears of it once.
TEST_F(ScreenSaverTest, XineramaFormOnEveryScreen)
{
    Start({"+xinerama", "-screen", "0", "1024x768x24", "-screen", "1", "800x600x24"});
    xcb_connection_t *c = c_.get();
    uint8_t base = SaverEventBase(c);
    xcb_screensaver_select_input(c, screen_->root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
    ASSERT_EQ(ErrorOf(c, SetSaverWindow(c, screen_, kBlue, 700, 500)), 0);
    ASSERT_EQ(Xset("s activate").status, 0);
    EXPECT_EQ(Pixel(5, 5, 0), kBlue);
    EXPECT_EQ(Pixel(5, 5, 1), kBlue);
    EXPECT_EQ(Pixel(750, 550, 1), 0u);
    auto ev = Notifies(c, base);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].state, XCB_SCREENSAVER_STATE_ON);
    ASSERT_EQ(Xset("s reset").status, 0);
    EXPECT_EQ(Pixel(5, 5, 1), kRed);

    EXPECT_EQ(ErrorOf(c, xcb_screensaver_unset_attributes_checked(c, screen_->root)), 0);
    EXPECT_EQ(ErrorOf(c, xcb_screensaver_unset_attributes_checked(c, 0x1234)), XCB_DRAWABLE);
    ASSERT_EQ(Xset("s activate").status, 0);
    EXPECT_EQ(Pixel(5, 5, 0), kRed);
    EXPECT_EQ(Pixel(5, 5, 1), kRed);
}

// ---- raw requests in both byte orders ------------------------------------------------------

class SaverWireTest : public ExtWireFixture {};

TEST_P(SaverWireTest, LengthsAndMinorOpcodes)
{
    Start("MIT-SCREEN-SAVER");
    const uint32_t root = w_->root();
    const struct {
        const char *what;
        uint8_t minor;
        Bytes body;  // after the 4-byte header
        uint16_t words;
        uint8_t error;
    } cases[] = {
        {"QueryVersion short", 0, {}, 1, XCB_LENGTH},
        {"QueryInfo long", 1, W().u32(root).u32(0).take(), 3, XCB_LENGTH},
        {"SelectInput short", 2, W().u32(root).take(), 2, XCB_LENGTH},
        {"SetAttributes short", 3, W().u32(root).u32(0).u32(0).u32(0).u32(0).take(), 6, XCB_LENGTH},
        // One mask bit, no value word.
        {"SetAttributes without its value", 3,
         W().u32(root).u16(0).u16(0).u16(10).u16(10).u16(0).u8(0).u8(0).u32(0).u32(2).take(), 7,
         XCB_LENGTH},
        {"SetAttributes with a value too many", 3,
         W().u32(root).u16(0).u16(0).u16(10).u16(10).u16(0).u8(0).u8(0).u32(0).u32(0).u32(1).take(),
         8, XCB_LENGTH},
        {"UnsetAttributes long", 4, W().u32(root).u32(0).take(), 3, XCB_LENGTH},
        {"Suspend short", 5, {}, 1, XCB_LENGTH},
        {"minor 6", 6, W().u32(0).take(), 2, XCB_REQUEST},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        Bytes req = W().u8(major_).u8(cs.minor).u16(cs.words).take();
        req.insert(req.end(), cs.body.begin(), cs.body.end());
        ASSERT_TRUE(w_->send(req));
        ExpectError(w_->read(), *w_, cs.error, major_, cs.minor);
        ASSERT_TRUE(w_->roundTrip());
    }
    // A good QueryInfo in this byte order: the saver window id and state.
    ASSERT_TRUE(w_->send(W().u8(major_).u8(1).u16(2).u32(root).take()));
    auto p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(p->code, XCB_SCREENSAVER_STATE_OFF);
    EXPECT_NE(w_->u32At(*p, 8), 0u);
    EXPECT_EQ(w_->u32At(*p, 24), 0u);  // no selection
    // SetAttributes with its value swapped as the client's order says.
    ASSERT_TRUE(w_->send(W().u8(major_)
                             .u8(3)
                             .u16(8)
                             .u32(root)
                             .u16(0)
                             .u16(0)
                             .u16(10)
                             .u16(10)
                             .u16(0)
                             .u8(0)
                             .u8(0)
                             .u32(0)
                             .u32(XCB_CW_OVERRIDE_REDIRECT)
                             .u32(2)
                             .take()));
    p = w_->read();
    ExpectError(p, *w_, XCB_VALUE, major_, 3);
    EXPECT_EQ(w_->u32At(*p, 4), 2u);
    ASSERT_TRUE(w_->roundTrip());
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, SaverWireTest, ::testing::Bool());

class DpmsWireTest : public ExtWireFixture {};

TEST_P(DpmsWireTest, LengthsValuesAndMinorOpcodes)
{
    Start("DPMS");
    const struct {
        const char *what;
        uint8_t minor;
        Bytes body;
        uint16_t words;
        uint8_t error;
    } cases[] = {
        {"GetVersion short", 0, {}, 1, XCB_LENGTH},
        {"Capable long", 1, W().u32(0).take(), 2, XCB_LENGTH},
        {"GetTimeouts long", 2, W().u32(0).take(), 2, XCB_LENGTH},
        {"SetTimeouts short", 3, W().u16(1).u16(2).take(), 2, XCB_LENGTH},
        {"Enable long", 4, W().u32(0).take(), 2, XCB_LENGTH},
        {"Disable long", 5, W().u32(0).take(), 2, XCB_LENGTH},
        {"ForceLevel short", 6, {}, 1, XCB_LENGTH},
        {"Info long", 7, W().u32(0).take(), 2, XCB_LENGTH},
        {"minor 8", 8, W().u32(0).take(), 2, XCB_REQUEST},
        {"ForceLevel 4", 6, W().u16(4).u16(0).take(), 2, XCB_VALUE},
        {"SetTimeouts suspend before standby", 3, W().u16(600).u16(300).u16(900).u16(0).take(), 3,
         XCB_VALUE},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        Bytes req = W().u8(major_).u8(cs.minor).u16(cs.words).take();
        req.insert(req.end(), cs.body.begin(), cs.body.end());
        ASSERT_TRUE(w_->send(req));
        ExpectError(w_->read(), *w_, cs.error, major_, cs.minor);
        ASSERT_TRUE(w_->roundTrip());
    }
    // Timeouts swapped both ways.
    ASSERT_TRUE(w_->send(W().u8(major_).u8(3).u16(3).u16(258).u16(259).u16(260).u16(0).take()));
    ASSERT_TRUE(w_->send(W().u8(major_).u8(2).u16(1).take()));
    auto p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w_->u16At(*p, 8), 258);
    EXPECT_EQ(w_->u16At(*p, 10), 259);
    EXPECT_EQ(w_->u16At(*p, 12), 260);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, DpmsWireTest, ::testing::Bool());

}  // namespace
}  // namespace tarn::test
