// The write side of the core keyboard requests over the wire: keyboard and
// modifier mapping changes with their MappingNotify events to every client,
// keyboard control read back, Bell, and real clients (python-xlib, xmodmap,
// xset) driving them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "server.h"

namespace {

std::string RunCommand(const std::string &cmd, int *status)
{
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    *status = pclose(p);
    return out;
}

// The next MappingNotify queued on c (a round trip makes sure the server
// has sent what it will send).
std::vector<xcb_mapping_notify_event_t> MappingNotifies(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::vector<xcb_mapping_notify_event_t> out;
    while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
        if ((ev->response_type & 0x7f) == XCB_MAPPING_NOTIFY)
            out.push_back(*reinterpret_cast<xcb_mapping_notify_event_t *>(ev));
        free(ev);
    }
    return out;
}

std::vector<xcb_keysym_t> Keysyms(xcb_connection_t *c, int key, int *width)
{
    auto *km = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, (xcb_keycode_t)key, 1),
                                              nullptr);
    std::vector<xcb_keysym_t> out;
    if (!km)
        return out;
    *width = km->keysyms_per_keycode;
    const xcb_keysym_t *s = xcb_get_keyboard_mapping_keysyms(km);
    out.assign(s, s + xcb_get_keyboard_mapping_keysyms_length(km));
    free(km);
    return out;
}

int ErrorOf(xcb_connection_t *c, xcb_void_cookie_t cookie, uint32_t *value = nullptr)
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

class KeymapChange : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({})) << server_.stderrText();
        a_ = server_.connect();
        b_ = server_.connect();
        ASSERT_TRUE(a_ && !xcb_connection_has_error(a_));
        ASSERT_TRUE(b_ && !xcb_connection_has_error(b_));
    }
    void TearDown() override
    {
        if (a_)
            xcb_disconnect(a_);
        if (b_)
            xcb_disconnect(b_);
    }
    std::string Display() { return "DISPLAY=" + server_.displayName() + " "; }

    tarn::test::TarnServer server_;
    xcb_connection_t *a_ = nullptr;
    xcb_connection_t *b_ = nullptr;
};

TEST_F(KeymapChange, XmodmapChangesAKeyAndEveryClientHearsOfIt)
{
    int status = -1;
    std::string out = RunCommand(Display() + "xmodmap -e 'keycode 38 = q' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    for (xcb_connection_t *c : {a_, b_}) {
        auto notes = MappingNotifies(c);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].request, XCB_MAPPING_KEYBOARD);
        EXPECT_EQ(notes[0].first_keycode, 38);
        EXPECT_EQ(notes[0].count, 1);
    }
    // A lone lower-case letter becomes an alphabetic key: q, Q.
    int width = 0;
    auto syms = Keysyms(a_, 38, &width);
    ASSERT_GE(syms.size(), 2u);
    EXPECT_EQ(syms[0], (xcb_keysym_t)'q');
    EXPECT_EQ(syms[1], (xcb_keysym_t)'Q');
    // Its neighbours keep the us layout.
    syms = Keysyms(a_, 39, &width);
    ASSERT_GE(syms.size(), 2u);
    EXPECT_EQ(syms[0], (xcb_keysym_t)'s');
    out = RunCommand(Display() + "xmodmap -pke 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("keycode  38 = q Q"), std::string::npos) << out;
}

TEST_F(KeymapChange, ChangeKeyboardMappingRowsAndRangeErrors)
{
    // Two groups: a, A, b, B on key 24; a keypad row on key 25; a row of
    // one symbol without case on key 26.
    xcb_keysym_t rows[3 * 4] = {'a',    'A',    'b', 'B',  //
                                0xff95, 0xffb7, 0,   0,    // KP_Home, KP_7
                                '1',    0,      0,   0};
    ASSERT_EQ(ErrorOf(a_, xcb_change_keyboard_mapping_checked(a_, 3, 24, 4, rows)), 0);
    auto notes = MappingNotifies(b_);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].first_keycode, 24);
    EXPECT_EQ(notes[0].count, 3);
    int width = 0;
    auto syms = Keysyms(a_, 24, &width);
    ASSERT_GE(width, 4);
    EXPECT_EQ(std::vector<xcb_keysym_t>(syms.begin(), syms.begin() + 4),
              (std::vector<xcb_keysym_t>{'a', 'A', 'b', 'B'}));
    syms = Keysyms(a_, 25, &width);
    EXPECT_EQ(syms[0], 0xff95u);
    EXPECT_EQ(syms[1], 0xffb7u);
    syms = Keysyms(a_, 26, &width);
    EXPECT_EQ(syms[0], (xcb_keysym_t)'1');

    struct Case {
        int first, count, per;
        int error;
        uint32_t value;
    } cases[] = {
        {7, 1, 2, XCB_VALUE, 7},    // below the minimum keycode
        {255, 2, 2, XCB_VALUE, 2},  // past the maximum: the value is the width
        {30, 1, 0, XCB_VALUE, 0},   // no keysyms per keycode
    };
    std::vector<xcb_keysym_t> syms8(8, 'z');
    for (const Case &k : cases) {
        uint32_t value = 0;
        EXPECT_EQ(ErrorOf(a_,
                          xcb_change_keyboard_mapping_checked(a_, (uint8_t)k.count,
                                                              (xcb_keycode_t)k.first,
                                                              (uint8_t)k.per, syms8.data()),
                          &value),
                  k.error)
            << k.first;
        EXPECT_EQ(value, k.value) << k.first;
    }
    // Nothing changed and no one was told.
    EXPECT_TRUE(MappingNotifies(b_).empty());
    syms = Keysyms(a_, 30, &width);
    EXPECT_EQ(syms[0], (xcb_keysym_t)'u');
}

TEST_F(KeymapChange, SetModifierMappingNotifiesAndRefusesBadMaps)
{
    auto *mm = xcb_get_modifier_mapping_reply(a_, xcb_get_modifier_mapping(a_), nullptr);
    ASSERT_NE(mm, nullptr);
    int per = mm->keycodes_per_modifier;
    std::vector<xcb_keycode_t> map(xcb_get_modifier_mapping_keycodes(mm),
                                   xcb_get_modifier_mapping_keycodes(mm) + 8 * per);
    free(mm);

    // Keycode 38 joins Mod5 (the last row), in its first free place.
    std::vector<xcb_keycode_t> changed = map;
    auto slot = std::find(changed.begin() + 7 * per, changed.end(), 0);
    ASSERT_NE(slot, changed.end());
    *slot = 38;
    auto *rep = xcb_set_modifier_mapping_reply(
        a_, xcb_set_modifier_mapping(a_, (uint8_t)per, changed.data()), nullptr);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->status, XCB_MAPPING_STATUS_SUCCESS);
    free(rep);
    for (xcb_connection_t *c : {a_, b_}) {
        auto notes = MappingNotifies(c);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].request, XCB_MAPPING_MODIFIER);
    }
    mm = xcb_get_modifier_mapping_reply(a_, xcb_get_modifier_mapping(a_), nullptr);
    ASSERT_NE(mm, nullptr);
    const xcb_keycode_t *keys = xcb_get_modifier_mapping_keycodes(mm);
    int nper = mm->keycodes_per_modifier;
    EXPECT_NE(std::find(keys + 7 * nper, keys + 8 * nper, 38), keys + 8 * nper);
    free(mm);

    // A key in two modifiers, and a keycode below the range: BadValue.
    std::vector<xcb_keycode_t> twice = map;
    twice[0] = 66;  // Caps_Lock is already in Lock
    std::vector<xcb_keycode_t> low = map;
    low[0] = 5;
    for (auto *bad : {&twice, &low}) {
        xcb_generic_error_t *e = nullptr;
        free(xcb_set_modifier_mapping_reply(
            a_, xcb_set_modifier_mapping(a_, (uint8_t)per, bad->data()), &e));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->error_code, XCB_VALUE);
        free(e);
    }
    EXPECT_TRUE(MappingNotifies(b_).empty());
}

TEST_F(KeymapChange, SetModifierMappingIsBusyWhileAModifierKeyIsHeld)
{
    auto *mm = xcb_get_modifier_mapping_reply(a_, xcb_get_modifier_mapping(a_), nullptr);
    ASSERT_NE(mm, nullptr);
    int per = mm->keycodes_per_modifier;
    std::vector<xcb_keycode_t> map(xcb_get_modifier_mapping_keycodes(mm),
                                   xcb_get_modifier_mapping_keycodes(mm) + 8 * per);
    free(mm);
    // Shift_L loses Shift.
    std::vector<xcb_keycode_t> changed = map;
    std::replace(changed.begin(), changed.begin() + per, (xcb_keycode_t)50, (xcb_keycode_t)0);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(a_)).data->root;
    auto setMap = [&](const std::vector<xcb_keycode_t> &m) {
        auto *rep = xcb_set_modifier_mapping_reply(
            a_, xcb_set_modifier_mapping(a_, (uint8_t)per, m.data()), nullptr);
        int status = rep ? rep->status : -1;
        free(rep);
        return status;
    };
    // Shift_L held through XTEST. The core keyboard's first key from the
    // XTEST keyboard takes that keyboard's keymap, which clients hear of:
    // those notifications are read first.
    xcb_test_fake_input(a_, XCB_KEY_PRESS, 50, 0, root, 0, 0, 0);
    free(xcb_get_input_focus_reply(a_, xcb_get_input_focus(a_), nullptr));
    MappingNotifies(b_);
    EXPECT_EQ(setMap(changed), XCB_MAPPING_STATUS_BUSY);
    EXPECT_TRUE(MappingNotifies(b_).empty());
    mm = xcb_get_modifier_mapping_reply(b_, xcb_get_modifier_mapping(b_), nullptr);
    ASSERT_NE(mm, nullptr);
    EXPECT_EQ(std::vector<xcb_keycode_t>(xcb_get_modifier_mapping_keycodes(mm),
                                         xcb_get_modifier_mapping_keycodes(mm) + 8 * per),
              map)
        << "nothing changed";
    free(mm);
    xcb_test_fake_input(a_, XCB_KEY_RELEASE, 50, 0, root, 0, 0, 0);
    EXPECT_EQ(setMap(changed), XCB_MAPPING_STATUS_SUCCESS);
    auto notes = MappingNotifies(b_);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].request, XCB_MAPPING_MODIFIER);
}

TEST_F(KeymapChange, KeyboardControlIsReadBack)
{
    uint32_t values[] = {30, 80, 440, 250, 3, XCB_LED_MODE_ON, 38, XCB_AUTO_REPEAT_MODE_OFF};
    uint32_t mask = XCB_KB_KEY_CLICK_PERCENT | XCB_KB_BELL_PERCENT | XCB_KB_BELL_PITCH |
                    XCB_KB_BELL_DURATION | XCB_KB_LED | XCB_KB_LED_MODE | XCB_KB_KEY |
                    XCB_KB_AUTO_REPEAT_MODE;
    ASSERT_EQ(ErrorOf(a_, xcb_change_keyboard_control_checked(a_, mask, values)), 0);
    auto *kc = xcb_get_keyboard_control_reply(b_, xcb_get_keyboard_control(b_), nullptr);
    ASSERT_NE(kc, nullptr);
    EXPECT_EQ(kc->key_click_percent, 30);
    EXPECT_EQ(kc->bell_percent, 80);
    EXPECT_EQ(kc->bell_pitch, 440);
    EXPECT_EQ(kc->bell_duration, 250);
    EXPECT_EQ(kc->led_mask, 1u << 2);
    EXPECT_FALSE(kc->auto_repeats[38 / 8] & (1 << (38 % 8)));
    EXPECT_TRUE(kc->auto_repeats[39 / 8] & (1 << (39 % 8)));  // letters repeat
    free(kc);

    // -1 restores the defaults; global auto-repeat off; every LED off.
    uint32_t reset[] = {(uint32_t)-1, (uint32_t)-1, XCB_LED_MODE_OFF, XCB_AUTO_REPEAT_MODE_OFF};
    ASSERT_EQ(ErrorOf(a_, xcb_change_keyboard_control_checked(
                              a_,
                              XCB_KB_BELL_PERCENT | XCB_KB_BELL_PITCH | XCB_KB_LED_MODE |
                                  XCB_KB_AUTO_REPEAT_MODE,
                              reset)),
              0);
    kc = xcb_get_keyboard_control_reply(a_, xcb_get_keyboard_control(a_), nullptr);
    ASSERT_NE(kc, nullptr);
    EXPECT_EQ(kc->bell_percent, 50);
    EXPECT_EQ(kc->bell_pitch, 400);
    EXPECT_EQ(kc->led_mask, 0u);
    EXPECT_EQ(kc->global_auto_repeat, 0);
    EXPECT_EQ(kc->key_click_percent, 30);
    free(kc);

    struct Case {
        uint32_t mask;
        std::vector<uint32_t> values;
        int error;
    } cases[] = {
        {XCB_KB_LED, {3}, XCB_MATCH},   // LED without its mode
        {XCB_KB_KEY, {38}, XCB_MATCH},  // key without its mode
        {XCB_KB_BELL_PERCENT, {101}, XCB_VALUE},
        {XCB_KB_BELL_PITCH, {(uint32_t)-2}, XCB_VALUE},
        {XCB_KB_LED | XCB_KB_LED_MODE, {33, 1}, XCB_VALUE},
        {XCB_KB_LED_MODE, {2}, XCB_VALUE},
        {XCB_KB_KEY | XCB_KB_AUTO_REPEAT_MODE, {7, 1}, XCB_VALUE},
        {XCB_KB_AUTO_REPEAT_MODE, {3}, XCB_VALUE},
        {XCB_KB_BELL_PERCENT | XCB_KB_KEY_CLICK_PERCENT, {20, 200}, XCB_VALUE},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(ErrorOf(a_, xcb_change_keyboard_control_checked(a_, k.mask, k.values.data())),
                  k.error)
            << k.mask;
    }
    // A refused change leaves the controls as they were.
    kc = xcb_get_keyboard_control_reply(a_, xcb_get_keyboard_control(a_), nullptr);
    ASSERT_NE(kc, nullptr);
    EXPECT_EQ(kc->bell_percent, 50);
    EXPECT_EQ(kc->key_click_percent, 30);
    free(kc);
}

TEST_F(KeymapChange, BellPercentRange)
{
    for (int percent : {-100, -50, 0, 50, 100})
        EXPECT_EQ(ErrorOf(a_, xcb_bell_checked(a_, (int8_t)percent)), 0) << percent;
    for (int percent : {-101, 101, 127, -128}) {
        uint32_t value = 0;
        EXPECT_EQ(ErrorOf(a_, xcb_bell_checked(a_, (int8_t)percent), &value), XCB_VALUE) << percent;
        EXPECT_EQ((int32_t)value, percent);
    }
}

TEST_F(KeymapChange, XsetAndPythonXlibClients)
{
    int status = -1;
    std::string out = RunCommand(Display() + "xset b 70 600 90 c 20 -r 24 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    auto *kc = xcb_get_keyboard_control_reply(a_, xcb_get_keyboard_control(a_), nullptr);
    ASSERT_NE(kc, nullptr);
    EXPECT_EQ(kc->bell_percent, 70);
    EXPECT_EQ(kc->bell_pitch, 600);
    EXPECT_EQ(kc->bell_duration, 90);
    EXPECT_EQ(kc->key_click_percent, 20);
    EXPECT_FALSE(kc->auto_repeats[24 / 8] & (1 << (24 % 8)));
    EXPECT_TRUE(kc->global_auto_repeat);
    free(kc);

    // python-xlib (the Debian package, for the system interpreter) reads the
    // keyboard mapping when its Display opens.
    const char *script =
        "import Xlib.display, Xlib.XK\n"
        "d = Xlib.display.Display()\n"
        "for code in (24, 38, 50, 66):\n"
        "    print(code, Xlib.XK.keysym_to_string(d.keycode_to_keysym(code, 0)) or "
        "hex(d.keycode_to_keysym(code, 0)), hex(d.keycode_to_keysym(code, 1)))\n"
        "print('shift', list(d.get_modifier_mapping()[0]))\n";
    out = RunCommand(Display() + "/usr/bin/python3 -c \"" + script + "\" 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("24 q 0x51"), std::string::npos) << out;
    EXPECT_NE(out.find("38 a 0x41"), std::string::npos) << out;
    EXPECT_NE(out.find("50 0xffe1"), std::string::npos) << out;
    EXPECT_NE(out.find("66 0xffe5"), std::string::npos) << out;
    EXPECT_NE(out.find("shift [50, 62"), std::string::npos) << out;
}

}  // namespace
