// Real clients on RENDER: xdpyinfo's report of the extension, x11perf's
// composite tests, and cairo drawing through its Xlib backend compared with
// what cairo's own image backend draws for the same commands.
#undef _XSERVER64  // libX11's records need the client's type sizes
#include <gtest/gtest.h>

#include <cairo-xlib-xrender.h>
#include <cairo.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <numbers>
#include <functional>
#include <string>

#include "server.h"
#include "shell.h"

// cairo_fill keeps an allocation of its own that cairo never frees.
extern "C" const char *__lsan_default_suppressions() { return "leak:libcairo.so"; }

namespace tarn::test {
namespace {

TEST(RenderProgramsTest, XdpyinfoReportsVersionAndFormats)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "640x480x24"}));
    const std::string out =
        CommandOutput("timeout 60 xdpyinfo -display " + server.displayName() + " -ext RENDER 2>&1");
    EXPECT_NE(out.find("RENDER version 0.11 opcode:"), std::string::npos) << out;
    EXPECT_NE(out.find("  Render formats :\n  pict format:\n\tformat id:"), std::string::npos)
        << out;
    // a8r8g8b8 among the formats, and the root visual's format per screen.
    EXPECT_NE(out.find("\tdepth:        32\n\talpha:        24 mask 0xff\n"
                       "\tred:          16 mask 0xff\n\tgreen:         8 mask 0xff\n"
                       "\tblue:          0 mask 0xff\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  Screen 0"), std::string::npos) << out;
    server.stop();
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

TEST(RenderProgramsTest, X11perfCompositeRuns)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "1024x768x24"}));
    const std::string out = CommandOutput("timeout 120 x11perf -display " + server.displayName() +
                                          " -repeat 1 -time 1 -compwinwin10 -compwinwin500 2>&1");
    // One rate line for each: "N reps @ T msec (R/sec): Composite ...".
    for (const char *size : {"10x10", "500x500"}) {
        const std::string tail = "/sec): Composite " + std::string(size) + " from window to window";
        const size_t at = out.find(tail);
        ASSERT_NE(at, std::string::npos) << out;
        const size_t line = out.rfind('\n', at) + 1;
        EXPECT_NE(out.substr(line, at - line).find(" reps @ "), std::string::npos) << out;
    }
    std::cout << out;
    server.stop();
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

// The same drawing on a cairo context of either backend.
void Draw(cairo_t *cr)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // An anti-aliased filled circle of a colour with alpha.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_arc(cr, 40.3, 38.7, 27.4, 0, 2 * std::numbers::pi);
    cairo_set_source_rgba(cr, 0.1, 0.3, 0.9, 0.8);
    cairo_fill(cr);
    // A linear gradient across a rectangle, diagonal, with three stops.
    cairo_pattern_t *g = cairo_pattern_create_linear(70, 10, 120, 70);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(g, 0.5, 0, 1, 0, 0.5);
    cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 1, 1);
    cairo_rectangle(cr, 64, 4, 60, 72);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

TEST(RenderProgramsTest, CairoXlibMatchesCairoImage)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "640x480x24"}));
    Display *dpy = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(dpy, nullptr);
    constexpr int W = 128, H = 80;
    XRenderPictFormat *argb = XRenderFindStandardFormat(dpy, PictStandardARGB32);
    ASSERT_NE(argb, nullptr);
    Pixmap pix = XCreatePixmap(dpy, DefaultRootWindow(dpy), W, H, 32);
    cairo_surface_t *xs = cairo_xlib_surface_create_with_xrender_format(
        dpy, pix, DefaultScreenOfDisplay(dpy), argb, W, H);
    ASSERT_EQ(cairo_surface_status(xs), CAIRO_STATUS_SUCCESS);
    cairo_t *cr = cairo_create(xs);
    Draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(xs);
    XImage *img = XGetImage(dpy, pix, 0, 0, W, H, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);

    cairo_surface_t *is = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cr = cairo_create(is);
    Draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(is);
    const unsigned char *data = cairo_image_surface_get_data(is);
    const int stride = cairo_image_surface_get_stride(is);

    auto at = [&](int x, int y) {
        return *reinterpret_cast<const uint32_t *>(data + y * stride + 4 * x);
    };
    // The circle's rim: anti-aliased pixels, neither the white ground nor
    // the circle's own colour. Cairo's image backend finds their coverage
    // with its own scan converter, RENDER's trapezoids with the renderer's
    // sample grid of 15 rows a pixel; there the two may differ by up to one
    // sample row (17 units). Everywhere else, and in the whole gradient,
    // they agree within one unit per channel.
    const uint32_t inside = at(40, 38);
    constexpr int kRimTolerance = 255 / 15;
    int wrong = 0, rim = 0, rimDiffers = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint32_t want = at(x, y);
            const uint32_t got = (uint32_t)XGetPixel(img, x, y);
            const bool onRim = x < 64 && want != 0xffffffff && want != inside;
            int diff = 0;
            for (int s = 0; s < 32; s += 8)
                diff = std::max(diff, std::abs((int)(got >> s & 0xff) - (int)(want >> s & 0xff)));
            rim += onRim;
            rimDiffers += onRim && diff > 1;
            if (diff > (onRim ? kRimTolerance : 1) && ++wrong <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): 0x" << std::hex << got
                              << ", cairo's image backend 0x" << want;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(rim, 100);
    std::cout << rim << " rim pixels, " << rimDiffers << " of them more than one unit apart\n";
    XDestroyImage(img);
    cairo_surface_destroy(is);
    cairo_device_t *device = cairo_device_reference(cairo_surface_get_device(xs));
    cairo_surface_destroy(xs);
    cairo_device_finish(device);
    cairo_device_destroy(device);
    XFreePixmap(dpy, pix);
    XCloseDisplay(dpy);
    cairo_debug_reset_static_data();
    server.stop();
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

}  // namespace
}  // namespace tarn::test
