// xdotool drives the server as on any display: `xdotool type` and
// `xdotool key` reach a focused window as key events whose keycodes, read
// in the keyboard mapping in the column their state's Shift chooses, give
// back the text, and whose state fields name the held modifiers.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "server.h"
#include "../setup/xclients.h"

namespace tarn::test {
namespace {

template <class T>
std::unique_ptr<T, decltype(&free)> Own(T *p)
{
    return std::unique_ptr<T, decltype(&free)>(p, &free);
}

// Runs a shell command line against the display; its exit status.
int RunCommand(const std::string &cmd, const std::string &display)
{
    FILE *p = popen(("DISPLAY=" + display + " " + cmd).c_str(), "r");
    if (!p)
        return -1;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) {
    }
    return pclose(p);
}

struct Press {
    uint8_t key;
    uint16_t state;
};

class XdotoolTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "640x480x24"}));
        c = XcbConnect(server.displayName());
        ASSERT_TRUE(c);
        const xcb_setup_t *setup = xcb_get_setup(c.get());
        xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        win = xcb_generate_id(c.get());
        uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, 640, 480, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        xcb_map_window(c.get(), win);
        xcb_set_input_focus(c.get(), XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
        min = setup->min_keycode;
        auto r = Own(xcb_get_keyboard_mapping_reply(
            c.get(),
            xcb_get_keyboard_mapping(c.get(), setup->min_keycode,
                                     uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr));
        ASSERT_TRUE(r);
        per = r->keysyms_per_keycode;
        xcb_keysym_t *k = xcb_get_keyboard_mapping_keysyms(r.get());
        syms.assign(k, k + xcb_get_keyboard_mapping_keysyms_length(r.get()));
        ASSERT_GT(per, 1);
    }
    void TearDown() override
    {
        c.reset();
        server.stop();
        EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
    }

    xcb_keysym_t At(int keycode, int column) const
    {
        size_t i = size_t(keycode - min) * per + column;
        return i < syms.size() ? syms[i] : 0;
    }

    // The presses that reached the window up to a round trip, but those
    // of modifier keys.
    std::vector<Press> Presses(int *releases)
    {
        free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
        std::vector<Press> out;
        *releases = 0;
        while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c.get())) {
            auto ev = Own(e);
            int type = e->response_type & 0x7f;
            auto *k = reinterpret_cast<xcb_key_press_event_t *>(e);
            EXPECT_TRUE(type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) << type;
            EXPECT_EQ(k->event, win);
            xcb_keysym_t sym = At(k->detail, 0);
            bool modifier = sym >= XK_Shift_L && sym <= XK_Hyper_R;
            if (type == XCB_KEY_RELEASE)
                (*releases)++;
            else if (!modifier)
                out.push_back({k->detail, k->state});
        }
        return out;
    }

    TarnServer server;
    Xcb c;
    xcb_window_t win = 0;
    int min = 0, per = 0;
    std::vector<xcb_keysym_t> syms;
};

TEST_F(XdotoolTest, TypeSpellsTheText)
{
    const std::string text = "Hello, World!";
    ASSERT_EQ(RunCommand("timeout 60 xdotool type --delay 1 '" + text + "' 2>&1 </dev/null",
                         server.displayName()),
              0);
    int releases = 0;
    std::string typed;
    for (const Press &p : Presses(&releases)) {
        EXPECT_EQ(p.state & ~XCB_MOD_MASK_SHIFT, 0) << int(p.key);
        typed += char(At(p.key, (p.state & XCB_MOD_MASK_SHIFT) ? 1 : 0));
    }
    EXPECT_EQ(typed, text);
    EXPECT_GE(releases, int(text.size()));
}

TEST_F(XdotoolTest, KeyChordCarriesItsModifiers)
{
    ASSERT_EQ(
        RunCommand("timeout 60 xdotool key ctrl+shift+a 2>&1 </dev/null", server.displayName()), 0);
    int releases = 0;
    std::vector<Press> presses = Presses(&releases);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(At(presses[0].key, 0), xcb_keysym_t(XK_a));
    EXPECT_EQ(presses[0].state, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    EXPECT_EQ(releases, 3);
}

}  // namespace
}  // namespace tarn::test
