// The read side of the core keyboard mapping: GetKeyboardMapping and
// GetModifierMapping answer from the keyboard's us keymap, with the
// protocol's range errors, and xmodmap prints them.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <xcb/xcb.h>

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

TEST(KeymapRequests, KeysymsAndModifiersOfTheUsLayout)
{
    tarn::test::TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({})) << server.stderrText();
    xcb_connection_t *c = server.connect();
    ASSERT_TRUE(c && !xcb_connection_has_error(c));
    const xcb_setup_t *setup = xcb_get_setup(c);
    ASSERT_EQ(setup->min_keycode, 8);

    // Keycode 38 is "a": a, A in the first group.
    auto *km = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, 38, 2), nullptr);
    ASSERT_NE(km, nullptr);
    ASSERT_GE(km->keysyms_per_keycode, 2);
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(km);
    ASSERT_EQ(xcb_get_keyboard_mapping_keysyms_length(km), 2 * km->keysyms_per_keycode);
    EXPECT_EQ(syms[0], 0x61u);
    EXPECT_EQ(syms[1], 0x41u);
    free(km);

    // Range errors: below the minimum (value = first), past the maximum (value = count).
    xcb_generic_error_t *e = nullptr;
    free(xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, 7, 1), &e));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error_code, XCB_VALUE);
    EXPECT_EQ(e->resource_id, 7u);
    free(e);
    e = nullptr;
    free(xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, 250, 7), &e));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error_code, XCB_VALUE);
    EXPECT_EQ(e->resource_id, 7u);
    free(e);

    // Shift holds Shift_L (50) and Shift_R (62), Lock holds Caps_Lock (66).
    auto *mm = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    ASSERT_NE(mm, nullptr);
    int per = mm->keycodes_per_modifier;
    ASSERT_GT(per, 0);
    const xcb_keycode_t *keys = xcb_get_modifier_mapping_keycodes(mm);
    std::vector<int> shift(keys, keys + per), lock(keys + per, keys + 2 * per);
    EXPECT_NE(std::find(shift.begin(), shift.end(), 50), shift.end());
    EXPECT_NE(std::find(shift.begin(), shift.end(), 62), shift.end());
    EXPECT_NE(std::find(lock.begin(), lock.end(), 66), lock.end());
    free(mm);
    xcb_disconnect(c);

    int status = 0;
    std::string pm = RunCommand("DISPLAY=" + server.displayName() + " xmodmap -pm 2>&1", &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pm;
    EXPECT_NE(pm.find("Shift_L (0x32)"), std::string::npos) << pm;
    EXPECT_NE(pm.find("Caps_Lock (0x42)"), std::string::npos) << pm;
    std::string pke = RunCommand("DISPLAY=" + server.displayName() + " xmodmap -pke 2>&1", &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pke;
    EXPECT_NE(pke.find("keycode  38 = a A"), std::string::npos) << pke;
}

}  // namespace
