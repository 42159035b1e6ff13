// The keymap dumped by xkbcomp, uploaded again by xkbcomp and dumped a
// second time gives the same text; setxkbmap switches the layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <xcb/xcb.h>
// The XKB client header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "server.h"

namespace tarn::test {
namespace {

namespace fs = std::filesystem;

struct XkbClients : testing::Test {
    TarnServer server;
    xcb_connection_t *keep = nullptr;  // holds the server's generation
    fs::path dir;
    void SetUp() override
    {
        ASSERT_TRUE(server.startWithDisplayfd());
        keep = server.connect();
        ASSERT_NE(keep, nullptr);
        char tmpl[] = "/tmp/tarn-xkbcomp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        if (keep)
            xcb_disconnect(keep);
        fs::remove_all(dir);
    }
    int run(const std::string &cmd, std::string *out = nullptr)
    {
        std::string full = "DISPLAY=" + server.displayName() + " " + cmd + " 2>&1";
        FILE *p = popen(full.c_str(), "r");
        if (!p)
            return -1;
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        int rc = pclose(p);
        if (out)
            *out = text;
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    static std::string slurp(const fs::path &p)
    {
        std::ifstream f(p);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(XkbClients, XkbcompDumpUploadDumpIsTheSame)
{
    std::string log;
    auto dump = [&](const fs::path &to) {
        EXPECT_EQ(run("xkbcomp -w 0 " + server.displayName() + " " + to.string(), &log), 0) << log;
        return slurp(to);
    };
    auto upload = [&](const fs::path &from) {
        EXPECT_EQ(run("xkbcomp -w 0 " + from.string() + " " + server.displayName(), &log), 0)
            << log;
    };
    std::string first = dump(dir / "first.xkb");
    EXPECT_NE(first.find("xkb_symbols \"pc+us+inet(evdev)\""), std::string::npos);
    EXPECT_NE(first.find("key <AC01> {"), std::string::npos);
    // The compiler spells "+" in section names as "_" and drops map entries
    // that lead to the first level when it reads the dump; from the second
    // dump on, upload and dump are a fixed point.
    upload(dir / "first.xkb");
    std::string second = dump(dir / "second.xkb");
    EXPECT_NE(second.find("xkb_symbols \"pc_us_inet(evdev)\""), std::string::npos);
    upload(dir / "second.xkb");
    EXPECT_EQ(dump(dir / "third.xkb"), second);
}

TEST_F(XkbClients, SetxkbmapSwitchesTheLayout)
{
    // A keyboard-extension client selecting NewKeyboardNotify; the core
    // client (keep) gets MappingNotify.
    xcb_connection_t *xkb = server.connect();
    ASSERT_NE(xkb, nullptr);
    auto *use = xcb_xkb_use_extension_reply(xkb, xcb_xkb_use_extension(xkb, 1, 0), nullptr);
    ASSERT_NE(use, nullptr);
    EXPECT_TRUE(use->supported);
    free(use);
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(xkb, &xcb_xkb_id);
    ASSERT_TRUE(ext && ext->present);
    xcb_xkb_select_events(xkb, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY, 0,
                          XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY, 0, 0, nullptr);
    free(xcb_get_input_focus_reply(xkb, xcb_get_input_focus(xkb), nullptr));

    std::string log;
    ASSERT_EQ(run("setxkbmap de", &log), 0) << log;
    free(xcb_get_input_focus_reply(xkb, xcb_get_input_focus(xkb), nullptr));
    bool sawNewKeyboard = false;
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(xkb)) {
        if (e->response_type == ext->first_event &&
            reinterpret_cast<xcb_xkb_new_keyboard_notify_event_t *>(e)->xkbType ==
                XCB_XKB_NEW_KEYBOARD_NOTIFY)
            sawNewKeyboard = true;
        free(e);
    }
    EXPECT_TRUE(sawNewKeyboard);
    xcb_disconnect(xkb);
    free(xcb_get_input_focus_reply(keep, xcb_get_input_focus(keep), nullptr));
    bool sawMapping = false;
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(keep)) {
        if ((e->response_type & 0x7f) == XCB_MAPPING_NOTIFY &&
            reinterpret_cast<xcb_mapping_notify_event_t *>(e)->request == XCB_MAPPING_KEYBOARD)
            sawMapping = true;
        free(e);
    }
    EXPECT_TRUE(sawMapping);
    ASSERT_EQ(run("setxkbmap -print", &log), 0);
    EXPECT_NE(log.find("pc+de+inet(evdev)"), std::string::npos) << log;
    auto *r = xcb_get_keyboard_mapping_reply(keep, xcb_get_keyboard_mapping(keep, 29, 1), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(xcb_get_keyboard_mapping_keysyms(r)[0], 0x7au);  // the "y" key of us gives "z"
    free(r);
}

}  // namespace
}  // namespace tarn::test
