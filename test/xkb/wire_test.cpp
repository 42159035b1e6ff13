// The key pipeline seen by a real client: keys injected with XTEST reach
// the focus window with the modifier state the keyboard's actions made
// (Shift held, Caps Lock and Num Lock locked), and a held key is repeated by
// the server on its own timers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <X11/X.h>
#include <xcb/xcb.h>
// The XKB client header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>

#include "../setup/xclients.h"
#include "server.h"
#include "wait.h"

namespace tarn::test {
namespace {

struct Key {
    int type;
    int detail;
    uint16_t state;
};

class XkbWire : public ::testing::Test {
  protected:
    void Start(const std::vector<std::string> &args)
    {
        ASSERT_TRUE(server.startWithDisplayfd(args));
        c = XcbConnect(server.displayName());
        ASSERT_TRUE(c);
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
        win = xcb_generate_id(c.get());
        uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        xcb_map_window(c.get(), win);
        xcb_set_input_focus(c.get(), XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
        Sync();
    }
    void TearDown() override
    {
        c.reset();
        server.stop();
        std::string err = server.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }

    void Sync() { free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr)); }
    void Fake(uint8_t type, int kc)
    {
        xcb_test_fake_input(c.get(), type, uint8_t(kc), 0, XCB_NONE, 0, 0, 0);
    }
    void Tap(int kc)
    {
        Fake(XCB_KEY_PRESS, kc);
        Fake(XCB_KEY_RELEASE, kc);
    }

    std::vector<Key> Events()
    {
        Sync();
        std::vector<Key> out;
        while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c.get())) {
            int type = e->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                auto *k = reinterpret_cast<xcb_key_press_event_t *>(e);
                out.push_back({type, k->detail, k->state});
            }
            free(e);
        }
        return out;
    }

    // The state the key event of kc of the given type carried.
    static int StateOf(const std::vector<Key> &keys, int type, int kc)
    {
        for (const Key &k : keys)
            if (k.type == type && k.detail == kc)
                return k.state;
        return -1;
    }

    TarnServer server;
    Xcb c;
    xcb_window_t win = 0;
};

// Keycodes of the us layout under the evdev rules.
constexpr int kShift = 50, kCaps = 66, kNumLock = 77, kA = 38, kKP1 = 87;

TEST_F(XkbWire, KeysCarryTheStateTheirModifierKeysMade)
{
    Start({"-screen", "0", "320x240x24"});
    struct {
        const char *what;
        std::vector<std::pair<uint8_t, int>> before, after;
        int probe;
        uint16_t state;
    } rows[] = {
        {"plain", {}, {}, kA, 0},
        {"Shift held", {{XCB_KEY_PRESS, kShift}}, {{XCB_KEY_RELEASE, kShift}}, kA, ShiftMask},
        {"Caps locked", {{XCB_KEY_PRESS, kCaps}, {XCB_KEY_RELEASE, kCaps}}, {}, kA, LockMask},
        {"Caps and Shift",
         {{XCB_KEY_PRESS, kShift}},
         {{XCB_KEY_RELEASE, kShift}, {XCB_KEY_PRESS, kCaps}, {XCB_KEY_RELEASE, kCaps}},
         kA,
         ShiftMask | LockMask},
        {"Caps unlocked", {}, {}, kA, 0},
        {"Num_Lock", {{XCB_KEY_PRESS, kNumLock}, {XCB_KEY_RELEASE, kNumLock}}, {}, kKP1, Mod2Mask},
        {"Num_Lock off", {{XCB_KEY_PRESS, kNumLock}, {XCB_KEY_RELEASE, kNumLock}}, {}, kKP1, 0},
    };
    for (const auto &r : rows) {
        for (auto [type, kc] : r.before)
            Fake(type, kc);
        Events();
        Tap(r.probe);
        auto keys = Events();
        EXPECT_EQ(StateOf(keys, XCB_KEY_PRESS, r.probe), r.state) << r.what;
        for (auto [type, kc] : r.after)
            Fake(type, kc);
        Events();
    }
}

TEST_F(XkbWire, AHeldKeyRepeatsOnTheServersTimers)
{
    Start({"-screen", "0", "320x240x24", "-ardelay", "100", "-arinterval", "20"});
    const auto pressed = std::chrono::steady_clock::now();
    Fake(XCB_KEY_PRESS, kA);
    // Held until it has repeated three times; the repeats start after the
    // delay and follow at the interval, so they take at least 140 ms.
    std::vector<Key> keys;
    int presses = 0;
    EXPECT_TRUE(tarn::test::WaitFor([&] {
        for (const Key &k : Events()) {
            keys.push_back(k);
            presses += k.type == XCB_KEY_PRESS && k.detail == kA;
        }
        return presses >= 4;
    })) << "the first press and repeats after 100 ms every 20 ms";
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(140));
    Fake(XCB_KEY_RELEASE, kA);
    for (const Key &k : Events())
        keys.push_back(k);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back().type, XCB_KEY_RELEASE);
    // Nothing more once released.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (const Key &k : Events())
        EXPECT_NE(k.type, XCB_KEY_PRESS);

    // A modifier does not repeat.
    Fake(XCB_KEY_PRESS, kShift);
    Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Fake(XCB_KEY_RELEASE, kShift);
    int shiftPresses = 0;
    for (const Key &k : Events())
        shiftPresses += k.type == XCB_KEY_PRESS;
    EXPECT_EQ(shiftPresses, 1);
}

TEST_F(XkbWire, OneStateNotifyPerKeyEventThatChangesTheState)
{
    Start({"-screen", "0", "320x240x24"});
    auto use = xcb_xkb_use_extension_reply(c.get(), xcb_xkb_use_extension(c.get(), 1, 0), nullptr);
    ASSERT_NE(use, nullptr);
    EXPECT_TRUE(use->supported);
    free(use);
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c.get(), &xcb_xkb_id);
    ASSERT_TRUE(ext && ext->present);
    xcb_xkb_select_events(c.get(), XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0,
                          XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, nullptr);
    Sync();

    auto notifies = [&] {
        Sync();
        std::vector<xcb_xkb_state_notify_event_t> out;
        while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c.get())) {
            auto *sn = reinterpret_cast<xcb_xkb_state_notify_event_t *>(e);
            if ((e->response_type & 0x7f) == ext->first_event &&
                sn->xkbType == XCB_XKB_STATE_NOTIFY)
                out.push_back(*sn);
            free(e);
        }
        return out;
    };

    Fake(XCB_KEY_PRESS, kShift);
    auto sn = notifies();
    ASSERT_EQ(sn.size(), 1u);
    EXPECT_EQ(sn[0].keycode, kShift);
    EXPECT_EQ(sn[0].eventType, XCB_KEY_PRESS);
    EXPECT_EQ(sn[0].baseMods, ShiftMask);
    EXPECT_EQ(sn[0].mods, ShiftMask);
    EXPECT_TRUE(sn[0].changed & XCB_XKB_STATE_PART_MODIFIER_BASE);
    Fake(XCB_KEY_RELEASE, kShift);
    Tap(kA);
    sn = notifies();
    ASSERT_EQ(sn.size(), 1u) << "Shift's release; a letter changes nothing";
    EXPECT_EQ(sn[0].mods, 0);

    Tap(kCaps);
    sn = notifies();
    ASSERT_EQ(sn.size(), 2u);
    EXPECT_EQ(sn[0].lockedMods, LockMask);
    EXPECT_TRUE(sn[0].changed & XCB_XKB_STATE_PART_MODIFIER_LOCK);
    EXPECT_EQ(sn[1].eventType, XCB_KEY_RELEASE);
    EXPECT_EQ(sn[1].mods, LockMask);
    Tap(kCaps);
    sn = notifies();
    ASSERT_EQ(sn.size(), 2u);
    EXPECT_EQ(sn[1].mods, 0);
}

TEST_F(XkbWire, FiveShiftsMakeShiftStickyWithAccessXOn)
{
    Start({"-screen", "0", "320x240x24", "+accessx"});
    for (int i = 0; i < 5; i++)
        Tap(kShift);
    Events();
    // Sticky: a tapped Shift applies to the next key only.
    Tap(kShift);
    Tap(kA);
    Tap(kA);
    std::vector<uint16_t> states;
    for (const Key &k : Events())
        if (k.type == XCB_KEY_PRESS && k.detail == kA)
            states.push_back(k.state);
    EXPECT_EQ(states, (std::vector<uint16_t>{ShiftMask, 0}));
}

TEST_F(XkbWire, MouseKeysSetByAClientMoveThePointerAndClick)
{
    Start({"-screen", "0", "320x240x24"});
    auto use = xcb_xkb_use_extension_reply(c.get(), xcb_xkb_use_extension(c.get(), 1, 0), nullptr);
    ASSERT_NE(use, nullptr);
    free(use);
    static const uint8_t perKeyRepeat[32] = {};  // sent, unused: not in the changed controls
    auto setMouseKeys = [&](bool on) {
        xcb_generic_error_t *err = xcb_request_check(
            c.get(), xcb_xkb_set_controls_checked(c.get(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 1, 0, 0, XCB_XKB_BOOL_CTRL_MOUSE_KEYS,
                                                  on ? XCB_XKB_BOOL_CTRL_MOUSE_KEYS : 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, perKeyRepeat));
        EXPECT_EQ(err, nullptr);
        free(err);
    };
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    auto pointer = [&] {
        auto *r = xcb_query_pointer_reply(c.get(), xcb_query_pointer(c.get(), root), nullptr);
        std::pair<int, int> p{r ? r->root_x : -1, r ? r->root_y : -1};
        free(r);
        return p;
    };
    constexpr int kKP6 = 85, kKP5 = 84;
    xcb_test_fake_input(c.get(), XCB_MOTION_NOTIFY, 0, 0, root, 100, 100, 0);
    Sync();
    ASSERT_EQ(pointer(), std::make_pair(100, 100));

    setMouseKeys(true);
    Fake(XCB_KEY_PRESS, kKP6);
    Sync();
    EXPECT_EQ(pointer(), std::make_pair(101, 100)) << "one step at the press";
    EXPECT_TRUE(tarn::test::WaitFor([&] { return pointer().first > 102; }))
        << "the mouse-keys timer went on moving it";
    Fake(XCB_KEY_RELEASE, kKP6);
    auto [x, y] = pointer();
    EXPECT_GT(x, 102);
    EXPECT_EQ(y, 100);
    for (const Key &k : Events())
        EXPECT_NE(k.detail, kKP6) << "the mouse key is not delivered as a key";

    // The default button through PointerButton(default), seen by a window.
    xcb_window_t clicks = xcb_generate_id(c.get());
    uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, clicks, root, 0, 0, 320, 240, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    xcb_map_window(c.get(), clicks);
    Sync();
    Events();
    Tap(kKP5);
    Sync();
    std::vector<int> buttons;
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c.get())) {
        int type = e->response_type & 0x7f;
        if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE)
            buttons.push_back(type * 10 + reinterpret_cast<xcb_button_press_event_t *>(e)->detail);
        free(e);
    }
    EXPECT_EQ(buttons, (std::vector<int>{XCB_BUTTON_PRESS * 10 + 1, XCB_BUTTON_RELEASE * 10 + 1}));

    // Off again: the keypad key is a key and the pointer stays.
    setMouseKeys(false);
    auto before = pointer();
    Tap(kKP6);
    EXPECT_EQ(pointer(), before);
}

}  // namespace
}  // namespace tarn::test
