// XInput 2 pointer, focus, grab and hierarchy requests through libxcb's
// xinput and the xinput utility: where the pointer is and
// warps to, focus and client pointers, active and passive grab statuses,
// and the hierarchy events of created and removed master pairs.
#include <gtest/gtest.h>

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/extensions/XI2.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "xcbfixture.h"
#include "shell.h"

namespace tarn::test {
namespace {

constexpr int kCorePointer = 2, kCoreKeyboard = 3;

class XI2RequestTest : public ServerTest {
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(Announce(c_.get()));
        auto *ext = xcb_get_extension_data(c_.get(), &xcb_input_id);
        ASSERT_TRUE(ext && ext->present);
        opcode_ = ext->major_opcode;
    }

    static bool Announce(xcb_connection_t *c, int minor = 2)
    {
        auto *r =
            xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, minor), nullptr);
        bool ok = r != nullptr;
        free(r);
        return ok;
    }

    std::string Tool(const std::string &args)
    {
        return CommandOutput("DISPLAY=" + server_.displayName() + " timeout 30 " + args + " 2>&1");
    }

    // A mapped child of the root.
    xcb_window_t MakeWindow(xcb_connection_t *c, int x, int y, int w, int h, bool map = true)
    {
        xcb_window_t win = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win, root_, (int16_t)x, (int16_t)y, (uint16_t)w,
                          (uint16_t)h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0,
                          nullptr);
        if (map)
            xcb_map_window(c, win);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return win;
    }

    static int ErrorOf(xcb_connection_t *c, xcb_void_cookie_t cookie, uint32_t *value = nullptr)
    {
        xcb_generic_error_t *e = xcb_request_check(c, cookie);
        if (!e)
            return 0;
        int code = e->error_code;
        if (value)
            *value = e->resource_id;
        free(e);
        return code;
    }

    // Root position of the master pointer in whole pixels.
    std::pair<int, int> PointerAt(xcb_connection_t *c)
    {
        auto *r = xcb_input_xi_query_pointer_reply(
            c, xcb_input_xi_query_pointer(c, root_, kCorePointer), nullptr);
        if (!r)
            return {-1, -1};
        std::pair<int, int> at{r->root_x >> 16, r->root_y >> 16};
        free(r);
        return at;
    }

    void Warp(xcb_connection_t *c, xcb_window_t src, int sx, int sy, int sw, int sh,
              xcb_window_t dst, int dx, int dy, int dev = kCorePointer)
    {
        ASSERT_EQ(ErrorOf(c, xcb_input_xi_warp_pointer_checked(
                                 c, src, dst, sx * 65536, sy * 65536, (uint16_t)sw, (uint16_t)sh,
                                 dx * 65536, dy * 65536, (xcb_input_device_id_t)dev)),
                  0);
    }

    int Grab(xcb_connection_t *c, xcb_window_t win, xcb_timestamp_t time, int dev = kCorePointer,
             int *error = nullptr)
    {
        uint32_t mask = XI_ButtonPressMask;
        xcb_generic_error_t *e = nullptr;
        auto *r = xcb_input_xi_grab_device_reply(
            c,
            xcb_input_xi_grab_device(c, win, time, XCB_NONE, (xcb_input_device_id_t)dev,
                                     XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0,
                                     1, &mask),
            &e);
        if (!r) {
            if (error)
                *error = e ? e->error_code : -1;
            free(e);
            return -1;
        }
        int status = r->status;
        free(r);
        return status;
    }

    int opcode_ = 0;
};

// The pointer's place, warped by the device's id: absolute to a window,
// clamped to the screen, untouched when a source rectangle misses it; the
// window-relative position and the child on the path.
TEST_F(XI2RequestTest, QueryAndWarpPointer)
{
    xcb_connection_t *c = c_.get();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t win = MakeWindow(c, 100, 50, 40, 30);

    Warp(c, XCB_NONE, 0, 0, 0, 0, win, 5, 7);
    auto *r = xcb_input_xi_query_pointer_reply(c, xcb_input_xi_query_pointer(c, root_, 2), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->root, root_);
    EXPECT_EQ(r->root_x, 105 << 16);
    EXPECT_EQ(r->root_y, 57 << 16);
    EXPECT_EQ(r->win_x, 105 << 16);
    EXPECT_EQ(r->child, win);
    EXPECT_TRUE(r->same_screen);
    EXPECT_GE(r->buttons_len, 1);
    free(r);
    r = xcb_input_xi_query_pointer_reply(c, xcb_input_xi_query_pointer(c, win, 2), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->win_x, 5 << 16);
    EXPECT_EQ(r->win_y, 7 << 16);
    EXPECT_EQ(r->child, (xcb_window_t)XCB_NONE);
    free(r);

    // Relative moves; past the right and bottom edges the pointer stops on the last pixel.
    Warp(c, XCB_NONE, 0, 0, 0, 0, XCB_NONE, -3, 2);
    EXPECT_EQ(PointerAt(c), std::make_pair(102, 59));
    Warp(c, XCB_NONE, 0, 0, 0, 0, root_, screen->width_in_pixels, screen->height_in_pixels + 9);
    EXPECT_EQ(PointerAt(c),
              std::make_pair(screen->width_in_pixels - 1, screen->height_in_pixels - 1));

    // A source rectangle: the move happens only when it holds the pointer.
    Warp(c, root_, 0, 0, 0, 0, root_, 110, 60);
    const struct {
        int sx, sy, sw, sh;
        bool moves;
    } rects[] = {
        {0, 0, 0, 0, true},       // whole window
        {100, 50, 20, 20, true},  // holds (110, 60)
        {111, 0, 0, 0, false},    // pointer left of it
        {0, 61, 0, 0, false},     // above it
        {0, 0, 109, 0, false},    // right of it
        {0, 0, 0, 59, false},     // below it
    };
    for (const auto &t : rects) {
        SCOPED_TRACE(testing::Message() << t.sx << "," << t.sy << " " << t.sw << "x" << t.sh);
        Warp(c, root_, 0, 0, 0, 0, root_, 110, 60);
        Warp(c, root_, t.sx, t.sy, t.sw, t.sh, XCB_NONE, 1, 1);
        EXPECT_EQ(PointerAt(c), t.moves ? std::make_pair(111, 61) : std::make_pair(110, 60));
    }
    // An unmapped source window never holds the pointer.
    xcb_window_t hidden = MakeWindow(c, 0, 0, 300, 300, false);
    Warp(c, hidden, 0, 0, 0, 0, XCB_NONE, 1, 1);
    EXPECT_EQ(PointerAt(c), std::make_pair(110, 60));
}

// The button mask carries the logical numbers of held buttons, also beyond
// the first byte; the floating state of a slave is asked of the slave.
TEST_F(XI2RequestTest, QueryPointerButtonsAndDevices)
{
    xcb_connection_t *c = c_.get();
    auto button = [&](int type, int detail) {
        xcb_test_fake_input(c, (uint8_t)type, (uint8_t)detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    };
    button(XCB_BUTTON_PRESS, 3);
    auto *r = xcb_input_xi_query_pointer_reply(c, xcb_input_xi_query_pointer(c, root_, 2), nullptr);
    ASSERT_TRUE(r);
    ASSERT_GE(xcb_input_xi_query_pointer_buttons_length(r), 1);
    uint32_t word = xcb_input_xi_query_pointer_buttons(r)[0];
    EXPECT_EQ(word, 1u << 3);
    free(r);
    button(XCB_BUTTON_RELEASE, 3);
    r = xcb_input_xi_query_pointer_reply(c, xcb_input_xi_query_pointer(c, root_, 2), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(xcb_input_xi_query_pointer_buttons(r)[0], 0u);
    free(r);
    // With buttons 1 and 3 swapped, physical 3 held shows as logical 1.
    auto *pm = xcb_get_pointer_mapping_reply(c, xcb_get_pointer_mapping(c), nullptr);
    ASSERT_TRUE(pm);
    std::vector<uint8_t> map(xcb_get_pointer_mapping_map(pm),
                             xcb_get_pointer_mapping_map(pm) + pm->map_len);
    free(pm);
    ASSERT_GE(map.size(), 3u);
    std::swap(map[0], map[2]);
    free(xcb_set_pointer_mapping_reply(
        c, xcb_set_pointer_mapping(c, (uint8_t)map.size(), map.data()), nullptr));
    button(XCB_BUTTON_PRESS, 3);
    r = xcb_input_xi_query_pointer_reply(c, xcb_input_xi_query_pointer(c, root_, 2), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(xcb_input_xi_query_pointer_buttons(r)[0], 1u << 1);
    free(r);
    button(XCB_BUTTON_RELEASE, 3);

    // Attached slaves and keyboards are refused; a floating slave answers.
    const struct {
        int dev;
        bool answers;
    } cases[] = {{kCorePointer, true}, {kCoreKeyboard, false}, {6, false}, {99, false}};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.dev);
        xcb_generic_error_t *e = nullptr;
        r = xcb_input_xi_query_pointer_reply(
            c, xcb_input_xi_query_pointer(c, root_, (xcb_input_device_id_t)t.dev), &e);
        EXPECT_EQ(r != nullptr, t.answers);
        if (!t.answers) {
            ASSERT_TRUE(e);
            EXPECT_EQ(e->resource_id, (uint32_t)t.dev);
        }
        free(r);
        free(e);
    }
    Tool("xinput float 'Tarn mouse'");
    r = xcb_input_xi_query_pointer_reply(c, xcb_input_xi_query_pointer(c, root_, 6), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->root, root_);
    free(r);
}

// Focus per device, read back in each of its forms; ClientPointer of this
// and another client.
TEST_F(XI2RequestTest, FocusAndClientPointer)
{
    xcb_connection_t *c = c_.get();
    xcb_window_t win = MakeWindow(c, 0, 0, 10, 10);
    auto focusOf = [&](int dev) -> int64_t {
        auto *r = xcb_input_xi_get_focus_reply(
            c, xcb_input_xi_get_focus(c, (xcb_input_device_id_t)dev), nullptr);
        if (!r)
            return -1;
        int64_t f = r->focus;
        free(r);
        return f;
    };
    for (xcb_window_t f : {win, (xcb_window_t)PointerRoot, (xcb_window_t)None}) {
        SCOPED_TRACE(f);
        ASSERT_EQ(ErrorOf(c, xcb_input_xi_set_focus_checked(c, f, XCB_CURRENT_TIME, 3)), 0);
        EXPECT_EQ(focusOf(3), f);
    }
    // The pointer has no focus class.
    EXPECT_EQ(focusOf(kCorePointer), -1);

    Xcb other(server_.connect());
    ASSERT_TRUE(other && Announce(other.get()));
    xcb_window_t otherWin = MakeWindow(other.get(), 0, 0, 5, 5);
    ASSERT_EQ(ErrorOf(c, xcb_input_xi_set_client_pointer_checked(c, XCB_NONE, kCoreKeyboard)), 0);
    auto *r = xcb_input_xi_get_client_pointer_reply(c, xcb_input_xi_get_client_pointer(c, XCB_NONE),
                                                    nullptr);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->set);
    EXPECT_EQ(r->deviceid, kCorePointer);  // the pointer of the named keyboard's pair
    free(r);
    // Set for the other client through one of its windows.
    ASSERT_EQ(ErrorOf(c, xcb_input_xi_set_client_pointer_checked(c, otherWin, kCorePointer)), 0);
    r = xcb_input_xi_get_client_pointer_reply(
        other.get(), xcb_input_xi_get_client_pointer(other.get(), 0), nullptr);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->set);
    EXPECT_EQ(r->deviceid, kCorePointer);
    free(r);
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(c, xcb_input_xi_set_client_pointer_checked(c, XCB_NONE, 6), &value),
              opcode_ ? xcb_get_extension_data(c, &xcb_input_id)->first_error : 0);
    EXPECT_EQ(value, 6u);
}

// Active grabs: success, AlreadyGrabbed for another client, NotViewable,
// InvalidTime; an ungrab with a time before the grab keeps it.
TEST_F(XI2RequestTest, GrabDeviceStatuses)
{
    xcb_connection_t *c = c_.get();
    Xcb other(server_.connect());
    ASSERT_TRUE(other && Announce(other.get()));
    xcb_window_t win = MakeWindow(c, 0, 0, 10, 10);
    xcb_window_t unmapped = MakeWindow(c, 0, 0, 10, 10, false);

    EXPECT_EQ(Grab(c, unmapped, XCB_CURRENT_TIME), XCB_GRAB_STATUS_NOT_VIEWABLE);
    // A time later than the server's.
    EXPECT_EQ(Grab(c, win, 0x7fffffff), XCB_GRAB_STATUS_INVALID_TIME);
    EXPECT_EQ(Grab(c, win, XCB_CURRENT_TIME), XCB_GRAB_STATUS_SUCCESS);
    EXPECT_EQ(Grab(other.get(), root_, XCB_CURRENT_TIME), XCB_GRAB_STATUS_ALREADY_GRABBED);
    // A time before the client's own grab is invalid for a re-grab.
    EXPECT_EQ(Grab(c, win, 1), XCB_GRAB_STATUS_INVALID_TIME);

    // Ungrab with a time before the grab's, and by another client: the grab stays.
    ASSERT_EQ(ErrorOf(c, xcb_input_xi_ungrab_device_checked(c, 1, kCorePointer)), 0);
    ASSERT_EQ(ErrorOf(other.get(), xcb_input_xi_ungrab_device_checked(other.get(), XCB_CURRENT_TIME,
                                                                      kCorePointer)),
              0);
    EXPECT_EQ(Grab(other.get(), root_, XCB_CURRENT_TIME), XCB_GRAB_STATUS_ALREADY_GRABBED);
    ASSERT_EQ(ErrorOf(c, xcb_input_xi_ungrab_device_checked(c, XCB_CURRENT_TIME, kCorePointer)), 0);
    EXPECT_EQ(Grab(other.get(), root_, XCB_CURRENT_TIME), XCB_GRAB_STATUS_SUCCESS);

    // A keyboard grab of the other device is independent.
    EXPECT_EQ(Grab(c, win, XCB_CURRENT_TIME, kCoreKeyboard), XCB_GRAB_STATUS_SUCCESS);
    // A mask bit past the last event type.
    uint32_t mask[2] = {0, 1u << 8};
    xcb_generic_error_t *e = nullptr;
    auto *r =
        xcb_input_xi_grab_device_reply(c,
                                       xcb_input_xi_grab_device(c, win, XCB_CURRENT_TIME, XCB_NONE,
                                                                kCoreKeyboard, 1, 1, 0, 2, mask),
                                       &e);
    EXPECT_FALSE(r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->error_code, XCB_VALUE);
    EXPECT_EQ(e->resource_id, 40u);
    free(e);
    free(r);
}

// Passive grabs per modifier: the failed combination is reported with its
// status and the other one is made; ungrabbing lets another client grab.
TEST_F(XI2RequestTest, PassiveGrabsReportFailedModifiers)
{
    xcb_connection_t *c = c_.get();
    Xcb other(server_.connect());
    ASSERT_TRUE(other && Announce(other.get()));
    uint32_t mask = XI_ButtonPressMask;
    auto passive = [&](xcb_connection_t *conn, std::vector<uint32_t> mods, int type = 0,
                       uint32_t detail = 1, int mode = XCB_INPUT_GRAB_MODE_22_ASYNC,
                       int *error = nullptr) {
        std::map<uint32_t, int> failed;
        xcb_generic_error_t *e = nullptr;
        auto *r = xcb_input_xi_passive_grab_device_reply(
            conn,
            xcb_input_xi_passive_grab_device(conn, XCB_CURRENT_TIME, root_, XCB_NONE, detail,
                                             kCorePointer, (uint16_t)mods.size(), 1, (uint8_t)type,
                                             (uint8_t)mode, XCB_INPUT_GRAB_MODE_22_ASYNC, 0, &mask,
                                             mods.data()),
            &e);
        if (error)
            *error = e ? e->error_code : 0;
        free(e);
        if (!r)
            return failed;
        auto *m = xcb_input_xi_passive_grab_device_modifiers(r);
        for (int i = 0; i < xcb_input_xi_passive_grab_device_modifiers_length(r); i++)
            failed[m[i].modifiers] = m[i].status;
        free(r);
        return failed;
    };

    EXPECT_TRUE(passive(other.get(), {0x10}).empty());
    auto failed = passive(c, {0, 0x10});
    EXPECT_EQ(failed, (std::map<uint32_t, int>{{0x10, XCB_ACCESS}}));
    // The grab for 0 was made: the other client now fails on it.
    EXPECT_EQ(passive(other.get(), {0}), (std::map<uint32_t, int>{{0, XCB_ACCESS}}));

    // After the ungrab of 0x10 by its owner the first client gets it.
    uint32_t mod = 0x10;
    ASSERT_EQ(ErrorOf(other.get(), xcb_input_xi_passive_ungrab_device_checked(
                                       other.get(), root_, 1, kCorePointer, 1,
                                       XCB_INPUT_GRAB_TYPE_BUTTON, &mod)),
              0);
    EXPECT_TRUE(passive(c, {0x10}).empty());

    // Type checks.
    const struct {
        const char *what;
        int type;
        uint32_t detail;
        int mode;
    } bad[] = {
        {"grab type 5", 5, 0, 1},
        {"enter with a detail", XIGrabtypeEnter, 1, 1},
        {"touch begin, async", XIGrabtypeTouchBegin, 0, XIGrabModeAsync},
    };
    for (const auto &t : bad) {
        SCOPED_TRACE(t.what);
        int error = 0;
        passive(c, {0}, t.type, t.detail, t.mode, &error);
        EXPECT_EQ(error, XCB_VALUE);
    }
}

// A synchronous grab freezes the pointer: injected motion waits until
// XIAllowEvents thaws it; modes for the pair do nothing on a slave.
TEST_F(XI2RequestTest, AllowEventsThawsASyncGrab)
{
    xcb_connection_t *c = c_.get();
    Warp(c, XCB_NONE, 0, 0, 0, 0, root_, 10, 10);
    uint32_t mask = XI_MotionMask;
    auto *r = xcb_input_xi_grab_device_reply(
        c,
        xcb_input_xi_grab_device(c, root_, XCB_CURRENT_TIME, XCB_NONE, kCorePointer,
                                 XCB_INPUT_GRAB_MODE_22_SYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0, 1,
                                 &mask),
        nullptr);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, XCB_GRAB_STATUS_SUCCESS);
    free(r);
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, 50, 60, 0);
    EXPECT_EQ(PointerAt(c), std::make_pair(10, 10));
    // A slave and the pair modes on a slave change nothing.
    EXPECT_EQ(ErrorOf(c, xcb_input_xi_allow_events_checked(c, XCB_CURRENT_TIME, 6,
                                                           XCB_INPUT_EVENT_MODE_ASYNC_PAIR, 0, 0)),
              0);
    EXPECT_EQ(PointerAt(c), std::make_pair(10, 10));
    EXPECT_EQ(
        ErrorOf(c, xcb_input_xi_allow_events_checked(c, XCB_CURRENT_TIME, kCorePointer,
                                                     XCB_INPUT_EVENT_MODE_ASYNC_DEVICE, 0, 0)),
        0);
    EXPECT_EQ(PointerAt(c), std::make_pair(50, 60));
    // Touch modes from a 2.2 client reach the touch layer: the pointer has no touches.
    EXPECT_EQ(
        ErrorOf(c, xcb_input_xi_allow_events_checked(c, XCB_CURRENT_TIME, kCorePointer,
                                                     XCB_INPUT_EVENT_MODE_ACCEPT_TOUCH, 77, root_)),
        xcb_get_extension_data(c, &xcb_input_id)->first_error);
    // ... after the grab window is found.
    EXPECT_EQ(ErrorOf(c, xcb_input_xi_allow_events_checked(c, XCB_CURRENT_TIME, kCorePointer,
                                                           XCB_INPUT_EVENT_MODE_REJECT_TOUCH, 77,
                                                           0x1fffff)),
              XCB_WINDOW);
}

// A passive grab for all master devices activates on a click and ends on
// the release; the grabbing client gets the press.
TEST_F(XI2RequestTest, PassiveGrabForAllMastersActivates)
{
    xcb_connection_t *c = c_.get();
    Xcb other(server_.connect());
    ASSERT_TRUE(other && Announce(other.get()));
    uint32_t mask = XI_ButtonPressMask | XI_ButtonReleaseMask;
    uint32_t mods = XIAnyModifier;
    auto *r = xcb_input_xi_passive_grab_device_reply(
        c,
        xcb_input_xi_passive_grab_device(c, XCB_CURRENT_TIME, root_, XCB_NONE, 1,
                                         XIAllMasterDevices, 1, 1, XCB_INPUT_GRAB_TYPE_BUTTON,
                                         XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                         0, &mask, &mods),
        nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->num_modifiers, 0);
    free(r);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_EQ(Grab(other.get(), root_, XCB_CURRENT_TIME), XCB_GRAB_STATUS_ALREADY_GRABBED);
    bool pressed = false;
    while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
        auto *ge = reinterpret_cast<xcb_ge_generic_event_t *>(ev);
        if ((ev->response_type & 0x7f) == XCB_GE_GENERIC && ge->extension == opcode_ &&
            ge->event_type == XCB_INPUT_BUTTON_PRESS)
            pressed = true;
        free(ev);
    }
    EXPECT_TRUE(pressed);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_EQ(Grab(other.get(), root_, XCB_CURRENT_TIME), XCB_GRAB_STATUS_SUCCESS);
}

// A master pair made and removed with the xinput utility: the hierarchy
// events name every device, new ones with their flags, removed ones last.
TEST_F(XI2RequestTest, HierarchyChangesAndEvents)
{
    xcb_connection_t *c = c_.get();
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } m{{XIAllDevices, 1}, XI_HierarchyChangedMask};
    ASSERT_EQ(ErrorOf(c, xcb_input_xi_select_events_checked(c, root_, 1, &m.head)), 0);

    struct Info {
        int use, attachment, enabled;
        uint32_t flags;
    };
    auto nextHierarchy = [&](uint32_t *allFlags) {
        std::map<int, Info> out;
        std::vector<int> order;
        for (int tries = 0; tries < 200; tries++) {
            xcb_generic_event_t *ev = xcb_poll_for_event(c);
            if (!ev) {
                struct pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
                poll(&p, 1, 100);
                continue;
            }
            auto *ge = reinterpret_cast<xcb_ge_generic_event_t *>(ev);
            if ((ev->response_type & 0x7f) == XCB_GE_GENERIC && ge->extension == opcode_ &&
                ge->event_type == XCB_INPUT_HIERARCHY) {
                auto *h = reinterpret_cast<xcb_input_hierarchy_event_t *>(ev);
                *allFlags = h->flags;
                for (auto it = xcb_input_hierarchy_infos_iterator(h); it.rem;
                     xcb_input_hierarchy_info_next(&it))
                    out[it.data->deviceid] = {it.data->type, it.data->attachment, it.data->enabled,
                                              it.data->flags};
                free(ev);
                return out;
            }
            free(ev);
        }
        return out;
    };

    Tool("xinput create-master Work");
    uint32_t all = 0;
    auto infos = nextHierarchy(&all);
    ASSERT_FALSE(infos.empty());
    std::map<int, uint32_t> changed;
    for (const auto &[id, i] : infos)
        if (i.flags)
            changed[id] = i.flags;
    ASSERT_EQ(changed.size(), 4u);
    auto it = changed.begin();
    int ptr = it->first, kbd = std::next(it)->first;
    int xptr = std::next(it, 2)->first, xkbd = std::next(it, 3)->first;
    EXPECT_EQ(changed[ptr], uint32_t(XIMasterAdded | XIDeviceEnabled));
    EXPECT_EQ(changed[kbd], uint32_t(XIMasterAdded | XIDeviceEnabled));
    EXPECT_EQ(changed[xptr], uint32_t(XISlaveAdded | XIDeviceEnabled | XISlaveAttached));
    EXPECT_EQ(changed[xkbd], uint32_t(XISlaveAdded | XIDeviceEnabled | XISlaveAttached));
    EXPECT_EQ(all, uint32_t(XIMasterAdded | XISlaveAdded | XIDeviceEnabled | XISlaveAttached));
    EXPECT_EQ(infos[ptr].use, XIMasterPointer);
    EXPECT_EQ(infos[ptr].attachment, kbd);
    EXPECT_EQ(infos[xptr].use, XISlavePointer);
    EXPECT_EQ(infos[xptr].attachment, ptr);
    EXPECT_EQ(infos[xkbd].attachment, kbd);
    EXPECT_EQ(infos[kCorePointer].flags, 0u);  // unchanged devices are listed too
    std::string list = Tool("xinput list");
    EXPECT_NE(list.find("Work pointer"), std::string::npos) << list;
    EXPECT_NE(list.find("Work XTEST keyboard"), std::string::npos) << list;

    // A slave moves to the new master and back; a keyboard to a pointer is refused.
    Tool("xinput reattach 'Tarn mouse' 'Work pointer'");
    infos = nextHierarchy(&all);
    EXPECT_EQ(infos[6].attachment, ptr);
    EXPECT_EQ(infos[6].flags, uint32_t(XISlaveAttached));
    std::string refused = Tool("xinput reattach 'Tarn keyboard' 'Work pointer'");
    EXPECT_NE(refused.find("BadDevice"), std::string::npos) << refused;
    nextHierarchy(&all);  // the failed request still reports (no change)
    EXPECT_EQ(all, 0u);

    // Removal with the slaves returned to the core pair.
    Tool("xinput remove-master 'Work pointer' AttachToMaster 2 3");
    infos = nextHierarchy(&all);
    EXPECT_EQ(infos[6].attachment, kCorePointer);
    EXPECT_EQ(infos[6].flags, uint32_t(XISlaveAttached));
    for (int id : {ptr, kbd}) {
        EXPECT_EQ(infos[id].flags, uint32_t(XIDeviceDisabled | XIMasterRemoved));
        EXPECT_EQ(infos[id].use, 0);
        EXPECT_EQ(infos[id].enabled, 0);
    }
    for (int id : {xptr, xkbd})
        EXPECT_EQ(infos[id].flags, uint32_t(XIDeviceDisabled | XISlaveDetached | XISlaveRemoved));
    list = Tool("xinput list");
    EXPECT_EQ(list.find("Work"), std::string::npos) << list;
    EXPECT_NE(list.find("Tarn mouse"), std::string::npos);
}

}  // namespace
}  // namespace tarn::test
