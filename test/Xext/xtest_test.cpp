// XTEST against a running server through libxcb's XTEST library: typed text
// arrives as the us layout's keysyms, injected motion and clicks arrive
// where they were aimed, bad injections are refused without effect,
// delayed injections wait, GrabControl outlives a server grab, and
// CompareCursor compares the cursors windows show.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/X.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include "server.h"
#include "../setup/xclients.h"

namespace tarn::test {
namespace {

using Clock = std::chrono::steady_clock;

template <class T>
using Reply = std::unique_ptr<T, decltype(&free)>;

template <class T>
Reply<T> Own(T *p)
{
    return Reply<T>(p, &free);
}

class XTestTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "640x480x24"}));
        c = XcbConnect(server.displayName());
        ASSERT_TRUE(c);
        screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
        root = screen->root;
    }
    void TearDown() override
    {
        c.reset();
        server.stop();
        std::string err = server.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }

    static void Sync(xcb_connection_t *conn)
    {
        free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    }

    // The events that arrived up to a round trip.
    static std::vector<Reply<xcb_generic_event_t>> Events(xcb_connection_t *conn)
    {
        Sync(conn);
        std::vector<Reply<xcb_generic_event_t>> out;
        while (xcb_generic_event_t *e = xcb_poll_for_queued_event(conn))
            out.push_back(Own(e));
        return out;
    }

    // A mapped window of the whole screen selecting mask.
    xcb_window_t MapWindow(xcb_connection_t *conn, uint32_t mask, int16_t x = 0, int16_t y = 0,
                           uint16_t w = 640, uint16_t h = 480)
    {
        xcb_window_t win = xcb_generate_id(conn);
        uint32_t values[] = {mask};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, win, root, x, y, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          values);
        xcb_map_window(conn, win);
        Sync(conn);
        return win;
    }

    int Fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0,
             xcb_window_t rootWin = XCB_NONE, uint32_t time = 0, uint8_t device = 0,
             uint32_t *value = nullptr)
    {
        return ErrorOf(
            c.get(),
            xcb_test_fake_input_checked(c.get(), type, detail, time, rootWin, x, y, device), value);
    }

    std::pair<int, int> Pointer(xcb_connection_t *conn = nullptr)
    {
        conn = conn ? conn : c.get();
        auto r = Own(xcb_query_pointer_reply(conn, xcb_query_pointer(conn, root), nullptr));
        if (!r)
            return {-1, -1};
        return {r->root_x, r->root_y};
    }

    TarnServer server;
    Xcb c;
    xcb_screen_t *screen = nullptr;
    xcb_window_t root = 0;
};

TEST_F(XTestTest, GetVersionAnswersTwoTwo)
{
    auto r =
        Own(xcb_test_get_version_reply(c.get(), xcb_test_get_version(c.get(), 9, 77), nullptr));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->major_version, 2);
    EXPECT_EQ(r->minor_version, 2);
}

// The client's copy of the keyboard mapping.
struct Keymap {
    int min = 0, per = 0;
    std::vector<xcb_keysym_t> syms;

    explicit Keymap(xcb_connection_t *conn)
    {
        const xcb_setup_t *setup = xcb_get_setup(conn);
        min = setup->min_keycode;
        auto r = Own(xcb_get_keyboard_mapping_reply(
            conn,
            xcb_get_keyboard_mapping(conn, setup->min_keycode,
                                     uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr));
        if (!r)
            return;
        per = r->keysyms_per_keycode;
        xcb_keysym_t *k = xcb_get_keyboard_mapping_keysyms(r.get());
        syms.assign(k, k + xcb_get_keyboard_mapping_keysyms_length(r.get()));
    }
    xcb_keysym_t At(int keycode, int column) const
    {
        size_t i = size_t(keycode - min) * per + column;
        return i < syms.size() ? syms[i] : 0;
    }
    // The keycode and column (0 plain, 1 shifted) that give sym.
    std::pair<int, int> Find(xcb_keysym_t sym) const
    {
        for (int col = 0; col < 2 && col < per; col++)
            for (size_t k = 0; k * per < syms.size(); k++)
                if (syms[k * per + col] == sym)
                    return {int(k) + min, col};
        return {0, 0};
    }
};

TEST_F(XTestTest, TypedTextArrivesAsTheUsLayoutsKeysyms)
{
    xcb_window_t win = MapWindow(c.get(), XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
    xcb_set_input_focus(c.get(), XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
    Keymap map(c.get());
    ASSERT_GT(map.per, 1);
    // The us layout's keys for a few of the keysyms.
    EXPECT_EQ(map.Find(XK_a), std::make_pair(38, 0));
    EXPECT_EQ(map.Find(XK_H), std::make_pair(43, 1));
    EXPECT_EQ(map.Find(XK_exclam), std::make_pair(10, 1));
    int shift = map.Find(XK_Shift_L).first;
    ASSERT_EQ(shift, 50);

    const std::string text = "Hi, Tarn 42!";
    for (char ch : text) {
        auto [key, col] = map.Find(xcb_keysym_t((unsigned char)ch));
        ASSERT_NE(key, 0) << ch;
        if (col) {
            ASSERT_EQ(Fake(XCB_KEY_PRESS, uint8_t(shift)), 0);
        }
        ASSERT_EQ(Fake(XCB_KEY_PRESS, uint8_t(key)), 0);
        ASSERT_EQ(Fake(XCB_KEY_RELEASE, uint8_t(key)), 0);
        if (col) {
            ASSERT_EQ(Fake(XCB_KEY_RELEASE, uint8_t(shift)), 0);
        }
    }

    // Read back: every key event goes to the focus window; the text is
    // the keysyms of the pressed keys in the column the Shift key chose.
    std::string typed;
    bool shiftDown = false;
    int presses = 0, releases = 0;
    for (auto &e : Events(c.get())) {
        int type = e->response_type & 0x7f;
        // The core keyboard's switch to the XTEST keyboard's keymap.
        if (type == XCB_MAPPING_NOTIFY)
            continue;
        ASSERT_TRUE(type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) << type;
        auto *k = reinterpret_cast<xcb_key_press_event_t *>(e.get());
        EXPECT_EQ(k->event, win);
        EXPECT_EQ(k->root, root);
        (type == XCB_KEY_PRESS ? presses : releases)++;
        if (k->detail == shift) {
            shiftDown = type == XCB_KEY_PRESS;
            continue;
        }
        if (type == XCB_KEY_PRESS)
            typed += char(map.At(k->detail, shiftDown ? 1 : 0));
    }
    EXPECT_EQ(typed, text);
    EXPECT_EQ(presses, releases);
    EXPECT_EQ(presses, int(text.size()) + 3);  // H, ! and T with Shift
}

// The state of a key event names Shift while Shift is held.
TEST_F(XTestTest, KeysTypedWithShiftCarryTheShiftState)
{
    xcb_window_t win = MapWindow(c.get(), XCB_EVENT_MASK_KEY_PRESS);
    xcb_set_input_focus(c.get(), XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
    const uint8_t shift = 50, h = 43;
    for (uint8_t key : {h, shift, h}) {
        ASSERT_EQ(Fake(XCB_KEY_PRESS, key), 0);
        if (key == h) {
            ASSERT_EQ(Fake(XCB_KEY_RELEASE, key), 0);
        }
    }
    ASSERT_EQ(Fake(XCB_KEY_RELEASE, shift), 0);
    std::vector<uint16_t> states;
    for (auto &e : Events(c.get()))
        if (e->response_type == XCB_KEY_PRESS)
            states.push_back(reinterpret_cast<xcb_key_press_event_t *>(e.get())->state);
    EXPECT_EQ(states, (std::vector<uint16_t>{0, 0, XCB_MOD_MASK_SHIFT}));
}

TEST_F(XTestTest, MotionAndClickArriveWhereTheyWereAimed)
{
    const uint32_t mask =
        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    xcb_window_t win = MapWindow(c.get(), mask, 20, 30, 400, 300);
    Events(c.get());

    ASSERT_EQ(Fake(XCB_MOTION_NOTIFY, 0, 100, 200), 0);
    ASSERT_EQ(Fake(XCB_BUTTON_PRESS, 1), 0);
    ASSERT_EQ(Fake(XCB_BUTTON_RELEASE, 1), 0);
    auto events = Events(c.get());
    ASSERT_EQ(events.size(), 3u);
    const struct {
        int type;
        int detail;
        int state;
    } want[] = {
        {XCB_MOTION_NOTIFY, XCB_MOTION_NORMAL, 0},
        {XCB_BUTTON_PRESS, 1, 0},
        {XCB_BUTTON_RELEASE, 1, XCB_BUTTON_MASK_1},
    };
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        auto *e = reinterpret_cast<xcb_button_press_event_t *>(events[i].get());
        EXPECT_EQ(e->response_type, want[i].type);
        EXPECT_EQ(e->detail, want[i].detail);
        EXPECT_EQ(e->state, want[i].state);
        EXPECT_EQ(e->root, root);
        EXPECT_EQ(e->event, win);
        EXPECT_EQ(e->root_x, 100);
        EXPECT_EQ(e->root_y, 200);
        EXPECT_EQ(e->event_x, 80);
        EXPECT_EQ(e->event_y, 170);
        EXPECT_TRUE(e->same_screen);
    }
    EXPECT_EQ(Pointer(), std::make_pair(100, 200));

    // Detail 1: a move relative to where the pointer is.
    ASSERT_EQ(Fake(XCB_MOTION_NOTIFY, 1, 10, -20), 0);
    EXPECT_EQ(Pointer(), std::make_pair(110, 180));
    // An absolute move with the root named; positions clamp to the screen.
    ASSERT_EQ(Fake(XCB_MOTION_NOTIFY, 0, 5000, -7, root), 0);
    EXPECT_EQ(Pointer(), std::make_pair(639, 0));
    // Button 3 held: later motion carries its state bit.
    ASSERT_EQ(Fake(XCB_MOTION_NOTIFY, 0, 50, 60), 0);
    ASSERT_EQ(Fake(XCB_BUTTON_PRESS, 3), 0);
    ASSERT_EQ(Fake(XCB_MOTION_NOTIFY, 1, 1, 1), 0);
    ASSERT_EQ(Fake(XCB_BUTTON_RELEASE, 3), 0);
    events = Events(c.get());
    bool sawHeldMotion = false;
    for (auto &e : events) {
        auto *m = reinterpret_cast<xcb_motion_notify_event_t *>(e.get());
        if (m->response_type == XCB_MOTION_NOTIFY && m->root_x == 51 && m->root_y == 61) {
            sawHeldMotion = true;
            EXPECT_EQ(m->state, XCB_BUTTON_MASK_3);
            EXPECT_EQ(m->event_x, 31);
        }
    }
    EXPECT_TRUE(sawHeldMotion);
}

// Each refused request leaves the pointer and the buttons as they were and
// delivers nothing; the client keeps being served.
TEST_F(XTestTest, BadInjectionsAreRefusedWithoutEffect)
{
    xcb_window_t child = MapWindow(c.get(), 0, 10, 10, 50, 50);
    const uint32_t mask = XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                          XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_KEY_PRESS |
                          XCB_EVENT_MASK_KEY_RELEASE;
    xcb_change_window_attributes(c.get(), root, XCB_CW_EVENT_MASK, &mask);
    ASSERT_EQ(Fake(XCB_MOTION_NOTIFY, 0, 300, 300), 0);
    Events(c.get());

    const xcb_window_t missing = xcb_generate_id(c.get());
    // The input extension's DeviceMotionNotify and BadDevice codes.
    auto xi = Own(xcb_query_extension_reply(
        c.get(), xcb_query_extension(c.get(), strlen("XInputExtension"), "XInputExtension"),
        nullptr));
    ASSERT_TRUE(xi && xi->present);
    const uint8_t deviceMotion = uint8_t(xi->first_event + 5);
    const int badDevice = xi->first_error;
    constexpr uint32_t kAnyValue = ~0u;
    const struct {
        const char *what;
        uint8_t type, detail;
        xcb_window_t root;
        uint8_t device;
        int error;
        uint32_t value;
    } cases[] = {
        {"key code below the keymap", XCB_KEY_PRESS, 7, 0, 0, XCB_VALUE, 7},
        {"key code 0", XCB_KEY_RELEASE, 0, 0, 0, XCB_VALUE, 0},
        {"button 0", XCB_BUTTON_PRESS, 0, 0, 0, XCB_VALUE, 0},
        {"button above the pointer's ten", XCB_BUTTON_PRESS, 11, 0, 0, XCB_VALUE, 11},
        {"motion to a root that is no window", XCB_MOTION_NOTIFY, 0, missing, 0, XCB_WINDOW,
         missing},
        {"motion to a window that is not a root", XCB_MOTION_NOTIFY, 0, child, 0, XCB_VALUE, child},
        {"motion detail 2", XCB_MOTION_NOTIFY, 2, 0, 0, XCB_VALUE, 2},
        {"event type 1", 1, 0, 0, 0, XCB_VALUE, 1},
        {"a core event that is not input", XCB_FOCUS_IN, 0, 0, 0, XCB_VALUE, XCB_FOCUS_IN},
        // Input-extension forms name a device by id: a device motion
        // needs its valuator events after it...
        {"lone device motion", deviceMotion, 0, 0, 2, XCB_LENGTH, kAnyValue},
        // ...and a device that does not exist is refused with its id.
        {"device event to no device", deviceMotion, 0, 0, 100, badDevice, 100},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        uint32_t value = 0;
        EXPECT_EQ(Fake(cs.type, cs.detail, 5, 5, cs.root, 0, cs.device, &value), cs.error);
        if (cs.value != kAnyValue) {
            EXPECT_EQ(value, cs.value);
        }
    }
    EXPECT_EQ(Pointer(), std::make_pair(300, 300));
    EXPECT_TRUE(Events(c.get()).empty());
    auto q = Own(xcb_query_pointer_reply(c.get(), xcb_query_pointer(c.get(), root), nullptr));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->mask, 0);
}

TEST_F(XTestTest, DelayedInjectionWaitsWhileOtherClientsAreServed)
{
    Xcb other = XcbConnect(server.displayName());
    ASSERT_TRUE(other);
    const uint32_t mask = XCB_EVENT_MASK_POINTER_MOTION;
    MapWindow(other.get(), mask);
    Events(other.get());

    auto start = Clock::now();
    // The request itself returns at once; the client's next request is
    // read only after the delay, when the motion has happened.
    xcb_test_fake_input(c.get(), XCB_MOTION_NOTIFY, 0, 1500, root, 123, 234, 0);
    xcb_flush(c.get());
    // Meanwhile the other client is served and sees no motion yet.
    EXPECT_EQ(Pointer(other.get()), std::make_pair(320, 240));
    EXPECT_TRUE(Events(other.get()).empty());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1200));

    EXPECT_EQ(Pointer(), std::make_pair(123, 234));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1490));
    auto events = Events(other.get());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->response_type, XCB_MOTION_NOTIFY);

    // Errors of a delayed request come after its delay, with its own
    // sequence number; a zero delay has none.
    start = Clock::now();
    uint32_t value = 0;
    EXPECT_EQ(Fake(XCB_BUTTON_PRESS, 0, 0, 0, XCB_NONE, 200, 0, &value), XCB_VALUE);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_EQ(value, 0u);

    // Two sleepers wake in the order of their times.
    Xcb third = XcbConnect(server.displayName());
    ASSERT_TRUE(third);
    xcb_test_fake_input(c.get(), XCB_MOTION_NOTIFY, 0, 600, root, 30, 30, 0);
    xcb_test_fake_input(third.get(), XCB_MOTION_NOTIFY, 0, 100, root, 10, 10, 0);
    xcb_flush(c.get());
    xcb_flush(third.get());
    Sync(c.get());
    Sync(third.get());
    events = Events(other.get());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(reinterpret_cast<xcb_motion_notify_event_t *>(events[0].get())->root_x, 10);
    EXPECT_EQ(reinterpret_cast<xcb_motion_notify_event_t *>(events[1].get())->root_x, 30);
}

// A sleeping client that is killed is not woken again and its request is
// not run; nor is the request of one that hangs up while asleep: its close
// is seen at once, as a kill.
TEST_F(XTestTest, SleepersThatCloseLeaveNothingBehind)
{
    const uint32_t mask = XCB_EVENT_MASK_POINTER_MOTION;
    MapWindow(c.get(), mask);
    Events(c.get());

    Xcb killed = XcbConnect(server.displayName());
    ASSERT_TRUE(killed);
    // KillClient names a client by one of its resources.
    xcb_pixmap_t owned = xcb_generate_id(killed.get());
    xcb_create_pixmap(killed.get(), screen->root_depth, owned, root, 1, 1);
    auto start = Clock::now();
    xcb_test_fake_input(killed.get(), XCB_MOTION_NOTIFY, 0, 1000, root, 7, 7, 0);
    xcb_flush(killed.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ErrorOf(c.get(), xcb_kill_client_checked(c.get(), owned)), 0);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(1300));
    EXPECT_TRUE(Events(c.get()).empty());
    EXPECT_EQ(Pointer(), std::make_pair(320, 240));
    free(xcb_get_input_focus_reply(killed.get(), xcb_get_input_focus(killed.get()), nullptr));
    EXPECT_NE(xcb_connection_has_error(killed.get()), 0);

    {
        Xcb gone = XcbConnect(server.displayName());
        ASSERT_TRUE(gone);
        xcb_test_fake_input(gone.get(), XCB_MOTION_NOTIFY, 0, 600, root, 9, 9, 0);
        xcb_flush(gone.get());
        // Time for the server to read the request and put the client to
        // sleep before it hangs up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Past the end of the delay: nothing moved.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(Events(c.get()).empty());
    EXPECT_EQ(Pointer(), std::make_pair(320, 240));
}

// A reset closes a sleeping client; in the new generation injections,
// delayed ones too, work again.
TEST_F(XTestTest, DelaysWorkAgainAfterAReset)
{
    Xcb sleeper = XcbConnect(server.displayName());
    ASSERT_TRUE(sleeper);
    xcb_test_fake_input(sleeper.get(), XCB_MOTION_NOTIFY, 0, 5000, root, 7, 7, 0);
    xcb_flush(sleeper.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c.reset();
    ASSERT_TRUE(server.signal(SIGHUP));
    ASSERT_TRUE(server.waitUntil(
        [&] {
            free(xcb_get_input_focus_reply(sleeper.get(), xcb_get_input_focus(sleeper.get()),
                                           nullptr));
            return xcb_connection_has_error(sleeper.get()) != 0;
        },
        kPatience));
    ASSERT_TRUE(
        server.waitUntil([&] { return (c = XcbConnect(server.displayName())) != nullptr; }));
    for (int round = 0; round < 2; round++) {
        auto start = Clock::now();
        EXPECT_EQ(Fake(XCB_MOTION_NOTIFY, 0, int16_t(40 + round), 50, XCB_NONE, 100), 0);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));
        EXPECT_EQ(Pointer(), std::make_pair(40 + round, 50));
    }
}

TEST_F(XTestTest, GrabControlKeepsAClientServedDuringAServerGrab)
{
    Xcb grabber = XcbConnect(server.displayName());
    Xcb plain = XcbConnect(server.displayName());
    ASSERT_TRUE(grabber && plain);
    EXPECT_EQ(ErrorOf(c.get(), xcb_test_grab_control_checked(c.get(), 1)), 0);
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(c.get(), xcb_test_grab_control_checked(c.get(), 2), &value), XCB_VALUE);
    EXPECT_EQ(value, 2u);

    xcb_grab_server(grabber.get());
    Sync(grabber.get());
    // The impervious client is answered during the grab; the plain one is
    // held until the grab ends.
    EXPECT_EQ(Pointer(), std::make_pair(320, 240));
    auto held = xcb_get_input_focus(plain.get());
    xcb_flush(plain.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    xcb_generic_event_t *early = nullptr;
    EXPECT_EQ(xcb_poll_for_reply(plain.get(), held.sequence, (void **)&early, nullptr), 0);
    EXPECT_EQ(early, nullptr);

    // Pervious again: now held as well.
    xcb_test_grab_control(c.get(), 0);
    auto mine = xcb_get_input_focus(c.get());
    xcb_flush(c.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    void *reply = nullptr;
    EXPECT_EQ(xcb_poll_for_reply(c.get(), mine.sequence, &reply, nullptr), 0);
    EXPECT_EQ(reply, nullptr);

    xcb_ungrab_server(grabber.get());
    Sync(grabber.get());
    free(xcb_get_input_focus_reply(c.get(), mine, nullptr));
    free(xcb_get_input_focus_reply(plain.get(), held, nullptr));
    EXPECT_FALSE(xcb_connection_has_error(c.get()));
    EXPECT_FALSE(xcb_connection_has_error(plain.get()));
}

TEST_F(XTestTest, CompareCursorComparesTheWindowsCursor)
{
    auto makeCursor = [&] {
        xcb_pixmap_t bits = xcb_generate_id(c.get());
        xcb_create_pixmap(c.get(), 1, bits, root, 8, 8);
        xcb_cursor_t cursor = xcb_generate_id(c.get());
        xcb_create_cursor(c.get(), cursor, bits, bits, 0, 0, 0, 0xffff, 0xffff, 0xffff, 1, 1);
        xcb_free_pixmap(c.get(), bits);
        return cursor;
    };
    xcb_cursor_t a = makeCursor(), b = makeCursor();
    xcb_window_t parent = MapWindow(c.get(), 0, 100, 100, 200, 200);
    xcb_change_window_attributes(c.get(), parent, XCB_CW_CURSOR, &a);
    xcb_window_t child = xcb_generate_id(c.get());
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, child, parent, 10, 10, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c.get(), child);
    ASSERT_EQ(Fake(XCB_MOTION_NOTIFY, 0, 130, 130), 0);  // into the child

    auto same = [&](xcb_window_t w, xcb_cursor_t cur) {
        auto r = Own(xcb_test_compare_cursor_reply(
            c.get(), xcb_test_compare_cursor(c.get(), w, cur), nullptr));
        return r ? int(r->same) : -1;
    };
    // A window without a cursor of its own compares as None, though it
    // shows its parent's.
    const struct {
        const char *what;
        xcb_window_t win;
        xcb_cursor_t cursor;
        int same;
    } cases[] = {
        {"the window's own cursor", parent, a, 1},
        {"another cursor", parent, b, 0},
        {"None for a window with a cursor", parent, XCB_NONE, 0},
        {"None for a child without one", child, XCB_NONE, 1},
        {"the parent's for a child without one", child, a, 0},
        {"the cursor shown (1): the parent's, which the child shows", child, 1, 0},
        {"the cursor shown (1) is the parent's", parent, 1, 1},
        {"the root's is not the one shown", root, 1, 0},
    };
    for (const auto &cs : cases)
        EXPECT_EQ(same(cs.win, cs.cursor), cs.same) << cs.what;

    // The child gets its own: the pointer in it shows that one.
    xcb_change_window_attributes(c.get(), child, XCB_CW_CURSOR, &b);
    EXPECT_EQ(same(child, b), 1);
    EXPECT_EQ(same(child, 1), 1);
    EXPECT_EQ(same(parent, 1), 0);
    // The parent back to none of its own.
    uint32_t none = XCB_NONE;
    xcb_change_window_attributes(c.get(), parent, XCB_CW_CURSOR, &none);
    EXPECT_EQ(same(parent, XCB_NONE), 1);
    EXPECT_EQ(same(parent, a), 0);

    xcb_generic_error_t *err = nullptr;
    free(xcb_test_compare_cursor_reply(c.get(), xcb_test_compare_cursor(c.get(), parent, 0x1234),
                                       &err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->error_code, XCB_CURSOR);
    EXPECT_EQ(err->resource_id, 0x1234u);
    free(err);
    free(xcb_test_compare_cursor_reply(c.get(), xcb_test_compare_cursor(c.get(), 0x1234, a), &err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->error_code, XCB_WINDOW);
    free(err);
}

}  // namespace
}  // namespace tarn::test
