// RANDR through libxcb's randr and through xrandr: the screen's one
// configuration, resizing with its notification, user modes, gamma,
// transforms, selection catch-up events and pointer confinement.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include <xcb/randr.h>
#include <xcb/xtest.h>

#include "shell.h"
#include "xcbfixture.h"
#include "xcbutil.h"

namespace tarn::test {
namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&free)>;
template <class T>
Reply<T> Own(T *p)
{
    return Reply<T>(p, &free);
}

class RandrTest : public ServerTest {
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        auto v = Own(xcb_randr_query_version_reply(
            c_.get(), xcb_randr_query_version(c_.get(), 1, 4), nullptr));
        ASSERT_TRUE(v);
        auto *ext = xcb_get_extension_data(c_.get(), &xcb_randr_id);
        ASSERT_TRUE(ext && ext->present);
        eventBase_ = ext->first_event;
        Resources();
    }
    // Reads the screen's CRTC, output and modes (by GetScreenResources).
    void Resources()
    {
        auto r = Own(xcb_randr_get_screen_resources_reply(
            c_.get(), xcb_randr_get_screen_resources(c_.get(), root_), nullptr));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->num_crtcs, 1);
        ASSERT_EQ(r->num_outputs, 1);
        crtc_ = xcb_randr_get_screen_resources_crtcs(r.get())[0];
        output_ = xcb_randr_get_screen_resources_outputs(r.get())[0];
        modes_.clear();
        const xcb_randr_mode_info_t *m = xcb_randr_get_screen_resources_modes(r.get());
        const uint8_t *names = xcb_randr_get_screen_resources_names(r.get());
        for (int i = 0; i < r->num_modes; i++) {
            modes_.push_back(
                {m[i], std::string(reinterpret_cast<const char *>(names), m[i].name_len)});
            names += m[i].name_len;
        }
    }
    std::string Xrandr(const std::string &args)
    {
        return CommandOutput("timeout 60 xrandr -display " + server_.displayName() + " " + args +
                             " 2>&1; echo rc=$?");
    }
    Reply<xcb_randr_get_crtc_info_reply_t> CrtcInfo()
    {
        return Own(xcb_randr_get_crtc_info_reply(
            c_.get(), xcb_randr_get_crtc_info(c_.get(), crtc_, XCB_CURRENT_TIME), nullptr));
    }
    Reply<xcb_get_geometry_reply_t> RootGeometry()
    {
        return Own(xcb_get_geometry_reply(c_.get(), xcb_get_geometry(c_.get(), root_), nullptr));
    }
    std::pair<int, int> Pointer()
    {
        auto p =
            Own(xcb_query_pointer_reply(c_.get(), xcb_query_pointer(c_.get(), root_), nullptr));
        return p ? std::pair<int, int>{p->root_x, p->root_y} : std::pair<int, int>{-1, -1};
    }
    void Motion(int x, int y)
    {
        xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, (int16_t)x,
                            (int16_t)y, 0);
        RoundTrip(c_.get());
    }
    // A client mode of the given size; its id (0 on error).
    xcb_randr_mode_t CreateMode(uint16_t w, uint16_t h, const std::string &name)
    {
        xcb_randr_mode_info_t info{};
        info.width = w;
        info.height = h;
        info.name_len = (uint16_t)name.size();
        auto r = Own(xcb_randr_create_mode_reply(
            c_.get(),
            xcb_randr_create_mode(c_.get(), root_, info, (uint32_t)name.size(), name.data()),
            nullptr));
        return r ? r->mode : 0;
    }
    xcb_randr_set_config_t SetCrtc(xcb_randr_mode_t mode, int16_t x, int16_t y, bool withOutput)
    {
        auto r = Own(xcb_randr_set_crtc_config_reply(
            c_.get(),
            xcb_randr_set_crtc_config(c_.get(), crtc_, XCB_CURRENT_TIME, XCB_CURRENT_TIME, x, y,
                                      mode, XCB_RANDR_ROTATION_ROTATE_0, withOutput ? 1 : 0,
                                      &output_),
            nullptr));
        return r ? (xcb_randr_set_config_t)r->status : (xcb_randr_set_config_t)255;
    }

    struct Mode {
        xcb_randr_mode_info_t info;
        std::string name;
    };
    uint8_t eventBase_ = 0;
    xcb_randr_crtc_t crtc_ = 0;
    xcb_randr_output_t output_ = 0;
    std::vector<Mode> modes_;
};

TEST_F(RandrTest, TheScreensOneConfiguration)
{
    // xrandr's listing: the size range, the output and its one mode.
    const std::string out = Xrandr("");
    EXPECT_NE(out.find("Screen 0: minimum 1 x 1, current 1280 x 1024, maximum 1280 x 1024\n"
                       "screen connected 1280x1024+0+0 0mm x 0mm\n"
                       "   1280x1024      0.00*"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;

    ASSERT_EQ(modes_.size(), 1u);
    EXPECT_EQ(modes_[0].name, "1280x1024");
    EXPECT_EQ(modes_[0].info.width, 1280);
    EXPECT_EQ(modes_[0].info.height, 1024);
    EXPECT_EQ(modes_[0].info.dot_clock, 0u);
    EXPECT_EQ(modes_[0].info.htotal, 0);

    auto o = Own(xcb_randr_get_output_info_reply(
        c_.get(), xcb_randr_get_output_info(c_.get(), output_, XCB_CURRENT_TIME), nullptr));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->crtc, crtc_);
    EXPECT_EQ(o->connection, XCB_RANDR_CONNECTION_CONNECTED);
    EXPECT_EQ(o->num_crtcs, 1);
    EXPECT_EQ(o->num_modes, 1);
    EXPECT_EQ(o->num_preferred, 0);
    EXPECT_EQ(o->num_clones, 0);
    EXPECT_EQ(o->length, 5u);
    EXPECT_EQ(
        std::string(reinterpret_cast<char *>(xcb_randr_get_output_info_name(o.get())), o->name_len),
        "screen");

    auto c = CrtcInfo();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mode, modes_[0].info.id);
    EXPECT_EQ(c->width, 1280);
    EXPECT_EQ(c->height, 1024);
    EXPECT_EQ(c->num_outputs, 1);
    EXPECT_EQ(c->num_possible_outputs, 1);
    EXPECT_EQ(xcb_randr_get_crtc_info_outputs(c.get())[0], output_);
    EXPECT_EQ(xcb_randr_get_crtc_info_possible(c.get())[0], output_);

    // The 1.0 view: one size with the screen's millimetres and rate 0.
    auto s = Own(xcb_randr_get_screen_info_reply(
        c_.get(), xcb_randr_get_screen_info(c_.get(), root_), nullptr));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->nSizes, 1);
    EXPECT_EQ(s->sizeID, 0);
    EXPECT_EQ(s->rotation, XCB_RANDR_ROTATION_ROTATE_0);
    xcb_randr_screen_size_t size = xcb_randr_get_screen_info_sizes(s.get())[0];
    EXPECT_EQ(size.width, 1280);
    EXPECT_EQ(size.mwidth, 325);
    EXPECT_EQ(s->nInfo, 2);
    EXPECT_EQ(s->length, 3u);  // one size record and one rate list of one rate 0

    // The same mode again is accepted without a change.
    EXPECT_EQ(Xrandr("--output screen --mode 1280x1024").find("rc=0"), 0u);
}

TEST_F(RandrTest, ScreenShrinksAndNotifiesButNeverGrows)
{
    // A second client hears of it.
    Xcb other(server_.connect());
    ASSERT_TRUE(other && !xcb_connection_has_error(other.get()));
    xcb_randr_select_input(other.get(), root_, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(other.get(), root_, XCB_CW_EVENT_MASK, &mask);
    EXPECT_TRUE(Drain(other.get()).empty());

    // The CRTC covers the whole screen, so it must go off first.
    std::string out = Xrandr("--fb 640x480");
    EXPECT_EQ(out.find("rc=0"), std::string::npos) << out;
    out = Xrandr("--output screen --off --fb 640x480");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;

    auto g = RootGeometry();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 640);
    EXPECT_EQ(g->height, 480);
    out = CommandOutput("timeout 60 xdpyinfo -display " + server_.displayName());
    EXPECT_NE(out.find("dimensions:    640x480 pixels"), std::string::npos) << out;

    std::vector<Event> events = Drain(other.get());
    // One for the CRTC going off, one for the new size.
    auto screen = OfType(events, eventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY);
    ASSERT_EQ(screen.size(), 2u);
    const auto &sc = screen.back().as<xcb_randr_screen_change_notify_event_t>();
    EXPECT_EQ(sc.width, 640);
    EXPECT_EQ(sc.height, 480);
    EXPECT_EQ(sc.root, root_);
    EXPECT_EQ(sc.sizeID, 0xffff);  // the CRTC is off: no first output
    auto configure = OfType(events, XCB_CONFIGURE_NOTIFY);
    ASSERT_FALSE(configure.empty());
    const auto &cn = configure.back().as<xcb_configure_notify_event_t>();
    EXPECT_EQ(cn.window, root_);
    EXPECT_EQ(cn.width, 640);
    EXPECT_EQ(cn.height, 480);

    // A new client sees the new size in its connection set-up.
    Xcb late(server_.connect());
    ASSERT_TRUE(late);
    const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(late.get())).data;
    EXPECT_EQ(s->width_in_pixels, 640);
    EXPECT_EQ(s->height_in_pixels, 480);

    // Above the size of creation is refused and changes nothing.
    out = Xrandr("--fb 1400x1050");
    EXPECT_EQ(out.find("rc=0"), std::string::npos) << out;
    EXPECT_NE(out.find("cannot be larger than 1280x1024"), std::string::npos) << out;
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(c_.get(),
                      xcb_randr_set_screen_size_checked(c_.get(), root_, 1281, 1024, 300, 200),
                      &value),
              XCB_VALUE);
    EXPECT_EQ(value, 1281u);
    g = RootGeometry();
    EXPECT_EQ(g->width, 640);

    // Back to the full size with the mode on again.
    out = Xrandr("--fb 1280x1024 --output screen --mode 1280x1024");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    g = RootGeometry();
    EXPECT_EQ(g->width, 1280);
    EXPECT_EQ(g->height, 1024);
    auto c = CrtcInfo();
    EXPECT_EQ(c->width, 1280);
    EXPECT_EQ(c->num_outputs, 1);

    // The same size again tells nobody.
    Drain(other.get());
    Xcb now(server_.connect());
    const xcb_screen_t *cur = xcb_setup_roots_iterator(xcb_get_setup(now.get())).data;
    EXPECT_EQ(cur->width_in_pixels, 1280);
    EXPECT_EQ(ErrorOf(c_.get(), xcb_randr_set_screen_size_checked(c_.get(), root_, 1280, 1024,
                                                                  cur->width_in_millimeters,
                                                                  cur->height_in_millimeters)),
              0);
    events = Drain(other.get());
    EXPECT_TRUE(OfType(events, eventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY).empty());
    EXPECT_TRUE(OfType(events, XCB_CONFIGURE_NOTIFY).empty());
}

TEST_F(RandrTest, UserModesThroughXrandr)
{
    std::string out = Xrandr("--newmode tiny 10 800 810 820 830 600 610 620 630");
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
    // A second mode of the same name is refused.
    out = Xrandr("--newmode tiny 10 800 810 820 830 600 610 620 630");
    EXPECT_NE(out.find("BadName"), std::string::npos) << out;
    Resources();
    ASSERT_EQ(modes_.size(), 2u);
    EXPECT_EQ(modes_[1].name, "tiny");
    const xcb_randr_mode_t tiny = modes_[1].info.id;

    out = Xrandr("--addmode screen tiny");
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
    auto o = Own(xcb_randr_get_output_info_reply(
        c_.get(), xcb_randr_get_output_info(c_.get(), output_, XCB_CURRENT_TIME), nullptr));
    ASSERT_EQ(o->num_modes, 2);
    EXPECT_EQ(xcb_randr_get_output_info_modes(o.get())[1], tiny);
    // In use by the output: it cannot be destroyed.
    EXPECT_EQ(ErrorOf(c_.get(), xcb_randr_destroy_mode_checked(c_.get(), tiny)), XCB_ACCESS);

    // Shown on the CRTC: the screen follows, and the mode cannot be deleted.
    out = Xrandr("--output screen --mode tiny");
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_NE(Xrandr("").find("current 800 x 600"), std::string::npos);
    EXPECT_EQ(CrtcInfo()->mode, tiny);
    EXPECT_EQ(ErrorOf(c_.get(), xcb_randr_delete_output_mode_checked(c_.get(), output_, tiny)),
              XCB_MATCH);

    out = Xrandr("--output screen --mode 1280x1024");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    out = Xrandr("--delmode screen tiny");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    out = Xrandr("--rmmode tiny");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    Resources();
    EXPECT_EQ(modes_.size(), 1u);
    // The device's mode cannot be destroyed; a mode larger than the screen
    // cannot be added.
    EXPECT_EQ(ErrorOf(c_.get(), xcb_randr_destroy_mode_checked(c_.get(), modes_[0].info.id)),
              XCB_MATCH);
    const xcb_randr_mode_t big = CreateMode(1280, 1025, "big");
    ASSERT_NE(big, 0u);
    EXPECT_EQ(ErrorOf(c_.get(), xcb_randr_add_output_mode_checked(c_.get(), output_, big)),
              XCB_MATCH);
    const xcb_randr_mode_t one = CreateMode(1, 1, "one");
    EXPECT_EQ(ErrorOf(c_.get(), xcb_randr_add_output_mode_checked(c_.get(), output_, one)), 0);
    EXPECT_EQ(ErrorOf(c_.get(), xcb_randr_add_output_mode_checked(c_.get(), output_, one)), 0);
    o = Own(xcb_randr_get_output_info_reply(
        c_.get(), xcb_randr_get_output_info(c_.get(), output_, XCB_CURRENT_TIME), nullptr));
    EXPECT_EQ(o->num_modes, 2);
}

// The 1.0 view lists a size per mode size; choosing another size turns the
// CRTC off, resizes the screen and shows the mode.
TEST_F(RandrTest, ScreenConfigOfAUserModeResizesTheScreen)
{
    const xcb_randr_mode_t svga = CreateMode(800, 600, "svga");
    ASSERT_NE(svga, 0u);
    ASSERT_EQ(ErrorOf(c_.get(), xcb_randr_add_output_mode_checked(c_.get(), output_, svga)), 0);
    auto s = Own(xcb_randr_get_screen_info_reply(
        c_.get(), xcb_randr_get_screen_info(c_.get(), root_), nullptr));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->nSizes, 2);
    EXPECT_EQ(xcb_randr_get_screen_info_sizes(s.get())[1].width, 800);
    auto set = Own(xcb_randr_set_screen_config_reply(
        c_.get(),
        xcb_randr_set_screen_config(c_.get(), root_, XCB_CURRENT_TIME, s->config_timestamp, 1,
                                    XCB_RANDR_ROTATION_ROTATE_0, 0),
        nullptr));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, XCB_RANDR_SET_CONFIG_SUCCESS);
    EXPECT_EQ(RootGeometry()->width, 800);
    EXPECT_EQ(RootGeometry()->height, 600);
    EXPECT_EQ(CrtcInfo()->mode, svga);
    s = Own(xcb_randr_get_screen_info_reply(c_.get(), xcb_randr_get_screen_info(c_.get(), root_),
                                            nullptr));
    EXPECT_EQ(s->sizeID, 1);
    // With the CRTC off there is no 1.0 view at all.
    ASSERT_EQ(SetCrtc(XCB_NONE, 0, 0, false), XCB_RANDR_SET_CONFIG_SUCCESS);
    s = Own(xcb_randr_get_screen_info_reply(c_.get(), xcb_randr_get_screen_info(c_.get(), root_),
                                            nullptr));
    EXPECT_EQ(s->nSizes, 0);
    set = Own(xcb_randr_set_screen_config_reply(
        c_.get(),
        xcb_randr_set_screen_config(c_.get(), root_, XCB_CURRENT_TIME, s->config_timestamp, 0,
                                    XCB_RANDR_ROTATION_ROTATE_0, 0),
        nullptr));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, XCB_RANDR_SET_CONFIG_FAILED);
}

// GetScreenResources carries the total of the mode names in 16 bits: a
// mode that would take the screen's total past 65535 bytes is refused.
TEST_F(RandrTest, ModeNamesStayWithinTheReplysTotal)
{
    ASSERT_EQ(modes_[0].name.size(), 9u);  // "1280x1024"
    ASSERT_NE(CreateMode(16, 16, std::string(65000, 'a')), 0u);
    ASSERT_NE(CreateMode(16, 16, std::string(526, 'b')), 0u);  // 65535 in all
    xcb_randr_mode_info_t info{};
    info.width = info.height = 16;
    info.name_len = 1;
    xcb_generic_error_t *err = nullptr;
    auto r = Own(xcb_randr_create_mode_reply(
        c_.get(), xcb_randr_create_mode(c_.get(), root_, info, 1, "c"), &err));
    EXPECT_FALSE(r);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->error_code, XCB_ALLOC);
    free(err);
    Resources();
    ASSERT_EQ(modes_.size(), 3u);
    EXPECT_EQ(modes_[1].name, std::string(65000, 'a'));
    EXPECT_EQ(modes_[2].name, std::string(526, 'b'));
}

TEST_F(RandrTest, ModesOutliveTheirClient)
{
    xcb_randr_mode_t mode;
    {
        Xcb other(server_.connect());
        xcb_randr_mode_info_t info{};
        info.width = 640;
        info.height = 480;
        info.name_len = 4;
        auto r = Own(xcb_randr_create_mode_reply(
            other.get(), xcb_randr_create_mode(other.get(), root_, info, 4, "vga!"), nullptr));
        ASSERT_TRUE(r);
        mode = r->mode;
    }
    RoundTrip(c_.get());
    Resources();
    ASSERT_EQ(modes_.size(), 2u);
    EXPECT_EQ(modes_[1].info.id, mode);
    EXPECT_EQ(ErrorOf(c_.get(), xcb_randr_destroy_mode_checked(c_.get(), mode)), 0);
    Resources();
    EXPECT_EQ(modes_.size(), 1u);
}

TEST_F(RandrTest, GammaSetAndReadBack)
{
    auto size = Own(xcb_randr_get_crtc_gamma_size_reply(
        c_.get(), xcb_randr_get_crtc_gamma_size(c_.get(), crtc_), nullptr));
    ASSERT_TRUE(size);
    ASSERT_EQ(size->size, 256);
    // Linear at first.
    auto g = Own(xcb_randr_get_crtc_gamma_reply(c_.get(), xcb_randr_get_crtc_gamma(c_.get(), crtc_),
                                                nullptr));
    ASSERT_TRUE(g);
    EXPECT_EQ(xcb_randr_get_crtc_gamma_red(g.get())[255], 0xffff);
    EXPECT_EQ(xcb_randr_get_crtc_gamma_blue(g.get())[128], 0x8080);

    const std::string out = Xrandr("--output screen --gamma 0.8:0.8:0.8");
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
    g = Own(xcb_randr_get_crtc_gamma_reply(c_.get(), xcb_randr_get_crtc_gamma(c_.get(), crtc_),
                                           nullptr));
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size, 256);
    const uint16_t *red = xcb_randr_get_crtc_gamma_red(g.get());
    const uint16_t *green = xcb_randr_get_crtc_gamma_green(g.get());
    const uint16_t *blue = xcb_randr_get_crtc_gamma_blue(g.get());
    // xrandr writes value = (i / 255) ^ (1 / 0.8) for each channel.
    for (int i : {0, 64, 128, 200, 255}) {
        SCOPED_TRACE(i);
        const double want = std::pow(i / 255.0, 1 / 0.8) * 65535.0;
        EXPECT_NEAR(red[i], want, 2.0);
        EXPECT_EQ(green[i], red[i]);
        EXPECT_EQ(blue[i], red[i]);
    }
    // A ramp of the wrong size is refused and the ramps stay.
    std::vector<uint16_t> ramp(3 * 255, 0);
    EXPECT_EQ(
        ErrorOf(c_.get(), xcb_randr_set_crtc_gamma_checked(c_.get(), crtc_, 255, ramp.data(),
                                                           ramp.data() + 255, ramp.data() + 510)),
        XCB_MATCH);
    auto again = Own(xcb_randr_get_crtc_gamma_reply(
        c_.get(), xcb_randr_get_crtc_gamma(c_.get(), crtc_), nullptr));
    EXPECT_EQ(xcb_randr_get_crtc_gamma_red(again.get())[128], red[128]);
}

TEST_F(RandrTest, ScaleTransformReadBack)
{
    auto t = Own(xcb_randr_get_crtc_transform_reply(
        c_.get(), xcb_randr_get_crtc_transform(c_.get(), crtc_), nullptr));
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->has_transforms);
    EXPECT_EQ(t->length, 16u);
    EXPECT_EQ(t->current_transform.matrix11, 0x10000);

    const std::string out = Xrandr("--output screen --scale 0.5x0.5");
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
    t = Own(xcb_randr_get_crtc_transform_reply(
        c_.get(), xcb_randr_get_crtc_transform(c_.get(), crtc_), nullptr));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->current_transform.matrix11, 0x8000);
    EXPECT_EQ(t->current_transform.matrix22, 0x8000);
    EXPECT_EQ(t->current_transform.matrix33, 0x10000);
    EXPECT_EQ(t->pending_transform.matrix11, 0x8000);
    // The CRTC shows a 640 x 512 area, and xrandr shrank the screen to it.
    auto c = CrtcInfo();
    EXPECT_EQ(c->width, 640);
    EXPECT_EQ(c->height, 512);
    EXPECT_EQ(RootGeometry()->width, 640);
    EXPECT_NE(Xrandr("").find("screen connected 640x512+0+0"), std::string::npos);
}

// xrandr --verbose derives the gamma from the ramps it reads back (Debian's
// xrandr prints the ramp's exponent, 1.25 for --gamma 0.8, rounded; later
// ones print its inverse) and prints the current transform and filter.
TEST_F(RandrTest, VerboseListingReadsBackGammaAndTransform)
{
    std::string out = Xrandr("--verbose");
    EXPECT_NE(out.find("Gamma:      1.0:1.0:1.0\n"), std::string::npos) << out;
    ASSERT_NE(Xrandr("--output screen --gamma 0.8:0.8:0.8").find("rc=0"), std::string::npos);
    ASSERT_NE(Xrandr("--output screen --transform 0.5,0,0,0,0.5,0,0,0,1").find("rc=0"),
              std::string::npos);
    out = Xrandr("--verbose");
    EXPECT_TRUE(out.find("Gamma:      1.3:1.3:1.3\n") != std::string::npos ||
                out.find("Gamma:      0.8:0.8:0.8\n") != std::string::npos)
        << out;
    EXPECT_NE(out.find("Transform:  0.500000 0.000000 0.000000\n"
                       "\t            0.000000 0.500000 0.000000\n"
                       "\t            0.000000 0.000000 1.000000\n"
                       "\t           filter: bilinear\n"),
              std::string::npos)
        << out;
}

TEST_F(RandrTest, SelectionCatchesUpAfterAConfigurationSet)
{
    Xcb other(server_.connect());
    const uint16_t all = XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                         XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE;
    // Nothing changed since it connected: no events at once.
    xcb_randr_select_input(other.get(), root_, all);
    EXPECT_TRUE(Drain(other.get()).empty());
    ASSERT_EQ(SetCrtc(modes_[0].info.id, 0, 0, true), XCB_RANDR_SET_CONFIG_SUCCESS);
    // An unchanged configuration tells no one.
    EXPECT_TRUE(Drain(other.get()).empty());
    // A selection now, by a client whose times predate the set, catches up.
    Xcb third(server_.connect());
    RoundTrip(third.get());
    EXPECT_TRUE(Drain(third.get()).empty());
    // Times are milliseconds: let the set's time differ from the last one.
    usleep(20000);
    ASSERT_EQ(SetCrtc(modes_[0].info.id, 0, 0, true), XCB_RANDR_SET_CONFIG_SUCCESS);
    xcb_randr_select_input(third.get(), root_, all);
    std::vector<Event> events = Drain(third.get());
    EXPECT_EQ(OfType(events, eventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY).size(), 1u);
    EXPECT_EQ(OfType(events, eventBase_ + XCB_RANDR_NOTIFY).size(), 2u);

    // The CRTC going off tells the selecting clients.
    ASSERT_EQ(SetCrtc(XCB_NONE, 0, 0, false), XCB_RANDR_SET_CONFIG_SUCCESS);
    events = Drain(other.get());
    auto notify = OfType(events, eventBase_ + XCB_RANDR_NOTIFY);
    ASSERT_EQ(notify.size(), 2u);
    const auto &ce = notify[0].as<xcb_randr_notify_event_t>();
    EXPECT_EQ(ce.subCode, XCB_RANDR_NOTIFY_CRTC_CHANGE);
    EXPECT_EQ(ce.u.cc.crtc, crtc_);
    EXPECT_EQ(ce.u.cc.mode, XCB_NONE);
    const auto &oe = notify[1].as<xcb_randr_notify_event_t>();
    EXPECT_EQ(oe.subCode, XCB_RANDR_NOTIFY_OUTPUT_CHANGE);
    EXPECT_EQ(oe.u.oc.crtc, XCB_NONE);
    EXPECT_EQ(CrtcInfo()->width, 0);

    // Deselecting stops them.
    xcb_randr_select_input(other.get(), root_, 0);
    RoundTrip(other.get());
    ASSERT_EQ(SetCrtc(modes_[0].info.id, 0, 0, true), XCB_RANDR_SET_CONFIG_SUCCESS);
    EXPECT_TRUE(Drain(other.get()).empty());
}

TEST_F(RandrTest, PointerStaysOnTheVisibleCrtc)
{
    const xcb_randr_mode_t small = CreateMode(800, 600, "800x600");
    ASSERT_NE(small, 0u);
    ASSERT_EQ(ErrorOf(c_.get(), xcb_randr_add_output_mode_checked(c_.get(), output_, small)), 0);
    // With the CRTC covering the screen nothing is held back.
    Motion(900, 700);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{900, 700}));
    // Shrinking the CRTC moves the pointer onto it.
    ASSERT_EQ(SetCrtc(small, 0, 0, true), XCB_RANDR_SET_CONFIG_SUCCESS);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{799, 599}));
    Motion(700, 500);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{700, 500}));
    Motion(900, 500);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{799, 500}));
    Motion(790, 700);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{790, 599}));
    // Moved to the right half, the CRTC holds the pointer there.
    ASSERT_EQ(SetCrtc(small, 480, 424, true), XCB_RANDR_SET_CONFIG_SUCCESS);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{790, 599}));
    Motion(10, 10);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{480, 424}));
    // Off, the pointer roams the screen again.
    ASSERT_EQ(SetCrtc(XCB_NONE, 0, 0, false), XCB_RANDR_SET_CONFIG_SUCCESS);
    Motion(5, 5);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{5, 5}));
}

// A new screen size confines the pointer again: to an active grab's confine
// window while the grab holds, to the screen once it ends.
TEST_F(RandrTest, ResizeKeepsTheGrabsConfineWindow)
{
    xcb_window_t win = xcb_generate_id(c_.get());
    xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, win, root_, 100, 100, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c_.get(), win);
    auto grab = Own(xcb_grab_pointer_reply(
        c_.get(),
        xcb_grab_pointer(c_.get(), 0, win, XCB_EVENT_MASK_POINTER_MOTION, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, win, XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    ASSERT_TRUE(grab);
    ASSERT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
    ASSERT_EQ(SetCrtc(XCB_NONE, 0, 0, false), XCB_RANDR_SET_CONFIG_SUCCESS);
    ASSERT_EQ(
        ErrorOf(c_.get(), xcb_randr_set_screen_size_checked(c_.get(), root_, 1000, 800, 250, 200)),
        0);
    Motion(900, 700);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{299, 249}));
    Motion(0, 0);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{100, 100}));
    xcb_ungrab_pointer(c_.get(), XCB_CURRENT_TIME);
    Motion(900, 700);
    EXPECT_EQ(Pointer(), (std::pair<int, int>{900, 700}));
}

// SetOutputPrimary and a CRTC change each tell the root's listeners with
// exactly one ConfigureNotify.
TEST_F(RandrTest, PrimaryAndCrtcChangesSendOneConfigureNotify)
{
    Xcb other(server_.connect());
    ASSERT_TRUE(other && !xcb_connection_has_error(other.get()));
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(other.get(), root_, XCB_CW_EVENT_MASK, &mask);
    const xcb_randr_mode_t small = CreateMode(800, 600, "800x600");
    ASSERT_NE(small, 0u);
    ASSERT_EQ(ErrorOf(c_.get(), xcb_randr_add_output_mode_checked(c_.get(), output_, small)), 0);
    const xcb_randr_mode_t full = modes_[0].info.id;
    RoundTrip(c_.get());
    Drain(other.get());
    struct Step {
        const char *name;
        std::function<void()> run;
    } steps[] = {
        {"primary set",
         [&] {
             EXPECT_EQ(
                 ErrorOf(c_.get(), xcb_randr_set_output_primary_checked(c_.get(), root_, output_)),
                 0);
         }},
        {"primary cleared",
         [&] {
             EXPECT_EQ(
                 ErrorOf(c_.get(), xcb_randr_set_output_primary_checked(c_.get(), root_, XCB_NONE)),
                 0);
         }},
        {"crtc mode", [&] { EXPECT_EQ(SetCrtc(small, 0, 0, true), XCB_RANDR_SET_CONFIG_SUCCESS); }},
        {"crtc moved",
         [&] { EXPECT_EQ(SetCrtc(small, 100, 50, true), XCB_RANDR_SET_CONFIG_SUCCESS); }},
        {"crtc back", [&] { EXPECT_EQ(SetCrtc(full, 0, 0, true), XCB_RANDR_SET_CONFIG_SUCCESS); }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.run();
        RoundTrip(c_.get());
        auto configure = OfType(Drain(other.get()), XCB_CONFIGURE_NOTIFY);
        ASSERT_EQ(configure.size(), 1u);
        const auto &cn = configure[0].as<xcb_configure_notify_event_t>();
        EXPECT_EQ(cn.window, root_);
        EXPECT_EQ(cn.event, root_);
        EXPECT_EQ(cn.width, 1280);
        EXPECT_EQ(cn.height, 1024);
    }
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

// Two screens, each with its own configuration; the primary output belongs
// to one of them.
TEST(RandrScreensTest, EachScreenItsOwnAndThePrimaryOutput)
{
    TarnServer server;
    ASSERT_TRUE(
        server.startWithDisplayfd({"-screen", "0", "800x600x24", "-screen", "1", "640x480x8"}));
    Xcb c(server.connect());
    ASSERT_TRUE(c && !xcb_connection_has_error(c.get()));
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    const xcb_window_t root0 = roots.data->root;
    xcb_screen_next(&roots);
    const xcb_window_t root1 = roots.data->root;
    free(xcb_randr_query_version_reply(c.get(), xcb_randr_query_version(c.get(), 1, 4), nullptr));
    const uint8_t eventBase = xcb_get_extension_data(c.get(), &xcb_randr_id)->first_event;

    xcb_randr_output_t outputs[2];
    for (int s = 0; s < 2; s++) {
        auto r = Own(xcb_randr_get_screen_resources_current_reply(
            c.get(), xcb_randr_get_screen_resources_current(c.get(), s ? root1 : root0), nullptr));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->num_outputs, 1);
        ASSERT_EQ(r->num_modes, 1);
        outputs[s] = xcb_randr_get_screen_resources_current_outputs(r.get())[0];
        const std::string name(
            reinterpret_cast<const char *>(xcb_randr_get_screen_resources_current_names(r.get())),
            r->names_len);
        EXPECT_EQ(name, s ? "640x480" : "800x600");
    }
    EXPECT_NE(outputs[0], outputs[1]);

    uint32_t value = 0;
    EXPECT_EQ(
        ErrorOf(c.get(), xcb_randr_set_output_primary_checked(c.get(), root1, outputs[0]), &value),
        XCB_MATCH);
    EXPECT_EQ(value, root1);

    xcb_randr_select_input(c.get(), root0, XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    Drain(c.get());
    EXPECT_EQ(ErrorOf(c.get(), xcb_randr_set_output_primary_checked(c.get(), root0, outputs[0])),
              0);
    auto notify = OfType(Drain(c.get()), eventBase + XCB_RANDR_NOTIFY);
    ASSERT_EQ(notify.size(), 1u);
    EXPECT_EQ(notify[0].as<xcb_randr_notify_event_t>().u.oc.output, outputs[0]);
    auto p = Own(xcb_randr_get_output_primary_reply(
        c.get(), xcb_randr_get_output_primary(c.get(), root0), nullptr));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->output, outputs[0]);
    p = Own(xcb_randr_get_output_primary_reply(
        c.get(), xcb_randr_get_output_primary(c.get(), root1), nullptr));
    EXPECT_EQ(p->output, (xcb_randr_output_t)XCB_NONE);
    // The same primary again tells nobody.
    EXPECT_EQ(ErrorOf(c.get(), xcb_randr_set_output_primary_checked(c.get(), root0, outputs[0])),
              0);
    EXPECT_TRUE(Drain(c.get()).empty());

    c.reset();
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

// A reset forgets every client's change: the next generation starts from
// the screen's own configuration again.
TEST(RandrResetTest, NextGenerationStartsAfresh)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    for (int generation = 0; generation < 2; generation++) {
        SCOPED_TRACE(generation);
        Xcb c(server.connect());
        ASSERT_TRUE(c && !xcb_connection_has_error(c.get()));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
        EXPECT_EQ(xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->width_in_pixels, 1280);
        auto r = Own(xcb_randr_get_screen_resources_reply(
            c.get(), xcb_randr_get_screen_resources(c.get(), root), nullptr));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->num_modes, 1);
        const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_crtcs(r.get())[0];
        xcb_randr_output_t output = xcb_randr_get_screen_resources_outputs(r.get())[0];
        auto info = Own(xcb_randr_get_crtc_info_reply(
            c.get(), xcb_randr_get_crtc_info(c.get(), crtc, XCB_CURRENT_TIME), nullptr));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, 1280);
        EXPECT_EQ(info->mode, xcb_randr_get_screen_resources_modes(r.get())[0].id);

        // Leave a user mode on the CRTC, a smaller screen and a selection.
        xcb_randr_mode_info_t mi{};
        mi.width = 640;
        mi.height = 480;
        mi.name_len = 5;
        auto m = Own(xcb_randr_create_mode_reply(
            c.get(), xcb_randr_create_mode(c.get(), root, mi, 5, "small"), nullptr));
        ASSERT_TRUE(m);
        ASSERT_EQ(ErrorOf(c.get(), xcb_randr_add_output_mode_checked(c.get(), output, m->mode)), 0);
        auto set = Own(xcb_randr_set_crtc_config_reply(
            c.get(),
            xcb_randr_set_crtc_config(c.get(), crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, 0, 0,
                                      m->mode, XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
            nullptr));
        ASSERT_TRUE(set);
        EXPECT_EQ(set->status, XCB_RANDR_SET_CONFIG_SUCCESS);
        EXPECT_EQ(
            ErrorOf(c.get(), xcb_randr_set_screen_size_checked(c.get(), root, 640, 480, 160, 120)),
            0);
        xcb_randr_select_input(c.get(), root, 0x7f);
        RoundTrip(c.get());
    }
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

}  // namespace
}  // namespace tarn::test
