// A real compositing manager against the server: with xterm and xlogo
// mapped, xcompmgr (compositing itself through manual redirection, or with
// -a leaving the painting to the server's automatic redirection) keeps the
// framebuffer showing both windows as they were drawn, and a window moved
// with xdotool is shown at its new place.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "compwin_fixture.h"

namespace tarn::test {
namespace {

// A program started through the shell against a display, killed and
// reaped when the object goes.
class Program {
  public:
    Program(const std::string &display, const std::string &command)
    {
        std::string line = "DISPLAY=" + display + " exec " + command + " >/dev/null 2>&1";
        pid_ = fork();
        if (pid_ == 0) {
            execl("/bin/sh", "sh", "-c", line.c_str(), (char *)nullptr);
            _exit(127);
        }
    }
    ~Program()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    bool ok() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The screen's pixels of a rectangle.
constexpr int kW = 320, kH = 240;

std::vector<uint32_t> Cut(const std::vector<uint32_t> &px, const Rect &r)
{
    std::vector<uint32_t> out;
    for (int y = r.y; y < r.y + r.h; y++)
        for (int x = r.x; x < r.x + r.w; x++)
            out.push_back(x >= 0 && y >= 0 && x < kW && y < kH && px.size() == size_t(kW) * kH
                              ? px[size_t(y) * kW + x]
                              : 0xdeadbeef);
    return out;
}

class CompositingManager : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.ok()) << s.stderrText();
        c = s.conn();
        display = ":" + std::to_string(s.display());
        xcb_warp_pointer(c, XCB_NONE, s.root(), 0, 0, 0, 0, kW - 1, kH - 1);
        s.sync();
    }
    void TearDown() override
    {
        EXPECT_EQ(s.stderrText().find("Sanitizer"), std::string::npos) << s.stderrText();
        EXPECT_EQ(s.stderrText().find("runtime error"), std::string::npos) << s.stderrText();
    }

    // The viewable top-level window whose WM_CLASS holds the name.
    xcb_window_t TopLevel(const char *cls)
    {
        xcb_window_t found = XCB_NONE;
        auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, s.root()), nullptr);
        if (!tree)
            return found;
        xcb_window_t *kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); i++) {
            auto *prop = xcb_get_property_reply(
                c, xcb_get_property(c, 0, kids[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
                nullptr);
            auto *attr =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
            if (prop && attr && attr->map_state == XCB_MAP_STATE_VIEWABLE) {
                std::string value((const char *)xcb_get_property_value(prop),
                                  (size_t)xcb_get_property_value_length(prop));
                if (memmem(value.data(), value.size(), cls, strlen(cls)))
                    found = kids[i];
            }
            free(prop);
            free(attr);
        }
        free(tree);
        return found;
    }

    Rect Outside(xcb_window_t w)
    {
        Rect r;
        auto *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        if (g) {
            r = {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
            free(g);
        }
        return r;
    }

    // Polls until pred holds, for at most 20 seconds.
    static bool Eventually(const std::function<bool()> &pred)
    {
        for (int i = 0; i < 400; i++) {
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    CompServer s{"compmgr", kW, kH};
    xcb_connection_t *c = nullptr;
    std::string display;
};

TEST_P(CompositingManager, ShowsTheWindowsAndFollowsAMove)
{
    Program logo(display, "xlogo -geometry 80x80+10+10");
    Program term(display, "xterm -geometry 12x4+95+10 -e sleep 60");
    ASSERT_TRUE(logo.ok() && term.ok());
    xcb_window_t wLogo = 0, wTerm = 0;
    ASSERT_TRUE(Eventually([&] {
        wLogo = TopLevel("XLogo");
        wTerm = TopLevel("XTerm");
        return wLogo && wTerm;
    }));
    Rect rLogo = Outside(wLogo), rTerm = Outside(wTerm);
    // Both drawn, and the drawing settled.
    std::vector<uint32_t> logoPx, termPx;
    ASSERT_TRUE(Eventually([&] {
        std::vector<uint32_t> px = s.Screen();
        std::vector<uint32_t> l = Cut(px, rLogo), t = Cut(px, rTerm);
        bool same = l == logoPx && t == termPx;
        logoPx = l;
        termPx = t;
        return same;
    }));

    Program manager(display, std::string("xcompmgr ") + GetParam());
    ASSERT_TRUE(manager.ok());
    // The manager has redirected the windows once their pixmaps can be named.
    ASSERT_TRUE(Eventually([&] {
        xcb_pixmap_t p = xcb_generate_id(c);
        bool named = s.ErrorOf(xcb_composite_name_window_pixmap_checked(c, wLogo, p)) == 0;
        if (named)
            xcb_free_pixmap(c, p);
        return named;
    }));
    EXPECT_TRUE(Eventually([&] {
        std::vector<uint32_t> px = s.Screen();
        return Cut(px, rLogo) == logoPx && Cut(px, rTerm) == termPx;
    })) << "the composited screen does not show the windows";

    // Moved by xdotool, xlogo shows at its new place.
    std::string move =
        "DISPLAY=" + display + " xdotool windowmove " + std::to_string(wLogo) + " 150 120";
    ASSERT_EQ(system(move.c_str()), 0);
    Rect moved = rLogo;
    ASSERT_TRUE(Eventually([&] {
        moved = Outside(wLogo);
        return moved.x == 150 && moved.y == 120;
    }));
    EXPECT_TRUE(Eventually([&] {
        std::vector<uint32_t> px = s.Screen();
        return Cut(px, moved) == logoPx && Cut(px, rTerm) == termPx;
    })) << "the moved window is not shown at its new place";
}

INSTANTIATE_TEST_SUITE_P(Modes, CompositingManager, ::testing::Values("", "-a"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(*info.param ? "Automatic" : "Manual");
                         });

}  // namespace
}  // namespace tarn::test
