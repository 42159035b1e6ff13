// The built-in extension table as clients and users meet it: which
// extensions a running server lists and in which order, the start-up lines,
// the -extension / +extension switches, and what xdpyinfo makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "server.h"
#include "shell.h"
#include "wire_ext.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::CommandOutput;
using tarn::test::TarnServer;
using tarn::test::Xcb;

std::vector<std::string> ListedExtensions(xcb_connection_t *c)
{
    std::vector<std::string> names;
    xcb_list_extensions_reply_t *r = xcb_list_extensions_reply(c, xcb_list_extensions(c), nullptr);
    if (!r)
        return names;
    for (auto it = xcb_list_extensions_names_iterator(r); it.rem; xcb_str_next(&it))
        names.emplace_back(xcb_str_name(it.data), (size_t)xcb_str_name_length(it.data));
    free(r);
    return names;
}

std::vector<std::string> ListedBy(const std::vector<std::string> &args)
{
    TarnServer server;
    EXPECT_TRUE(server.startWithDisplayfd(args));
    Xcb c(server.connect());
    EXPECT_TRUE(c && !xcb_connection_has_error(c.get()));
    if (!c || xcb_connection_has_error(c.get()))
        return {};
    return ListedExtensions(c.get());
}

// What a default server lists, in table order (RANDR's single-screen
// XINERAMA answer is registered right after RANDR).
const std::vector<std::string> kListed = {"Generic Event Extension",
                                          "SHAPE",
                                          "MIT-SHM",
                                          "XInputExtension",
                                          "XTEST",
                                          "BIG-REQUESTS",
                                          "SYNC",
                                          "XKEYBOARD",
                                          "XC-MISC",
                                          "XFIXES",
                                          "RENDER",
                                          "RANDR",
                                          "XINERAMA",
                                          "DAMAGE",
                                          "MIT-SCREEN-SAVER",
                                          "DOUBLE-BUFFER",
                                          "RECORD",
                                          "DPMS",
                                          "Present",
                                          "DRI3",
                                          "X-Resource",
                                          "XVideo", "GLX", "SGI-GLX"};

std::vector<std::string> Without(std::vector<std::string> names, const std::vector<std::string> &gone)
{
    for (const std::string &g : gone)
        names.erase(std::find(names.begin(), names.end(), g));
    return names;
}

TEST(ExtensionTableTest, ListsTheBuiltExtensionsInTableOrder)
{
    const std::vector<std::string> &all = kListed;
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> listed;
    } cases[] = {
        {{}, all},
        {{"-extension", "Generic Events"}, Without(all, {"Generic Event Extension"})},
        {{"-extension", "Generic Events", "+extension", "Generic Events"}, all},
        // XTEST's switch also keeps RECORD off.
        {{"-extension", "XTEST"}, Without(all, {"XTEST", "RECORD"})},
        {{"-extension", "MIT-SHM"}, Without(all, {"MIT-SHM"})},
        {{"-extension", "XFIXES"}, Without(all, {"XFIXES"})},
        {{"-extension", "RENDER"}, Without(all, {"RENDER"})},
        {{"-extension", "RANDR"}, Without(all, {"RANDR", "XINERAMA"})},
        {{"-extension", "DAMAGE"}, Without(all, {"DAMAGE"})},
        {{"-extension", "MIT-SCREEN-SAVER"}, Without(all, {"MIT-SCREEN-SAVER"})},
        {{"-extension", "DOUBLE-BUFFER"}, Without(all, {"DOUBLE-BUFFER"})},
        {{"-extension", "DPMS"}, Without(all, {"DPMS"})},
        {{"-extension", "X-Resource"}, Without(all, {"X-Resource"})},
        {{"-extension", "XVideo"}, Without(all, {"XVideo"})},
        {{"-extension", "GLX"}, Without(all, {"GLX", "SGI-GLX"})},
        {{"-extension", "XTEST", "+extension", "XTEST"}, all},
        // Names the command line cannot switch change nothing.
        {{"-extension", "XKEYBOARD", "-extension", "NO-SUCH-THING"}, all},
    };
    for (const auto &c : cases) {
        std::string label;
        for (const std::string &a : c.args)
            label += a + " ";
        EXPECT_EQ(ListedBy(c.args), c.listed) << label;
    }
}

TEST(ExtensionTableTest, StartUpLinesAndSwitchMessages)
{
    tarn::test::DisplayReservation display;
    ASSERT_GE(display.number(), 0);
    auto r = tarn::test::runTarn({display.name(), "-pogo", "-extension", "COMPOSITE", "+extension",
                                  "XKEYBOARD", "-extension", "XInputExtension"});
    ASSERT_TRUE(r.status && r.status->exited) << r.stderrText;
    const std::string &err = r.stderrText;
    // Names match exactly: COMPOSITE is not the switch's "Composite".
    EXPECT_NE(err.find("[mi] Extension \"COMPOSITE\" is not recognized\n"
                       "[mi] Only the following extensions can be run-time disabled:\n"
                       "[mi]    Generic Events\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[mi] Extension \"XInputExtension\" can not be disabled\n"),
              std::string::npos)
        << err;
    // Enabling an extension that is always on is no error.
    EXPECT_EQ(err.find("\"XKEYBOARD\""), std::string::npos) << err;
    EXPECT_NE(err.find("Initializing built-in extension Generic Event Extension\n"
                       "Initializing built-in extension SHAPE\n"
                       "Initializing built-in extension MIT-SHM\n"
                       "Initializing built-in extension XInputExtension\n"
                       "Initializing built-in extension XTEST\n"
                       "Initializing built-in extension BIG-REQUESTS\n"
                       "Initializing built-in extension SYNC\n"
                       "Initializing built-in extension XKEYBOARD\n"
                       "Initializing built-in extension XC-MISC\n"
                       "Initializing built-in extension XINERAMA\n"
                       "Initializing built-in extension XFIXES\n"
                       "Initializing built-in extension RENDER\n"
                       "Initializing built-in extension RANDR\n"
                       "Initializing built-in extension COMPOSITE\n"
                       "Initializing built-in extension DAMAGE\n"
                       "Initializing built-in extension MIT-SCREEN-SAVER\n"
                       "Initializing built-in extension DOUBLE-BUFFER\n"
                       "Initializing built-in extension RECORD\n"
                       "Initializing built-in extension DPMS\n"
                       "Initializing built-in extension Present\n"
                       "Initializing built-in extension DRI3\n"
                       "Initializing built-in extension X-Resource\n"
                       "Initializing built-in extension XVideo\n"
                       "Initializing built-in extension XVideo-MotionCompensation\n"
                       "Initializing built-in extension GLX\n"),
              std::string::npos)
        << err;
}

// The list is made once per process: a reset generation runs the same
// extensions again and announces nothing new.
TEST(ExtensionTableTest, LaterGenerationsRunTheSameExtensions)
{
    const std::vector<std::string> &all = kListed;
    for (bool withGE : {true, false}) {
        SCOPED_TRACE(withGE ? "with GE" : "without GE");
        std::vector<std::string> expected = all;
        if (!withGE)
            expected.erase(expected.begin());
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd(
            withGE ? std::vector<std::string>{}
                   : std::vector<std::string>{"-extension", "Generic Events"}));
        Xcb first(server.connect());
        ASSERT_TRUE(first && !xcb_connection_has_error(first.get()));
        EXPECT_EQ(ListedExtensions(first.get()), expected);
        // A reset closes every client of the old generation.
        ASSERT_TRUE(server.signal(SIGHUP));
        EXPECT_TRUE(server.waitUntil([&] {
            free(xcb_get_input_focus_reply(first.get(), xcb_get_input_focus(first.get()), nullptr));
            return xcb_connection_has_error(first.get()) != 0;
        }));
        Xcb c(server.connect());
        ASSERT_TRUE(c && !xcb_connection_has_error(c.get()));
        EXPECT_EQ(ListedExtensions(c.get()), expected);
        c.reset();
        // The extensions of the new generation answer (GE's client
        // private is registered afresh).
        tarn::test::ExtWire w(server.display(), false);
        ASSERT_TRUE(w.ok());
        uint8_t op = w.queryExtension("Generic Event Extension");
        EXPECT_EQ(op != 0, withGE);
        if (op) {
            ASSERT_TRUE(w.send(w.writer().u8(op).u8(0).u16(2).u16(1).u16(0).take()));
            auto p = w.read();
            ASSERT_TRUE(p);
            EXPECT_EQ(p->type, 1);
            EXPECT_EQ(w.u16At(*p, 8), 1);
        }
        op = w.queryExtension("XC-MISC");
        ASSERT_NE(op, 0);
        ASSERT_TRUE(w.send(w.writer().u8(op).u8(1).u16(1).take()));
        auto p = w.read();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type, 1);
        EXPECT_EQ(w.u32At(*p, 8), w.idBase());

        server.stop();
        std::string err = server.stderrText();
        size_t pos = err.find("Initializing built-in extension BIG-REQUESTS\n");
        ASSERT_NE(pos, std::string::npos) << err;
        EXPECT_EQ(err.find("Initializing built-in extension BIG-REQUESTS\n", pos + 1),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    }
}

TEST(ExtensionTableTest, XdpyinfoListsTheExtensions)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({}));
    std::string out =
        CommandOutput("timeout 60 xdpyinfo -display " + server.displayName() + " 2>&1");
    EXPECT_NE(out.find("number of extensions:    24\n"
                       "    BIG-REQUESTS\n"
                       "    DAMAGE\n"
                       "    DOUBLE-BUFFER\n"
                       "    DPMS\n"
                       "    DRI3\n"
                       "    GLX\n"
                       "    Generic Event Extension\n"
                       "    MIT-SCREEN-SAVER\n"
                       "    MIT-SHM\n"
                       "    Present\n"
                       "    RANDR\n"
                       "    RECORD\n"
                       "    RENDER\n"
                       "    SGI-GLX\n"
                       "    SHAPE\n"
                       "    SYNC\n"
                       "    X-Resource\n"
                       "    XC-MISC\n"
                       "    XFIXES\n"
                       "    XINERAMA\n"
                       "    XInputExtension\n"
                       "    XKEYBOARD\n"
                       "    XTEST\n"
                       "    XVideo\n"),
              std::string::npos)
        << out;
    // libX11 asked for the big-request length when it opened the display.
    EXPECT_NE(out.find("maximum request size:  16777212 bytes"), std::string::npos) << out;
    server.stop();
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

}  // namespace
