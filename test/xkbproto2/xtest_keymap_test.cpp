// The first XTEST key moves the core keyboard onto the XTEST slave's keymap:
// the copy keeps every key type's level names, so GetNames, xkbcomp and an
// xkbcommon-x11 client still read the whole keymap afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>
// The XKB client header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include "server.h"

namespace tarn::test {
namespace {

struct TypeNames {
    xcb_atom_t name;
    std::vector<xcb_atom_t> levels;
    bool operator==(const TypeNames &) const = default;
};

// The core keyboard's key type names and level names, as GetNames gives them.
std::vector<TypeNames> KeyTypeLevelNames(xcb_connection_t *c, uint16_t *nKTLevels)
{
    const uint32_t which = XCB_XKB_NAME_DETAIL_KEY_TYPE_NAMES | XCB_XKB_NAME_DETAIL_KT_LEVEL_NAMES;
    auto *r =
        xcb_xkb_get_names_reply(c, xcb_xkb_get_names(c, XCB_XKB_ID_USE_CORE_KBD, which), nullptr);
    std::vector<TypeNames> out;
    if (!r)
        return out;
    *nKTLevels = r->nKTLevels;
    xcb_xkb_get_names_value_list_t v{};
    xcb_xkb_get_names_value_list_unpack(xcb_xkb_get_names_value_list(r), r->nTypes, r->indicators,
                                        r->virtualMods, r->groupNames, r->nKeys, r->nKeyAliases,
                                        r->nRadioGroups, r->which, &v);
    int at = 0;
    for (int t = 0; t < r->nTypes; t++) {
        TypeNames tn{v.typeNames[t], {}};
        for (int l = 0; l < v.nLevelsPerType[t]; l++, at++)
            tn.levels.push_back(at < r->nKTLevels ? v.ktLevelNames[at] : XCB_NONE);
        out.push_back(tn);
    }
    free(r);
    return out;
}

int RunCommand(const std::string &cmd, std::string *out)
{
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, n);
    int rc = pclose(p);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(XtestKeymap, LevelNamesSurviveTheSwitchToTheXtestKeyboard)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    xcb_connection_t *c = server.connect();
    ASSERT_NE(c, nullptr);
    auto *use = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr);
    ASSERT_NE(use, nullptr);
    ASSERT_TRUE(use->supported);
    free(use);

    uint16_t levelsBefore = 0, levelsAfter = 0;
    std::vector<TypeNames> before = KeyTypeLevelNames(c, &levelsBefore);
    ASSERT_GE(before.size(), 4u);
    ASSERT_GT(levelsBefore, 0);
    // TWO_LEVEL names its levels.
    ASSERT_EQ(before[1].levels.size(), 2u);
    EXPECT_NE(before[1].levels[0], XCB_NONE);

    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, XCB_KEY_PRESS, 38, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, 38, XCB_CURRENT_TIME, root, 0, 0, 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    std::vector<TypeNames> after = KeyTypeLevelNames(c, &levelsAfter);
    EXPECT_EQ(levelsAfter, levelsBefore);
    EXPECT_TRUE(after == before);

    std::string log;
    EXPECT_EQ(RunCommand("xkbcomp -w 0 -xkb " + server.displayName() + " -", &log), 0) << log;
    EXPECT_NE(log.find("xkb_types"), std::string::npos) << log;

    // An xkbcommon-x11 client (Qt's path) builds the keymap from the wire.
    xkb_context *ctx = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    ASSERT_NE(ctx, nullptr);
    int32_t id = xkb_x11_get_core_keyboard_device_id(c);
    ASSERT_GE(id, 0);
    xkb_keymap *km = xkb_x11_keymap_new_from_device(ctx, c, id, XKB_KEYMAP_COMPILE_NO_FLAGS);
    EXPECT_NE(km, nullptr);
    if (km) {
        // keycode 38 is "a" on the default layout.
        xkb_state *st = xkb_x11_state_new_from_device(km, c, id);
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(xkb_state_key_get_one_sym(st, 38), XKB_KEY_a);
        xkb_state_unref(st);
        xkb_keymap_unref(km);
    }
    xkb_context_unref(ctx);
    xcb_disconnect(c);
}

}  // namespace
}  // namespace tarn::test
