// Real X utilities against the server: xprop lists and sets properties,
// xwininfo prints the window tree the test built with names and geometry,
// and xclip hands a text over through the CLIPBOARD selection. The test
// keeps its own connection open throughout, so the server does not reset
// between the utilities.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

#include "server.h"
#include "xcbfixture.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::ErrorOf;
using tarn::test::TarnServer;
using tarn::test::Xcb;

struct Output {
    int status = -1;
    std::string text;
};

Output Shell(const std::string &cmd)
{
    Output out;
    FILE *p = popen(("timeout 30 " + cmd + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.text.append(buf, n);
    int status = pclose(p);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string Hex(uint32_t id)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%x", id);
    return buf;
}

class UtilitiesTest : public tarn::test::ServerTest {
  protected:
    void SetText(xcb_window_t w, xcb_atom_t prop, const std::string &text)
    {
        ASSERT_EQ(ErrorOf(c_.get(), xcb_change_property_checked(
                                        c_.get(), XCB_PROP_MODE_REPLACE, w, prop, XCB_ATOM_STRING,
                                        8, (uint32_t)text.size(), text.data())),
                  0);
    }
    xcb_window_t Window(xcb_window_t parent, int16_t x, int16_t y, uint16_t w, uint16_t h)
    {
        xcb_window_t wid = xcb_generate_id(c_.get());
        EXPECT_EQ(ErrorOf(c_.get(),
                          xcb_create_window_checked(c_.get(), XCB_COPY_FROM_PARENT, wid, parent, x,
                                                    y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                    XCB_COPY_FROM_PARENT, 0, nullptr)),
                  0);
        return wid;
    }
    std::string Display() const { return " -display " + server_.displayName(); }
};

TEST_F(UtilitiesTest, XpropListsAndSetsRootProperties)
{
    SetText(root_, XCB_ATOM_WM_NAME, "tarn root");
    const uint32_t numbers[3] = {1, 2, 4000000000u};
    ASSERT_EQ(ErrorOf(c_.get(), xcb_change_property_checked(c_.get(), XCB_PROP_MODE_REPLACE, root_,
                                                            Atom("TARN_NUMBERS"), XCB_ATOM_CARDINAL,
                                                            32, 3, numbers)),
              0);
    Output list = Shell("xprop -root" + Display());
    EXPECT_EQ(list.status, 0) << list.text;
    EXPECT_NE(list.text.find("WM_NAME(STRING) = \"tarn root\""), std::string::npos) << list.text;
    EXPECT_NE(list.text.find("TARN_NUMBERS(CARDINAL) = 1, 2, 4000000000"), std::string::npos)
        << list.text;

    Output set =
        Shell("xprop -root" + Display() + " -f TARN_FROM_XPROP 8s -set TARN_FROM_XPROP 'set here'");
    EXPECT_EQ(set.status, 0) << set.text;
    auto *reply = xcb_get_property_reply(
        c_.get(),
        xcb_get_property(c_.get(), 0, root_, Atom("TARN_FROM_XPROP"), XCB_ATOM_ANY, 0, 100),
        nullptr);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, XCB_ATOM_STRING);
    EXPECT_EQ(std::string(static_cast<char *>(xcb_get_property_value(reply)),
                          xcb_get_property_value_length(reply)),
              "set here");
    free(reply);

    Output removed = Shell("xprop -root" + Display() + " -remove TARN_NUMBERS");
    EXPECT_EQ(removed.status, 0) << removed.text;
    Output after = Shell("xprop -root" + Display() + " TARN_NUMBERS");
    EXPECT_NE(after.text.find("TARN_NUMBERS:  not found."), std::string::npos) << after.text;
}

TEST_F(UtilitiesTest, XpropAndXwininfoReadAClientsWindows)
{
    xcb_window_t outer = Window(root_, 10, 20, 100, 50);
    xcb_window_t inner = Window(outer, 5, 6, 30, 20);
    SetText(outer, XCB_ATOM_WM_NAME, "tarn test window");
    SetText(inner, XCB_ATOM_WM_NAME, "inner");

    Output prop = Shell("xprop" + Display() + " -id " + Hex(outer) + " WM_NAME");
    EXPECT_EQ(prop.status, 0) << prop.text;
    EXPECT_NE(prop.text.find("WM_NAME(STRING) = \"tarn test window\""), std::string::npos)
        << prop.text;

    Output tree = Shell("xwininfo" + Display() + " -root -tree");
    EXPECT_EQ(tree.status, 0) << tree.text;
    EXPECT_NE(tree.text.find("1 child:"), std::string::npos) << tree.text;
    EXPECT_NE(tree.text.find(Hex(outer) + " \"tarn test window\""), std::string::npos) << tree.text;
    EXPECT_NE(tree.text.find(Hex(outer) + " \"tarn test window\": ()  100x50+10+20"),
              std::string::npos)
        << tree.text;
    EXPECT_NE(tree.text.find(Hex(inner) + " \"inner\": ()  30x20+5+6"), std::string::npos)
        << tree.text;
}

TEST_F(UtilitiesTest, XwininfoPrintsOneWindowsGeometry)
{
    xcb_window_t outer = Window(root_, 10, 20, 100, 50);
    xcb_window_t inner = Window(outer, 5, 6, 30, 20);
    SetText(inner, XCB_ATOM_WM_NAME, "inner");
    // xwininfo places a window on the screen with TranslateCoordinates.
    xcb_generic_error_t *err = nullptr;
    free(xcb_translate_coordinates_reply(
        c_.get(), xcb_translate_coordinates(c_.get(), inner, root_, 0, 0), &err));
    bool served = !err || err->error_code != XCB_REQUEST;
    free(err);
    if (!served)
        GTEST_SKIP() << "TranslateCoordinates is not served yet";

    Output info = Shell("xwininfo" + Display() + " -id " + Hex(inner));
    EXPECT_EQ(info.status, 0) << info.text;
    for (const char *line :
         {"\"inner\"", "Absolute upper-left X:  15", "Absolute upper-left Y:  26",
          "Relative upper-left X:  5", "Relative upper-left Y:  6", "Width: 30", "Height: 20"})
        EXPECT_NE(info.text.find(line), std::string::npos) << line << "\n" << info.text;
}

TEST_F(UtilitiesTest, XclipHandsATextOverThroughTheClipboard)
{
    // xclip selects PropertyChangeMask on its windows with
    // ChangeWindowAttributes.
    xcb_window_t probe = Window(root_, 0, 0, 1, 1);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (ErrorOf(c_.get(), xcb_change_window_attributes_checked(c_.get(), probe, XCB_CW_EVENT_MASK,
                                                               &mask)) == XCB_REQUEST)
        GTEST_SKIP() << "ChangeWindowAttributes is not served yet";
    // The owner answers the request with SendEvent.
    xcb_selection_notify_event_t probeEvent{};
    probeEvent.response_type = XCB_SELECTION_NOTIFY;
    if (ErrorOf(c_.get(), xcb_send_event_checked(c_.get(), 0, probe, 0,
                                                 reinterpret_cast<const char *>(&probeEvent))) ==
        XCB_REQUEST)
        GTEST_SKIP() << "SendEvent is not served yet";

    // The owning xclip stays in the background: it must not hold the output pipe open.
    Output in = Shell("printf 'clipboard text' | xclip" + Display() +
                      " -selection clipboard -i -loops 1 >/dev/null 2>&1");
    EXPECT_EQ(in.status, 0) << in.text;
    Output out = Shell("xclip" + Display() + " -selection clipboard -o");
    EXPECT_EQ(out.status, 0) << out.text;
    EXPECT_EQ(out.text, "clipboard text");
    // Taking the selection over works whether or not the owner is still there.
    ASSERT_EQ(ErrorOf(c_.get(), xcb_set_selection_owner_checked(c_.get(), probe, Atom("CLIPBOARD"),
                                                                XCB_CURRENT_TIME)),
              0);
}

}  // namespace
