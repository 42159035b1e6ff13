// Real GL programs over libGL's GLX against the server (direct contexts:
// the client's GL renders and the server keeps the GLX drawables and
// contexts): the configurations and visuals libGL reads agree with
// xdpyinfo's visuals; a GLX window cleared to a known colour and swapped
// shows it in the framebuffer; a GLX pixmap cleared to a known colour reads
// back with GetImage.
#undef _XSERVER64  // libX11's records need the client's type sizes
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <dlfcn.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "server.h"
#include "shell.h"

namespace {

using tarn::test::CommandOutput;
using tarn::test::TarnServer;

// libGL unloads the driver it renders with when a display closes; kept
// mapped, what the driver still holds stays reachable for the leak check.
const bool kDriverPinned =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE) != nullptr;

// The visual ids xdpyinfo lists ("  visual id:    0x21") with their depths.
std::set<std::pair<unsigned long, int>> XdpyinfoVisuals(const std::string &text)
{
    std::set<std::pair<unsigned long, int>> visuals;
    const std::string idKey = "visual id:", depthKey = "depth:";
    for (size_t at = text.find(idKey); at != std::string::npos; at = text.find(idKey, at + 1)) {
        const unsigned long id = std::stoul(text.substr(at + idKey.size()), nullptr, 16);
        const size_t d = text.find(depthKey, at);
        if (d == std::string::npos)
            break;
        visuals.insert({id, std::stoi(text.substr(d + depthKey.size()))});
    }
    return visuals;
}

TEST(GlxConfigClientTest, ConfigurationsAndVisualsAgreeWithXdpyinfo)
{
    ASSERT_TRUE(kDriverPinned);
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "320x240x24"}));
    int status = -1;
    const std::string dpyinfo =
        CommandOutput("DISPLAY=" + server.displayName() + " xdpyinfo 2>&1", &status);
    ASSERT_EQ(status, 0) << dpyinfo;
    const auto xvisuals = XdpyinfoVisuals(dpyinfo);

    Display *dpy = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(dpy, nullptr);
    int n = 0;
    GLXFBConfig *configs = glXGetFBConfigs(dpy, 0, &n);
    ASSERT_NE(configs, nullptr);
    ASSERT_GT(n, 0);
    std::set<std::pair<unsigned long, int>> tied;
    int windowConfigs = 0;
    for (int i = 0; i < n; i++) {
        int visual = 0, drawable = 0, r = 0, g = 0, b = 0;
        glXGetFBConfigAttrib(dpy, configs[i], GLX_VISUAL_ID, &visual);
        glXGetFBConfigAttrib(dpy, configs[i], GLX_DRAWABLE_TYPE, &drawable);
        glXGetFBConfigAttrib(dpy, configs[i], GLX_RED_SIZE, &r);
        glXGetFBConfigAttrib(dpy, configs[i], GLX_GREEN_SIZE, &g);
        glXGetFBConfigAttrib(dpy, configs[i], GLX_BLUE_SIZE, &b);
        // Only configurations of the screen's depth draw to windows, and each has a visual.
        EXPECT_EQ((drawable & GLX_WINDOW_BIT) != 0, r + g + b == 24) << i;
        EXPECT_EQ(visual != 0, r + g + b == 24) << i;
        if (visual) {
            windowConfigs++;
            XVisualInfo *vi = glXGetVisualFromFBConfig(dpy, configs[i]);
            ASSERT_NE(vi, nullptr) << i;
            EXPECT_EQ(vi->visualid, (VisualID)visual);
            tied.insert({vi->visualid, vi->depth});
            XFree(vi);
        }
    }
    XFree(configs);
    // Every visual a configuration names is one xdpyinfo lists, at its depth;
    // every depth-24 visual xdpyinfo lists is one a configuration took (the
    // device layer's two and those added for the configurations).
    for (const auto &v : tied)
        EXPECT_EQ(xvisuals.count(v), 1u) << std::hex << v.first;
    EXPECT_EQ((int)tied.size(), windowConfigs);
    int depth24 = 0, tied24 = 0;
    for (const auto &v : xvisuals)
        depth24 += v.second == 24;
    for (const auto &v : tied)
        tied24 += v.second == 24;
    EXPECT_EQ(depth24, tied24);
    EXPECT_GT(tied24, 2);
    XCloseDisplay(dpy);
    EXPECT_TRUE(server.stop());
}

class GlxClientTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kDriverPinned);
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "320x240x24"}));
        dpy_ = XOpenDisplay(server_.displayName().c_str());
        ASSERT_NE(dpy_, nullptr);
    }
    void TearDown() override
    {
        if (dpy_)
            XCloseDisplay(dpy_);
        auto st = server_.stop();
        ASSERT_TRUE(st);
        EXPECT_EQ(st->code, 0);
        std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }

    GLXFBConfig Choose(int drawableBit, bool doubleBuffer)
    {
        const int attrs[] = {GLX_DRAWABLE_TYPE, drawableBit, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                             GLX_X_RENDERABLE, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                             GLX_BLUE_SIZE, 8, GLX_DOUBLEBUFFER, doubleBuffer, None};
        int n = 0;
        GLXFBConfig *configs = glXChooseFBConfig(dpy_, 0, attrs, &n);
        GLXFBConfig chosen = nullptr;
        // The first of exactly 8 bits a channel (the list puts deeper ones first).
        for (int i = 0; configs && i < n && !chosen; i++) {
            int r = 0, g = 0, b = 0;
            glXGetFBConfigAttrib(dpy_, configs[i], GLX_RED_SIZE, &r);
            glXGetFBConfigAttrib(dpy_, configs[i], GLX_GREEN_SIZE, &g);
            glXGetFBConfigAttrib(dpy_, configs[i], GLX_BLUE_SIZE, &b);
            if (r == 8 && g == 8 && b == 8)
                chosen = configs[i];
        }
        if (configs)
            XFree(configs);
        return chosen;
    }

    // The pixel at (x, y) of drawable as 8-bit red, green and blue.
    static unsigned long Rgb(Display *dpy, Drawable d, int x, int y)
    {
        XImage *img = XGetImage(dpy, d, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img)
            return ~0UL;
        unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
        XDestroyImage(img);
        return p;
    }

    TarnServer server_;
    Display *dpy_ = nullptr;
};

TEST_P(GlxClientTest, ClearedAndSwappedWindowShowsTheColour)
{
    const bool direct = GetParam();
    GLXFBConfig config = Choose(GLX_WINDOW_BIT, true);
    ASSERT_NE(config, nullptr);
    XVisualInfo *vi = glXGetVisualFromFBConfig(dpy_, config);
    ASSERT_NE(vi, nullptr);
    const Window root = DefaultRootWindow(dpy_);
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(dpy_, root, vi->visual, AllocNone);
    swa.border_pixel = 0;
    swa.background_pixel = 0;
    Window win = XCreateWindow(dpy_, root, 10, 10, 40, 30, 0, vi->depth, InputOutput, vi->visual,
                               CWColormap | CWBorderPixel | CWBackPixel, &swa);
    XFree(vi);
    XMapWindow(dpy_, win);
    XSync(dpy_, False);

    GLXWindow glxWin = glXCreateWindow(dpy_, config, win, nullptr);
    GLXContext ctx = glXCreateNewContext(dpy_, config, GLX_RGBA_TYPE, nullptr, direct);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(glXIsDirect(dpy_, ctx) != False, direct);
    ASSERT_TRUE(glXMakeContextCurrent(dpy_, glxWin, glxWin, ctx));
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glXSwapBuffers(dpy_, glxWin);
    glFinish();
    XSync(dpy_, False);
    EXPECT_EQ(Rgb(dpy_, win, 0, 0), 0xff8000u);
    EXPECT_EQ(Rgb(dpy_, win, 39, 29), 0xff8000u);
    EXPECT_EQ(Rgb(dpy_, root, 20, 20), 0xff8000u);  // in the screen's framebuffer
    EXPECT_EQ(Rgb(dpy_, root, 9, 9), 0u);           // outside the window

    glXMakeContextCurrent(dpy_, None, None, nullptr);
    glXDestroyContext(dpy_, ctx);
    glXDestroyWindow(dpy_, glxWin);
    XDestroyWindow(dpy_, win);
    XSync(dpy_, False);
}

TEST_P(GlxClientTest, ClearedPixmapReadsBackWithGetImage)
{
    const bool direct = GetParam();
    GLXFBConfig config = Choose(GLX_PIXMAP_BIT, false);
    ASSERT_NE(config, nullptr);
    int depth = 0;
    XVisualInfo *vi = glXGetVisualFromFBConfig(dpy_, config);
    depth = vi ? vi->depth : 24;
    if (vi)
        XFree(vi);
    Pixmap pixmap = XCreatePixmap(dpy_, DefaultRootWindow(dpy_), 16, 8, (unsigned)depth);
    GLXPixmap glxPixmap = glXCreatePixmap(dpy_, config, pixmap, nullptr);
    GLXContext ctx = glXCreateNewContext(dpy_, config, GLX_RGBA_TYPE, nullptr, direct);
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(glXMakeContextCurrent(dpy_, glxPixmap, glxPixmap, ctx));
    glClearColor(0.0f, 0.25f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    XSync(dpy_, False);
    EXPECT_EQ(Rgb(dpy_, pixmap, 0, 0), 0x0040ffu);
    EXPECT_EQ(Rgb(dpy_, pixmap, 15, 7), 0x0040ffu);

    glXMakeContextCurrent(dpy_, None, None, nullptr);
    glXDestroyContext(dpy_, ctx);
    glXDestroyPixmap(dpy_, glxPixmap);
    XFreePixmap(dpy_, pixmap);
    XSync(dpy_, False);
}

INSTANTIATE_TEST_SUITE_P(Contexts, GlxClientTest, ::testing::Values(true),
                         [](const auto &info) { return info.param ? "Direct" : "Indirect"; });

}  // namespace
