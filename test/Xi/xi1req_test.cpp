// XInput 1 selection, send-event, grabs, focus, mappings, controls and
// feedbacks through libxcb's xinput (and XTEST for real device events),
// plus the xinput utility.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/extensions/XI.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "xcbfixture.h"
#include "xi_devices.h"
#include "shell.h"

namespace tarn::test {
namespace {

// The XInput 1 event codes as offsets from the first event.
enum : int {
    kDeviceKeyPress = 1,
    kDeviceButtonPress = 3,
    kDeviceButtonRelease = 4,
    kProximityIn = 8,
    kProximityOut = 9,
};

// Error offsets from the first error.
enum : int {
    kBadDevice = 0,
    kBadMode = 2,
    kBadClass = 4
};

// A checked request, the error it gets (0 for none) and the error's value
// (kAnyValue: not looked at).
struct CheckedCase {
    const char *what;
    xcb_void_cookie_t ck;
    int error;
    uint32_t value;
};
constexpr uint32_t kAnyValue = ~0u;

class XI1RequestTest : public ServerTest {
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        auto *ext = xcb_get_extension_data(c_.get(), &xcb_input_id);
        ASSERT_TRUE(ext && ext->present);
        ev_ = ext->first_event;
        er_ = ext->first_error;
        auto listed = ListXIDevices(c_.get());
        ASSERT_FALSE(listed.empty());
        for (const auto &[name, info] : listed)
            ids_[name] = info.device_id;
        mouse_ = ids_.at("Tarn mouse");
        kbd_ = ids_.at("Tarn keyboard");
        xptr_ = ids_.at("Virtual core XTEST pointer");
        xkbd_ = ids_.at("Virtual core XTEST keyboard");
    }

    uint32_t Class(int dev, int offset) { return (uint32_t)dev << 8 | (uint32_t)(ev_ + offset); }

    // The error of a checked request: {code, value}, {0, 0} on success.
    static std::pair<int, uint32_t> Check(xcb_connection_t *c, xcb_void_cookie_t ck)
    {
        xcb_generic_error_t *e = xcb_request_check(c, ck);
        std::pair<int, uint32_t> out{e ? e->error_code : 0, e ? e->resource_id : 0};
        free(e);
        return out;
    }
    // Each case's request gets its error and value.
    template <size_t N>
    static void ExpectChecked(xcb_connection_t *c, const CheckedCase (&cases)[N])
    {
        for (const auto &cs : cases) {
            SCOPED_TRACE(cs.what);
            auto [code, value] = Check(c, cs.ck);
            EXPECT_EQ(code, cs.error);
            if (cs.error && cs.value != kAnyValue) {
                EXPECT_EQ(value, cs.value);
            }
        }
    }
    template <class Reply>
    static std::pair<int, uint32_t> ErrorOf(Reply *r, xcb_generic_error_t *e)
    {
        std::pair<int, uint32_t> out{e ? e->error_code : 0, e ? e->resource_id : 0};
        free(r);
        free(e);
        return out;
    }

    static void Sync(xcb_connection_t *c)
    {
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    // Events up to a round trip, as 32-byte packets.
    static std::vector<xcb_generic_event_t> Events(xcb_connection_t *c)
    {
        Sync(c);
        std::vector<xcb_generic_event_t> out;
        while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c)) {
            out.push_back(*e);
            free(e);
        }
        return out;
    }
    std::vector<xcb_generic_event_t> EventsOfType(xcb_connection_t *c, int offset)
    {
        std::vector<xcb_generic_event_t> out;
        for (auto &e : Events(c))
            if ((e.response_type & 0x7f) == ev_ + offset)
                out.push_back(e);
        return out;
    }

    xcb_window_t MapWindow(xcb_connection_t *c, bool map = true)
    {
        xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (map)
            xcb_map_window(c, w);
        Sync(c);
        return w;
    }

    std::vector<uint32_t> Selected(xcb_connection_t *c, xcb_window_t w, int *mine)
    {
        auto *r = xcb_input_get_selected_extension_events_reply(
            c, xcb_input_get_selected_extension_events(c, w), nullptr);
        std::vector<uint32_t> out;
        if (!r)
            return out;
        const uint32_t *a = xcb_input_get_selected_extension_events_this_classes(r);
        out.assign(a, a + r->num_this_classes);
        const uint32_t *b = xcb_input_get_selected_extension_events_all_classes(r);
        out.insert(out.end(), b, b + r->num_all_classes);
        *mine = r->num_this_classes;
        free(r);
        return out;
    }

    // GrabDevice's status, -1 when there is no reply.
    int GrabStatus(xcb_connection_t *c, xcb_window_t w, int dev, uint32_t time = XCB_CURRENT_TIME,
                   uint8_t thisMode = XCB_GRAB_MODE_ASYNC, uint8_t otherMode = XCB_GRAB_MODE_ASYNC,
                   std::vector<uint32_t> classes = {})
    {
        auto *r = xcb_input_grab_device_reply(
            c,
            xcb_input_grab_device(c, w, time, (uint16_t)classes.size(), thisMode, otherMode, 0,
                                  (uint8_t)dev, classes.data()),
            nullptr);
        int s = r ? r->status : -1;
        free(r);
        return s;
    }

    std::vector<uint8_t> ButtonMap(int dev)
    {
        auto *r = xcb_input_get_device_button_mapping_reply(
            c_.get(), xcb_input_get_device_button_mapping(c_.get(), (uint8_t)dev), nullptr);
        std::vector<uint8_t> out;
        if (r) {
            const uint8_t *m = xcb_input_get_device_button_mapping_map(r);
            out.assign(m, m + r->map_size);
        }
        free(r);
        return out;
    }

    std::string Xinput(const std::string &args)
    {
        return CommandOutput("DISPLAY=" + server_.displayName() + " timeout 30 xinput " + args +
                             " 2>&1");
    }

    std::map<std::string, int> ids_;
    int ev_ = 0, er_ = 0;
    int mouse_ = 0, kbd_ = 0, xptr_ = 0, xkbd_ = 0;
};

// A selection by class list lets XTEST's device events reach the client
// as XInput 1 events of that device, on the window under the pointer or
// the focus window.
TEST_F(XI1RequestTest, SelectedDeviceEventsReachTheClient)
{
    xcb_window_t w = MapWindow(c_.get());
    uint32_t classes[] = {Class(xptr_, kDeviceButtonPress), Class(xkbd_, kDeviceKeyPress)};
    ASSERT_EQ(Check(c_.get(), xcb_input_select_extension_event_checked(c_.get(), w, 2, classes)),
              std::make_pair(0, 0u));
    xcb_set_input_focus(c_.get(), XCB_INPUT_FOCUS_NONE, w, XCB_CURRENT_TIME);
    xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 0, 0, root_, 50, 60, 0);
    xcb_test_fake_input(c_.get(), XCB_BUTTON_PRESS, 1, 0, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_.get(), XCB_BUTTON_RELEASE, 1, 0, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_.get(), XCB_KEY_PRESS, 38, 0, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_.get(), XCB_KEY_RELEASE, 38, 0, XCB_NONE, 0, 0, 0);
    std::vector<xcb_generic_event_t> got = Events(c_.get());
    std::vector<std::pair<int, int>> seen;  // {offset, detail}
    for (auto &e : got) {
        int off = (e.response_type & 0x7f) - ev_;
        if (off < 0 || off > 16)
            continue;
        auto *d = reinterpret_cast<xcb_input_device_key_press_event_t *>(&e);
        seen.emplace_back(off, d->detail);
        EXPECT_EQ(d->event, w);
        EXPECT_EQ(d->device_id & 0x7f, off == kDeviceKeyPress ? xkbd_ : xptr_);
        if (off == kDeviceButtonPress) {
            EXPECT_EQ(d->event_x, 50);
            EXPECT_EQ(d->event_y, 60);
        }
    }
    // Releases were not selected.
    EXPECT_EQ(seen,
              (std::vector<std::pair<int, int>>{{kDeviceButtonPress, 1}, {kDeviceKeyPress, 38}}));
}

// Two clients that select device motion on one window both get it; the
// one that asked for hints gets one hint until GetDeviceMotionEvents (or
// a button press) lets the next one come.
TEST_F(XI1RequestTest, DeviceMotionToSeveralClientsAndHints)
{
    enum { kDeviceMotionNotify = 5 };
    xcb_window_t w = MapWindow(c_.get());
    Xcb other = XcbConnect(server_.displayName());
    xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 0, 0, root_, 30, 50, 0);
    xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 0, 0, root_, 31, 50, 0);
    Sync(c_.get());
    uint32_t plain[] = {Class(xptr_, kDeviceMotionNotify)};
    // The hint class carries the device and type byte 0.
    uint32_t hinted[] = {Class(xptr_, kDeviceMotionNotify), (uint32_t)xptr_ << 8};
    ASSERT_EQ(
        Check(other.get(), xcb_input_select_extension_event_checked(other.get(), w, 1, plain))
            .first,
        0);
    ASSERT_EQ(
        Check(c_.get(), xcb_input_select_extension_event_checked(c_.get(), w, 2, hinted)).first, 0);
    auto move = [&](int16_t x) {
        xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 0, 0, root_, x, 50, 0);
        Sync(c_.get());
    };
    auto details = [&](xcb_connection_t *c) {
        std::vector<int> out;
        for (auto &e : EventsOfType(c, kDeviceMotionNotify))
            out.push_back(reinterpret_cast<xcb_input_device_motion_notify_event_t *>(&e)->detail);
        return out;
    };
    move(40);
    move(41);
    move(42);
    EXPECT_EQ(details(other.get()), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(details(c_.get()), (std::vector<int>{1}));
    auto *r = xcb_input_get_device_motion_events_reply(
        c_.get(), xcb_input_get_device_motion_events(c_.get(), 0, XCB_CURRENT_TIME, (uint8_t)xptr_),
        nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->num_axes, 2);
    free(r);
    move(43);
    move(44);
    EXPECT_EQ(details(c_.get()), (std::vector<int>{1}));
    EXPECT_EQ(details(other.get()), (std::vector<int>{0, 0}));
}

TEST_F(XI1RequestTest, SelectedClassesReadBackPerClientAndForAll)
{
    xcb_window_t w = MapWindow(c_.get());
    Xcb other = XcbConnect(server_.displayName());
    ASSERT_TRUE(other);
    // Proximity selects one mask that two events share: both come back,
    // higher mask bits first.
    uint32_t mine[] = {Class(mouse_, kDeviceButtonPress), Class(mouse_, kProximityIn)};
    ASSERT_EQ(Check(c_.get(), xcb_input_select_extension_event_checked(c_.get(), w, 2, mine)).first,
              0);
    uint32_t theirs[] = {Class(kbd_, kDeviceKeyPress)};
    ASSERT_EQ(
        Check(other.get(), xcb_input_select_extension_event_checked(other.get(), w, 1, theirs))
            .first,
        0);
    int n = 0;
    std::vector<uint32_t> words = Selected(c_.get(), w, &n);
    std::vector<uint32_t> mineBack = {Class(mouse_, kProximityIn), Class(mouse_, kProximityOut),
                                      Class(mouse_, kDeviceButtonPress)};
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 3), mineBack);
    // All clients: the newest entry first (the other client's), then ours.
    std::vector<uint32_t> all(words.begin() + 3, words.end());
    std::vector<uint32_t> expectAll = {Class(kbd_, kDeviceKeyPress)};
    expectAll.insert(expectAll.end(), mineBack.begin(), mineBack.end());
    EXPECT_EQ(all, expectAll);
    // A window without a record reports nothing.
    EXPECT_TRUE(Selected(c_.get(), root_, &n).empty());
    EXPECT_EQ(n, 0);
}

TEST_F(XI1RequestTest, GrabDeviceStatuses)
{
    xcb_window_t w = MapWindow(c_.get());
    xcb_window_t unmapped = MapWindow(c_.get(), false);
    Xcb other = XcbConnect(server_.displayName());
    EXPECT_EQ(GrabStatus(c_.get(), w, mouse_), XCB_GRAB_STATUS_SUCCESS);
    EXPECT_EQ(GrabStatus(other.get(), root_, mouse_), XCB_GRAB_STATUS_ALREADY_GRABBED);
    // Another client's ungrab leaves the grab alone.
    Check(other.get(), xcb_input_ungrab_device_checked(other.get(), XCB_CURRENT_TIME, mouse_));
    EXPECT_EQ(GrabStatus(other.get(), root_, mouse_), XCB_GRAB_STATUS_ALREADY_GRABBED);
    Check(c_.get(), xcb_input_ungrab_device_checked(c_.get(), XCB_CURRENT_TIME, mouse_));
    EXPECT_EQ(GrabStatus(other.get(), unmapped, mouse_), XCB_GRAB_STATUS_NOT_VIEWABLE);
    EXPECT_EQ(GrabStatus(other.get(), root_, mouse_, 0xF0000000u), XCB_GRAB_STATUS_INVALID_TIME);
    EXPECT_EQ(GrabStatus(other.get(), root_, mouse_), XCB_GRAB_STATUS_SUCCESS);
    // The grab's class list may name only the grabbed device.
    uint32_t cls[] = {Class(kbd_, kDeviceKeyPress)};
    xcb_generic_error_t *e = nullptr;
    auto *r = xcb_input_grab_device_reply(
        c_.get(),
        xcb_input_grab_device(c_.get(), w, XCB_CURRENT_TIME, 1, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC, 0, (uint8_t)mouse_, cls),
        &e);
    EXPECT_EQ(ErrorOf(r, e).first, er_ + kBadClass);
}

// A passive button or key grab with the client's own keyboard as modifier
// device takes the XTEST device's press for the grabbing client, until the
// ungrab releases it.
TEST_F(XI1RequestTest, PassiveGrabsTakeThePress)
{
    xcb_window_t w = MapWindow(c_.get());
    Xcb other = XcbConnect(server_.displayName());
    xcb_set_input_focus(c_.get(), XCB_INPUT_FOCUS_NONE, w, XCB_CURRENT_TIME);
    xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 0, 0, root_, 20, 20, 0);
    for (bool key : {false, true}) {
        SCOPED_TRACE(key ? "key" : "button");
        int dev = key ? xkbd_ : xptr_;
        int press = key ? kDeviceKeyPress : kDeviceButtonPress;
        uint8_t detail = key ? 38 : 1;
        uint32_t sel[] = {Class(dev, press)};
        ASSERT_EQ(
            Check(other.get(), xcb_input_select_extension_event_checked(other.get(), w, 1, sel))
                .first,
            0);
        uint32_t grabClasses[] = {Class(dev, press), Class(dev, press + 1)};
        xcb_void_cookie_t ck =
            key ? xcb_input_grab_device_key_checked(c_.get(), w, 2, XCB_MOD_MASK_ANY, 255,
                                                    (uint8_t)dev, detail, XCB_GRAB_MODE_ASYNC,
                                                    XCB_GRAB_MODE_ASYNC, 0, grabClasses)
                : xcb_input_grab_device_button_checked(c_.get(), w, (uint8_t)dev, 255, 2,
                                                       XCB_MOD_MASK_ANY, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC, detail, 0, grabClasses);
        ASSERT_EQ(Check(c_.get(), ck).first, 0);
        auto pressAndRelease = [&] {
            xcb_test_fake_input(c_.get(), key ? XCB_KEY_PRESS : XCB_BUTTON_PRESS, detail, 0,
                                XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c_.get(), key ? XCB_KEY_RELEASE : XCB_BUTTON_RELEASE, detail, 0,
                                XCB_NONE, 0, 0, 0);
            Sync(c_.get());
        };
        pressAndRelease();
        EXPECT_EQ(EventsOfType(c_.get(), press).size(), 1u);
        EXPECT_EQ(EventsOfType(other.get(), press).size(), 0u);
        ck = key ? xcb_input_ungrab_device_key_checked(c_.get(), w, XCB_MOD_MASK_ANY, 255, detail,
                                                       (uint8_t)dev)
                 : xcb_input_ungrab_device_button_checked(c_.get(), w, XCB_MOD_MASK_ANY, 255,
                                                          detail, (uint8_t)dev);
        ASSERT_EQ(Check(c_.get(), ck).first, 0);
        pressAndRelease();
        EXPECT_EQ(EventsOfType(c_.get(), press).size(), 0u);
        EXPECT_EQ(EventsOfType(other.get(), press).size(), 1u);
    }
}

// A device grab with this_device_mode synchronous freezes the device, a
// pointer as well as a keyboard: its events wait until AllowDeviceEvents
// lets them go.
TEST_F(XI1RequestTest, AllowDeviceEventsThawsASyncGrab)
{
    xcb_window_t w = MapWindow(c_.get());
    xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 0, 0, root_, 30, 30, 0);
    ASSERT_EQ(GrabStatus(c_.get(), w, xptr_, XCB_CURRENT_TIME, XCB_GRAB_MODE_SYNC,
                         XCB_GRAB_MODE_ASYNC, {Class(xptr_, kDeviceButtonPress)}),
              XCB_GRAB_STATUS_SUCCESS);
    xcb_test_fake_input(c_.get(), XCB_BUTTON_PRESS, 1, 0, XCB_NONE, 0, 0, (uint8_t)xptr_);
    EXPECT_EQ(EventsOfType(c_.get(), kDeviceButtonPress).size(), 0u);
    ASSERT_EQ(Check(c_.get(), xcb_input_allow_device_events_checked(
                                  c_.get(), XCB_CURRENT_TIME,
                                  XCB_INPUT_DEVICE_INPUT_MODE_ASYNC_THIS_DEVICE, (uint8_t)xptr_))
                  .first,
              0);
    auto evs = EventsOfType(c_.get(), kDeviceButtonPress);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(reinterpret_cast<xcb_input_device_button_press_event_t *>(&evs[0])->detail, 1);
    xcb_test_fake_input(c_.get(), XCB_BUTTON_RELEASE, 1, 0, XCB_NONE, 0, 0, (uint8_t)xptr_);
}

// A device grab with other_devices_mode synchronous freezes every other
// device for the grabbing client: XTEST motion waits, another client's
// grab of a frozen device answers GrabFrozen, and AllowDeviceEvents on the
// frozen devices (or the ungrab) lets the queued motion go.
TEST_F(XI1RequestTest, OtherDevicesModeSyncFreezesTheOthers)
{
    xcb_window_t w = MapWindow(c_.get());
    Xcb other = XcbConnect(server_.displayName());
    uint32_t mask[] = {XCB_EVENT_MASK_POINTER_MOTION};
    xcb_window_t watched = xcb_generate_id(other.get());
    xcb_create_window(other.get(), XCB_COPY_FROM_PARENT, watched, root_, 0, 0, 300, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      mask);
    xcb_map_window(other.get(), watched);
    Sync(other.get());
    auto motions = [&] {
        size_t n = 0;
        for (auto &e : Events(other.get()))
            n += (e.response_type & 0x7f) == XCB_MOTION_NOTIFY;
        return n;
    };
    auto move = [&](int16_t x) {
        xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 0, 0, root_, x, 40, 0);
        Sync(c_.get());
    };
    move(30);
    motions();
    for (bool ungrab : {false, true}) {
        SCOPED_TRACE(ungrab ? "released by the ungrab" : "released by AllowDeviceEvents");
        ASSERT_EQ(GrabStatus(c_.get(), w, kbd_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_SYNC),
                  XCB_GRAB_STATUS_SUCCESS);
        move(50);
        move(60);
        EXPECT_EQ(motions(), 0u);
        EXPECT_EQ(GrabStatus(other.get(), root_, xptr_), XCB_GRAB_STATUS_FROZEN);
        if (ungrab) {
            Check(c_.get(),
                  xcb_input_ungrab_device_checked(c_.get(), XCB_CURRENT_TIME, (uint8_t)kbd_));
        } else {
            for (int dev : {xptr_, ids_.at("Virtual core pointer")})
                ASSERT_EQ(Check(c_.get(), xcb_input_allow_device_events_checked(
                                              c_.get(), XCB_CURRENT_TIME,
                                              XCB_INPUT_DEVICE_INPUT_MODE_ASYNC_THIS_DEVICE,
                                              (uint8_t)dev))
                              .first,
                          0);
        }
        EXPECT_GE(motions(), 1u);
        move(70);
        EXPECT_EQ(motions(), 1u);
        Check(c_.get(), xcb_input_ungrab_device_checked(c_.get(), XCB_CURRENT_TIME, (uint8_t)kbd_));
    }
}

// A FocusIn for a window that selected the device's state gets the
// keyboard's state after it: a DeviceStateNotify for the keys, marked as
// continued, and a DeviceKeyStateNotify with the bits past the first 32.
TEST_F(XI1RequestTest, DeviceFocusInSendsTheDeviceState)
{
    enum { kDeviceFocusIn = 6, kDeviceStateNotify = 10, kDeviceKeyStateNotify = 13 };
    xcb_window_t w = MapWindow(c_.get());
    uint32_t sel[] = {Class(kbd_, kDeviceFocusIn), Class(kbd_, kDeviceStateNotify)};
    ASSERT_EQ(Check(c_.get(), xcb_input_select_extension_event_checked(c_.get(), w, 2, sel)).first,
              0);
    ASSERT_EQ(Check(c_.get(), xcb_input_set_device_focus_checked(c_.get(), w, XCB_CURRENT_TIME,
                                                                 XCB_INPUT_FOCUS_NONE,
                                                                 (uint8_t)kbd_))
                  .first,
              0);
    std::vector<int> types;
    std::vector<xcb_generic_event_t> evs;
    for (auto &e : Events(c_.get())) {
        types.push_back((e.response_type & 0x7f) - ev_);
        evs.push_back(e);
    }
    ASSERT_EQ(types, (std::vector<int>{kDeviceFocusIn, kDeviceStateNotify, kDeviceKeyStateNotify}));
    auto *st = reinterpret_cast<xcb_input_device_state_notify_event_t *>(&evs[1]);
    EXPECT_EQ(st->device_id, kbd_ | 0x80);
    EXPECT_EQ(st->classes_reported & 7, 1 << XCB_INPUT_INPUT_CLASS_KEY);
    EXPECT_EQ(st->num_keys, 247);
    EXPECT_EQ(reinterpret_cast<xcb_input_device_key_state_notify_event_t *>(&evs[2])->device_id,
              kbd_);
    // Moving the focus away sends no state.
    Check(c_.get(), xcb_input_set_device_focus_checked(c_.get(), XCB_NONE, XCB_CURRENT_TIME,
                                                       XCB_INPUT_FOCUS_NONE, (uint8_t)kbd_));
    for (auto &e : Events(c_.get()))
        EXPECT_NE((e.response_type & 0x7f) - ev_, kDeviceStateNotify);
}

// Requests at their limits: the XInput 1 grab modes are 0 and 1 only, a
// button map must name every button of the device, and the bell takes
// percent -100 to 100 on a keyboard feedback.
TEST_F(XI1RequestTest, ChecksAtTheLimits)
{
    xcb_window_t w = MapWindow(c_.get());
    xcb_connection_t *c = c_.get();
    auto buttonGrab = [&](uint8_t thisMode, uint8_t otherMode) {
        return xcb_input_grab_device_button_checked(c, w, (uint8_t)mouse_, 255, 0,
                                                    XCB_MOD_MASK_ANY, thisMode, otherMode, 1, 0,
                                                    nullptr);
    };
    auto keyGrab = [&](uint8_t thisMode, uint8_t otherMode) {
        return xcb_input_grab_device_key_checked(c, w, 0, XCB_MOD_MASK_ANY, 255, (uint8_t)kbd_,
                                                 38, thisMode, otherMode, 0, nullptr);
    };
    int buttons = (int)ButtonMap(mouse_).size();
    ASSERT_GT(buttons, 1);
    const CheckedCase cases[] = {
        {"button grab this mode 1", buttonGrab(1, 0), 0, 0},
        {"button grab this mode 2", buttonGrab(2, 0), XCB_VALUE, 2},
        {"button grab other mode 2", buttonGrab(0, 2), XCB_VALUE, 2},
        {"key grab this mode 2", keyGrab(2, 1), XCB_VALUE, 2},
        {"key grab other mode 2", keyGrab(1, 2), XCB_VALUE, 2},
        {"bell 100", xcb_input_device_bell_checked(c, (uint8_t)kbd_, 0, 0, 100), 0, 0},
        {"bell -100", xcb_input_device_bell_checked(c, (uint8_t)kbd_, 0, 0, -100), 0, 0},
        {"bell -101", xcb_input_device_bell_checked(c, (uint8_t)kbd_, 0, 0, -101), XCB_VALUE,
         (uint32_t)-101},
    };
    ExpectChecked(c, cases);
    for (int n : {buttons - 1, buttons + 1, buttons}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> map(n);
        for (int i = 0; i < n; i++)
            map[i] = (uint8_t)(n - i);
        xcb_generic_error_t *e = nullptr;
        auto *r = xcb_input_set_device_button_mapping_reply(
            c, xcb_input_set_device_button_mapping(c, (uint8_t)mouse_, (uint8_t)n, map.data()), &e);
        if (n == buttons) {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 0);
            EXPECT_EQ(ButtonMap(mouse_), map);
        } else {
            ASSERT_TRUE(e);
            EXPECT_EQ(e->error_code, XCB_VALUE);
            EXPECT_EQ(e->resource_id, (uint32_t)n);
        }
        free(r);
        free(e);
    }
}

// A device focus with revert-to FollowKeyboard that loses its window
// follows the master keyboard's focus: focus events from the lost window
// to the keyboard's focus window, and the focus reads back as
// FollowKeyboard.
TEST_F(XI1RequestTest, FocusRevertsToFollowKeyboard)
{
    enum { kDeviceFocusIn = 6, kDeviceFocusOut = 7 };
    xcb_window_t a = MapWindow(c_.get()), b = MapWindow(c_.get());
    uint32_t sel[] = {Class(kbd_, kDeviceFocusIn), Class(kbd_, kDeviceFocusOut)};
    for (xcb_window_t w : {a, b})
        ASSERT_EQ(
            Check(c_.get(), xcb_input_select_extension_event_checked(c_.get(), w, 2, sel)).first,
            0);
    xcb_set_input_focus(c_.get(), XCB_INPUT_FOCUS_NONE, a, XCB_CURRENT_TIME);
    ASSERT_EQ(Check(c_.get(), xcb_input_set_device_focus_checked(
                                  c_.get(), b, XCB_CURRENT_TIME, XCB_INPUT_FOCUS_FOLLOW_KEYBOARD,
                                  (uint8_t)kbd_))
                  .first,
              0);
    Events(c_.get());
    xcb_unmap_window(c_.get(), b);
    struct Focus {
        int type, detail;
        xcb_window_t window;
        bool operator==(const Focus &o) const
        {
            return type == o.type && detail == o.detail && window == o.window;
        }
    };
    std::vector<Focus> got;
    for (auto &e : Events(c_.get())) {
        int type = (e.response_type & 0x7f) - ev_;
        if (type != kDeviceFocusIn && type != kDeviceFocusOut)
            continue;
        auto *f = reinterpret_cast<xcb_input_device_focus_in_event_t *>(&e);
        EXPECT_EQ(f->device_id, kbd_);
        got.push_back({type, f->detail, f->window});
    }
    EXPECT_EQ(got, (std::vector<Focus>{{kDeviceFocusOut, XCB_NOTIFY_DETAIL_NONLINEAR, b},
                                       {kDeviceFocusIn, XCB_NOTIFY_DETAIL_NONLINEAR, a}}));
    auto *r = xcb_input_get_device_focus_reply(
        c_.get(), xcb_input_get_device_focus(c_.get(), (uint8_t)kbd_), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->focus, (uint32_t)XCB_INPUT_FOCUS_FOLLOW_KEYBOARD);
    free(r);
}

// A modifier map change is busy only while a key it concerns is down: it
// succeeds on the keyboards after a modifier was pressed and released and
// answers MappingBusy while one is held.
TEST_F(XI1RequestTest, ModifierMappingBusyOnlyWhileHeld)
{
    xcb_connection_t *c = c_.get();
    auto rewrite = [&](int dev) {
        auto *m = xcb_input_get_device_modifier_mapping_reply(
            c, xcb_input_get_device_modifier_mapping(c, (uint8_t)dev), nullptr);
        if (!m)
            return -1;
        int k = m->keycodes_per_modifier;
        std::vector<uint8_t> map(xcb_input_get_device_modifier_mapping_keymaps(m),
                                 xcb_input_get_device_modifier_mapping_keymaps(m) + 8 * k);
        free(m);
        auto *s = xcb_input_set_device_modifier_mapping_reply(
            c, xcb_input_set_device_modifier_mapping(c, (uint8_t)dev, (uint8_t)k, map.data()),
            nullptr);
        int status = s ? s->status : -1;
        free(s);
        return status;
    };
    auto key = [&](int type) {
        xcb_test_fake_input(c, (uint8_t)type, 50, 0, XCB_NONE, 0, 0, 0);
        Sync(c);
    };
    key(XCB_KEY_PRESS);
    key(XCB_KEY_RELEASE);
    int master = ids_.at("Virtual core keyboard");
    for (int dev : {kbd_, xkbd_, master})
        EXPECT_EQ(rewrite(dev), XCB_MAPPING_STATUS_SUCCESS) << dev;
    key(XCB_KEY_PRESS);
    EXPECT_EQ(rewrite(xkbd_), XCB_MAPPING_STATUS_BUSY);
    EXPECT_EQ(rewrite(kbd_), XCB_MAPPING_STATUS_SUCCESS);
    key(XCB_KEY_RELEASE);
    EXPECT_EQ(rewrite(xkbd_), XCB_MAPPING_STATUS_SUCCESS);
}

TEST_F(XI1RequestTest, DeviceFocusSetAndRead)
{
    xcb_window_t w = MapWindow(c_.get());
    const struct {
        uint32_t focus;
        uint8_t revert;
        uint32_t expect;
    } cases[] = {
        {w, XCB_INPUT_FOCUS_PARENT, w},
        {XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_NONE, XCB_INPUT_FOCUS_POINTER_ROOT},
        {XCB_INPUT_FOCUS_FOLLOW_KEYBOARD, XCB_INPUT_FOCUS_NONE, XCB_INPUT_FOCUS_FOLLOW_KEYBOARD},
        {XCB_NONE, XCB_INPUT_FOCUS_NONE, XCB_NONE},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.focus);
        ASSERT_EQ(
            Check(c_.get(), xcb_input_set_device_focus_checked(c_.get(), cs.focus, XCB_CURRENT_TIME,
                                                               cs.revert, (uint8_t)kbd_))
                .first,
            0);
        auto *r = xcb_input_get_device_focus_reply(
            c_.get(), xcb_input_get_device_focus(c_.get(), (uint8_t)kbd_), nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->focus, cs.expect);
        EXPECT_EQ(r->revert_to, cs.revert);
        EXPECT_NE(r->time, 0u);
        free(r);
    }
}

TEST_F(XI1RequestTest, ButtonMappingThroughTheUtility)
{
    std::string out = Xinput("set-button-map 'Tarn mouse' 3 2 1");
    EXPECT_EQ(out, "");
    EXPECT_EQ(ButtonMap(mouse_), (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(Xinput("get-button-map 'Tarn mouse'"), "3 2 1 \n");
    // The core pointer's map is its own.
    std::vector<uint8_t> core = ButtonMap(ids_.at("Virtual core pointer"));
    ASSERT_GE(core.size(), 3u);
    EXPECT_EQ(core[0], 1);
    // A change while a remapped button is down is refused as busy.
    xcb_test_fake_input(c_.get(), XCB_BUTTON_PRESS, 1, 0, XCB_NONE, 0, 0, (uint8_t)xptr_);
    Sync(c_.get());
    std::vector<uint8_t> xmap = ButtonMap(xptr_);
    ASSERT_GE(xmap.size(), 3u);
    xmap[0] = 2;
    auto *r = xcb_input_set_device_button_mapping_reply(
        c_.get(),
        xcb_input_set_device_button_mapping(c_.get(), (uint8_t)xptr_, (uint8_t)xmap.size(),
                                            xmap.data()),
        nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, XCB_MAPPING_STATUS_BUSY);
    free(r);
    EXPECT_EQ(ButtonMap(xptr_)[0], 1);
    xcb_test_fake_input(c_.get(), XCB_BUTTON_RELEASE, 1, 0, XCB_NONE, 0, 0, (uint8_t)xptr_);
}

TEST_F(XI1RequestTest, KeyAndModifierMappings)
{
    // Keys 8 to 255 can be read in one go; one more is too many.
    auto *r = xcb_input_get_device_key_mapping_reply(
        c_.get(), xcb_input_get_device_key_mapping(c_.get(), (uint8_t)kbd_, 8, 248), nullptr);
    ASSERT_NE(r, nullptr);
    int width = r->keysyms_per_keycode;
    ASSERT_GE(width, 2);
    ASSERT_EQ(xcb_input_get_device_key_mapping_keysyms_length(r), 248 * width);
    const xcb_keysym_t *syms = xcb_input_get_device_key_mapping_keysyms(r);
    EXPECT_EQ(syms[(38 - 8) * width], 0x61u);      // a
    EXPECT_EQ(syms[(38 - 8) * width + 1], 0x41u);  // A
    free(r);
    xcb_generic_error_t *e = nullptr;
    r = xcb_input_get_device_key_mapping_reply(
        c_.get(), xcb_input_get_device_key_mapping(c_.get(), (uint8_t)kbd_, 8, 249), &e);
    EXPECT_EQ(ErrorOf(r, e), std::make_pair((int)XCB_VALUE, 249u));

    // A well-formed key-mapping change is accepted.
    const xcb_keysym_t qQ[] = {0x71, 0x51};
    EXPECT_EQ(Check(c_.get(), xcb_input_change_device_key_mapping_checked(c_.get(), (uint8_t)kbd_,
                                                                          38, 2, 1, qQ))
                  .first,
              0);

    // The modifier map: Shift holds both shift keys; a new map reads back.
    auto *m = xcb_input_get_device_modifier_mapping_reply(
        c_.get(), xcb_input_get_device_modifier_mapping(c_.get(), (uint8_t)kbd_), nullptr);
    ASSERT_NE(m, nullptr);
    int k = m->keycodes_per_modifier;
    std::vector<uint8_t> map(xcb_input_get_device_modifier_mapping_keymaps(m),
                             xcb_input_get_device_modifier_mapping_keymaps(m) + 8 * k);
    free(m);
    std::vector<uint8_t> shift(map.begin(), map.begin() + k);
    EXPECT_NE(std::find(shift.begin(), shift.end(), 50), shift.end());
    EXPECT_NE(std::find(shift.begin(), shift.end(), 62), shift.end());
    std::vector<uint8_t> changed = map;
    std::fill(changed.begin(), changed.begin() + k, 0);
    changed[0] = 50;
    auto *s = xcb_input_set_device_modifier_mapping_reply(
        c_.get(),
        xcb_input_set_device_modifier_mapping(c_.get(), (uint8_t)kbd_, (uint8_t)k, changed.data()),
        nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->status, XCB_MAPPING_STATUS_SUCCESS);
    free(s);
    m = xcb_input_get_device_modifier_mapping_reply(
        c_.get(), xcb_input_get_device_modifier_mapping(c_.get(), (uint8_t)kbd_), nullptr);
    ASSERT_NE(m, nullptr);
    const uint8_t *back = xcb_input_get_device_modifier_mapping_keymaps(m);
    std::vector<uint8_t> shiftBack(back, back + m->keycodes_per_modifier);
    EXPECT_EQ(std::count(shiftBack.begin(), shiftBack.end(), 50), 1);
    EXPECT_EQ(std::count(shiftBack.begin(), shiftBack.end(), 62), 0);
    free(m);
}

// A device key-mapping change is applied by the keyboard core as a core
// mapping change and reads back.
TEST_F(XI1RequestTest, ChangeDeviceKeyMappingReadsBack)
{
    const xcb_keysym_t syms[] = {0x71, 0x51};  // q Q
    ASSERT_EQ(Check(c_.get(), xcb_input_change_device_key_mapping_checked(c_.get(), (uint8_t)kbd_,
                                                                          38, 2, 1, syms))
                  .first,
              0);
    auto *r = xcb_input_get_device_key_mapping_reply(
        c_.get(), xcb_input_get_device_key_mapping(c_.get(), (uint8_t)kbd_, 38, 1), nullptr);
    ASSERT_NE(r, nullptr);
    const xcb_keysym_t *got = xcb_input_get_device_key_mapping_keysyms(r);
    EXPECT_EQ(got[0], 0x71u);
    EXPECT_EQ(got[1], 0x51u);
    free(r);
}

TEST_F(XI1RequestTest, FeedbacksThroughTheUtility)
{
    std::string kb = Xinput("get-feedbacks 'Tarn keyboard'");
    for (const char *line : {"KbdFeedbackClass id=0", "percent is 50", "pitch is 400",
                             "duration is 100", "global_auto_repeat is 1"})
        EXPECT_NE(kb.find(line), std::string::npos) << line << "\n" << kb;
    std::string ptr = Xinput("get-feedbacks 'Tarn mouse'");
    for (const char *line :
         {"PtrFeedbackClass id=0", "accelNum is 2", "accelDenom is 1", "threshold is 4"})
        EXPECT_NE(ptr.find(line), std::string::npos) << line << "\n" << ptr;
}

// SendExtensionEvent delivers an XInput 1 event, marked as sent, to the
// clients that selected it; a core event type is refused, and a focus of
// None delivers nothing.
TEST_F(XI1RequestTest, SendExtensionEvent)
{
    xcb_window_t w = MapWindow(c_.get());
    Xcb other = XcbConnect(server_.displayName());
    uint32_t sel[] = {Class(kbd_, kDeviceKeyPress)};
    ASSERT_EQ(
        Check(other.get(), xcb_input_select_extension_event_checked(other.get(), w, 1, sel)).first,
        0);
    xcb_input_event_for_send_t ev{};
    auto *kp = reinterpret_cast<xcb_input_device_key_press_event_t *>(&ev);
    kp->response_type = (uint8_t)(ev_ + kDeviceKeyPress);
    kp->detail = 42;
    kp->event = w;
    kp->device_id = (uint8_t)kbd_;
    EXPECT_EQ(Check(c_.get(), xcb_input_send_extension_event_checked(c_.get(), w, (uint8_t)kbd_, 0,
                                                                     1, 1, &ev, sel))
                  .first,
              0);
    auto got = Events(other.get());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].response_type, 0x80 | (ev_ + kDeviceKeyPress));
    EXPECT_EQ(reinterpret_cast<xcb_input_device_key_press_event_t *>(&got[0])->detail, 42);

    // Destination InputFocus with the device's focus None: nothing sent.
    Check(c_.get(), xcb_input_set_device_focus_checked(c_.get(), XCB_NONE, XCB_CURRENT_TIME,
                                                       XCB_INPUT_FOCUS_NONE, (uint8_t)kbd_));
    EXPECT_EQ(Check(c_.get(),
                    xcb_input_send_extension_event_checked(c_.get(), XCB_SEND_EVENT_DEST_ITEM_FOCUS,
                                                           (uint8_t)kbd_, 0, 1, 1, &ev, sel))
                  .first,
              0);
    EXPECT_TRUE(Events(other.get()).empty());

    kp->response_type = XCB_KEY_PRESS;
    EXPECT_EQ(Check(c_.get(), xcb_input_send_extension_event_checked(c_.get(), w, (uint8_t)kbd_, 0,
                                                                     1, 1, &ev, sel)),
              std::make_pair((int)XCB_VALUE, (uint32_t)XCB_KEY_PRESS));
    EXPECT_TRUE(Events(other.get()).empty());
}

// The requests' errors, each with its value where the request names one.
TEST_F(XI1RequestTest, ErrorsTable)
{
    xcb_window_t w = MapWindow(c_.get());
    xcb_connection_t *c = c_.get();
    constexpr uint32_t any = kAnyValue;
    uint32_t noDevice[] = {200u << 8 | (uint32_t)(ev_ + kDeviceKeyPress)};
    uint32_t tooHigh[] = {300u << 8 | (uint32_t)(ev_ + kDeviceKeyPress)};
    uint32_t keyClass[] = {Class(kbd_, kDeviceKeyPress)};
    const CheckedCase cases[] = {
        {"class of a missing device", xcb_input_select_extension_event_checked(c, w, 1, noDevice),
         er_ + kBadClass, any},
        {"class of device 300", xcb_input_select_extension_event_checked(c, w, 1, tooHigh),
         er_ + kBadClass, any},
        {"select on a missing window",
         xcb_input_select_extension_event_checked(c, 0x7777777, 1, keyClass), XCB_WINDOW, any},
        {"do-not-propagate mode 2",
         xcb_input_change_device_dont_propagate_list_checked(c, w, 1, 2, keyClass), er_ + kBadMode,
         w},
        {"allow events mode 6", xcb_input_allow_device_events_checked(c, 0, 6, (uint8_t)mouse_),
         XCB_VALUE, 6},
        {"focus of a device without focus",
         xcb_input_set_device_focus_checked(c, w, 0, 0, (uint8_t)mouse_), er_ + kBadDevice, any},
        {"focus of a missing device", xcb_input_set_device_focus_checked(c, w, 0, 0, 99),
         er_ + kBadDevice, any},
        {"ungrab button of a keyboard",
         xcb_input_ungrab_device_button_checked(c, w, 0, 255, 1, (uint8_t)kbd_), XCB_MATCH, any},
        {"ungrab key out of range",
         xcb_input_ungrab_device_key_checked(c, w, 0, 255, 7, (uint8_t)kbd_), XCB_VALUE, any},
        {"grab key with a pointer as modifier device",
         xcb_input_grab_device_key_checked(c, w, 0, 0, (uint8_t)mouse_, (uint8_t)kbd_, 38, 0, 0, 0,
                                           nullptr),
         XCB_MATCH, any},
        {"bell percent 101", xcb_input_device_bell_checked(c, (uint8_t)kbd_, 0, 0, 101), XCB_VALUE,
         101},
        {"bell of an unknown feedback", xcb_input_device_bell_checked(c, (uint8_t)kbd_, 9, 0, 0),
         XCB_VALUE, 9},
        {"bell of string class", xcb_input_device_bell_checked(c, (uint8_t)kbd_, 0, 2, 0),
         XCB_VALUE, 2},
        {"key mapping change from key 7",
         xcb_input_change_device_key_mapping_checked(c, (uint8_t)kbd_, 7, 1, 1,
                                                     std::vector<xcb_keysym_t>{0x61}.data()),
         XCB_VALUE, 7},
        {"key mapping change of width 0",
         xcb_input_change_device_key_mapping_checked(c, (uint8_t)kbd_, 38, 0, 1, nullptr),
         XCB_VALUE, 0},
        {"key mapping change of a mouse",
         xcb_input_change_device_key_mapping_checked(c, (uint8_t)mouse_, 38, 1, 1,
                                                     std::vector<xcb_keysym_t>{0x61}.data()),
         XCB_MATCH, any},
    };
    ExpectChecked(c, cases);

    // Replies that fail.
    const struct {
        const char *what;
        int error;
        uint32_t value;
        std::pair<int, uint32_t> got;
    } replies[] = {
        {"key mapping of a mouse", XCB_MATCH, any,
         [&] {
             xcb_generic_error_t *e = nullptr;
             auto *r = xcb_input_get_device_key_mapping_reply(
                 c, xcb_input_get_device_key_mapping(c, (uint8_t)mouse_, 8, 1), &e);
             return ErrorOf(r, e);
         }()},
        {"button mapping of a keyboard", XCB_MATCH, any,
         [&] {
             xcb_generic_error_t *e = nullptr;
             auto *r = xcb_input_get_device_button_mapping_reply(
                 c, xcb_input_get_device_button_mapping(c, (uint8_t)kbd_), &e);
             return ErrorOf(r, e);
         }()},
        {"focus of a mouse", er_ + kBadDevice, any,
         [&] {
             xcb_generic_error_t *e = nullptr;
             auto *r = xcb_input_get_device_focus_reply(
                 c, xcb_input_get_device_focus(c, (uint8_t)mouse_), &e);
             return ErrorOf(r, e);
         }()},
        {"resolution of a keyboard", XCB_MATCH, any,
         [&] {
             xcb_generic_error_t *e = nullptr;
             auto *r = xcb_input_get_device_control_reply(
                 c, xcb_input_get_device_control(c, DEVICE_RESOLUTION, (uint8_t)kbd_), &e);
             return ErrorOf(r, e);
         }()},
        {"control 9", XCB_VALUE, 9,
         [&] {
             xcb_generic_error_t *e = nullptr;
             auto *r = xcb_input_get_device_control_reply(
                 c, xcb_input_get_device_control(c, 9, (uint8_t)mouse_), &e);
             return ErrorOf(r, e);
         }()},
        {"change keyboard device", er_ + kBadDevice, any,
         [&] {
             xcb_generic_error_t *e = nullptr;
             auto *r = xcb_input_change_keyboard_device_reply(
                 c, xcb_input_change_keyboard_device(c, (uint8_t)kbd_), &e);
             return ErrorOf(r, e);
         }()},
    };
    for (const auto &cs : replies) {
        SCOPED_TRACE(cs.what);
        EXPECT_EQ(cs.got.first, cs.error);
        if (cs.value != any) {
            EXPECT_EQ(cs.got.second, cs.value);
        }
    }
}

TEST_F(XI1RequestTest, DeviceControlsRead)
{
    auto get = [&](int control, int dev) {
        auto *r = xcb_input_get_device_control_reply(
            c_.get(), xcb_input_get_device_control(c_.get(), (uint16_t)control, (uint8_t)dev),
            nullptr);
        std::vector<uint8_t> data;
        if (r) {
            auto *p = reinterpret_cast<uint8_t *>(r + 1);
            data.assign(p, p + r->length * 4);
        }
        free(r);
        return data;
    };
    std::vector<uint8_t> res = get(DEVICE_RESOLUTION, mouse_);
    ASSERT_GE(res.size(), 8u);
    uint32_t axes;
    memcpy(&axes, &res[4], 4);
    EXPECT_EQ(axes, 2u);
    EXPECT_EQ(res.size(), 8u + 12u * axes);
    uint16_t len;
    memcpy(&len, &res[2], 2);
    EXPECT_EQ(len, 8u + 12u * axes);
    std::vector<uint8_t> core = get(DEVICE_CORE, ids_.at("Virtual core pointer"));
    ASSERT_EQ(core.size(), 8u);
    EXPECT_EQ(core[5], 1);  // iscore
    EXPECT_EQ(get(DEVICE_CORE, mouse_).at(5), 0);
    std::vector<uint8_t> en = get(DEVICE_ENABLE, mouse_);
    ASSERT_EQ(en.size(), 8u);
    EXPECT_EQ(en[4], 1);
}

}  // namespace
}  // namespace tarn::test
