// The server's keyboard at start-up: the keymap names on the root window in
// every generation, and the keyboard options of the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <xcb/xcb.h>

#include "server.h"

using tarn::test::RunResult;
using tarn::test::runTarn;
using tarn::test::TarnServer;

namespace {

std::string rulesNames(xcb_connection_t *c, int screen)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen; i++)
        xcb_screen_next(&it);
    const char *name = "_XKB_RULES_NAMES";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, strlen(name), name), nullptr);
    if (!atom || atom->atom == XCB_NONE) {
        free(atom);
        return "<no atom>";
    }
    xcb_get_property_reply_t *prop = xcb_get_property_reply(
        c, xcb_get_property(c, 0, it.data->root, atom->atom, XCB_ATOM_STRING, 0, 100), nullptr);
    free(atom);
    if (!prop)
        return "<no reply>";
    std::string value(static_cast<const char *>(xcb_get_property_value(prop)),
                      xcb_get_property_value_length(prop));
    bool ok = prop->format == 8 && prop->type == XCB_ATOM_STRING;
    free(prop);
    return ok ? value : "<bad type>";
}

TEST(XkbServer, KeyboardNamesOnTheRootInEveryGeneration)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    const std::string expected("evdev\0pc105\0us\0\0\0", 17);
    for (int generation = 0; generation < 2; generation++) {
        int screen = 0;
        xcb_connection_t *c = server.connect(&screen);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        EXPECT_EQ(rulesNames(c, screen), expected) << "generation " << generation;
        xcb_disconnect(c);
    }
    EXPECT_TRUE(server.running());
}

TEST(XkbServer, XkbdirWithoutLayoutsStopsTheStart)
{
    // No rules file under the given directory: neither the names nor the
    // defaults compile, and the core keyboard cannot be made.
    RunResult r = runTarn({"-xkbdir", "/nonexistent-xkb", "-displayfd", "1"});
    ASSERT_TRUE(r.status.has_value());
    EXPECT_FALSE(r.status->exited && r.status->code == 0) << r.stderrText;
    EXPECT_NE(r.stderrText.find("XKB: Failed to compile keymap"), std::string::npos)
        << r.stderrText;
}

}  // namespace
