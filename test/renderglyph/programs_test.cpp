// Real programs drawing text through RENDER glyphs: xterm with an Xft font
// draws anti-aliased text (intermediate greys inside its window, none
// outside it), and x11perf's anti-aliased and coloured text tests run to
// completion and print their rates.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <sstream>
#include <thread>

#include "framebuffer.h"
#include "shell.h"
#include "wait.h"

namespace tarn::test {
namespace {

constexpr int kW = 320, kH = 120;

// The framebuffer server with its display number.
struct ProgramServer : FramebufferServer {
    using FramebufferServer::FramebufferServer;
    int display() const { return server_.display(); }
};

bool Grey(uint32_t p)
{
    uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    return r == g && g == b && r > 0x10 && r < 0xef;
}

TEST(RenderPrograms, XtermDrawsAntiAliasedText)
{
    ProgramServer s("rglyph-xterm",
                    {"-screen", "0", std::to_string(kW) + "x" + std::to_string(kH) + "x24"});
    ASSERT_TRUE(s.ok()) << s.stderrText();
    // The pointer off in the corner, away from the window.
    xcb_warp_pointer(s.conn(), XCB_NONE, s.root(), 0, 0, 0, 0, kW - 1, kH - 1);
    s.sync();
    std::string display = ":" + std::to_string(s.display());
    std::string line = "DISPLAY=" + display +
                       " exec xterm -geometry 30x3+10+10 -fa Monospace -fs 12 -e 'echo hello; "
                       "sleep 60' >/dev/null 2>&1";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", line.c_str(), (char *)nullptr);
        _exit(127);
    }
    int wx = 0, wy = 0, ww = 0, wh = 0, inside = 0, outside = -1;
    // Until the text shows (xterm is killed once it does).
    for (const auto end = std::chrono::steady_clock::now() + tarn::test::kPatience;
         std::chrono::steady_clock::now() < end && (inside < 20 || outside != 0);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto *tree = xcb_query_tree_reply(s.conn(), xcb_query_tree(s.conn(), s.root()), nullptr);
        if (!tree)
            break;
        xcb_window_t win = XCB_NONE;
        xcb_window_t *kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); i++) {
            auto *attr = xcb_get_window_attributes_reply(
                s.conn(), xcb_get_window_attributes(s.conn(), kids[i]), nullptr);
            if (attr && attr->map_state == XCB_MAP_STATE_VIEWABLE)
                win = kids[i];
            free(attr);
        }
        free(tree);
        if (!win)
            continue;
        auto *geo = xcb_get_geometry_reply(s.conn(), xcb_get_geometry(s.conn(), win), nullptr);
        if (!geo)
            continue;
        wx = geo->x;
        wy = geo->y;
        ww = geo->width + 2 * geo->border_width;
        wh = geo->height + 2 * geo->border_width;
        free(geo);
        std::vector<uint32_t> px = s.pixels(kW, kH);
        if (px.empty())
            continue;
        inside = outside = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                if (!Grey(px[(size_t)y * kW + x] & 0xffffff))
                    continue;
                if (In(x, y, wx, wy, ww, wh))
                    inside++;
                else
                    outside++;
            }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    EXPECT_GT(ww, 0) << "no window was mapped";
    EXPECT_GE(inside, 20) << "window at " << wx << "," << wy << " of " << ww << "x" << wh;
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(s.stderrText().find("Sanitizer"), std::string::npos) << s.stderrText();
}

TEST(RenderPrograms, X11perfTextTestsPrintTheirRates)
{
    ProgramServer s("rglyph-x11perf", {"-screen", "0", "640x480x24"});
    ASSERT_TRUE(s.ok()) << s.stderrText();
    std::string out = CommandOutput("x11perf -display :" + std::to_string(s.display()) +
                                    " -repeat 1 -time 1 -aa10text -rgb10text -aa24text 2>&1; "
                                    "echo status=$?");
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
    // Lines of the form "... reps @ 0.0123 msec (81300.0/sec): ..." (a rate
    // under 100000/sec is padded with a space after the parenthesis).
    auto isRate = [](const std::string &line) {
        size_t at = line.find("reps @ ");
        size_t open = line.find(" msec (", at == std::string::npos ? 0 : at);
        if (at == std::string::npos || open == std::string::npos)
            return false;
        size_t i = open + 7;
        while (i < line.size() && line[i] == ' ')
            i++;
        size_t digits = i;
        while (i < line.size() && (isdigit((unsigned char)line[i]) || line[i] == '.'))
            i++;
        return i > digits && line.compare(i, 5, "/sec)") == 0;
    };
    int n = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        n += isRate(line);
    EXPECT_EQ(n, 3) << out;
    EXPECT_EQ(s.stderrText().find("Sanitizer"), std::string::npos) << s.stderrText();
}

}  // namespace
}  // namespace tarn::test
