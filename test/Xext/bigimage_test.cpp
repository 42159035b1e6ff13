// A libX11 client puts an image far larger than the core request limit: it
// goes as one big request and every pixel lands in the framebuffer file.
// libX11 structures must be read as clients see them, with XIDs of long.
#undef _XSERVER64
#include <gtest/gtest.h>

#include <X11/XWDFile.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "server.h"

namespace {

using tarn::test::TarnServer;

uint32_t PatternAt(int x, int y)
{
    uint32_t v = (uint32_t)x * 2654435761u ^ (uint32_t)y * 40503u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return (v ^ (v >> 15)) & 0xffffff;
}

TEST(BigImageTest, XPutImageOfFourMegabytesLandsInTheFramebuffer)
{
    char tmpl[] = "/tmp/tarn-bigimg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "1280x1024x24", "-fbdir", dir}));

    Display *dpy = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(dpy, nullptr);
    const int w = 1200, h = 1000, x0 = 40, y0 = 12;
    // Far beyond a core request; within what BIG-REQUESTS allows.
    EXPECT_EQ(XMaxRequestSize(dpy), 65535);
    EXPECT_EQ(XExtendedMaxRequestSize(dpy), 4194303);
    ASSERT_GT((long)w * h * 4, XMaxRequestSize(dpy) * 4);

    int scr = DefaultScreen(dpy);
    ASSERT_EQ(DefaultDepth(dpy, scr), 24);
    auto *data = static_cast<char *>(malloc((size_t)w * h * 4));
    ASSERT_NE(data, nullptr);
    XImage *img = XCreateImage(dpy, DefaultVisual(dpy, scr), 24, ZPixmap, 0, data, w, h, 32, 0);
    ASSERT_NE(img, nullptr);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            XPutPixel(img, x, y, PatternAt(x, y));
    GC gc = XCreateGC(dpy, RootWindow(dpy, scr), 0, nullptr);
    XSync(dpy, False);
    const std::string before = tarn::test::readFile(dir + "/Tarn_screen0");
    XPutImage(dpy, RootWindow(dpy, scr), gc, img, 0, 0, x0, y0, w, h);
    XSync(dpy, False);

    std::string file = tarn::test::readFile(dir + "/Tarn_screen0");
    ASSERT_GE(file.size(), sizeof(XWDFileHeader));
    XWDFileHeader hdr;
    memcpy(&hdr, file.data(), sizeof hdr);
    ASSERT_EQ(ntohl(hdr.pixmap_width), 1280u);
    ASSERT_EQ(ntohl(hdr.bits_per_pixel), 32u);
    const size_t stride = ntohl(hdr.bytes_per_line);
    const size_t off = ntohl(hdr.header_size) + (size_t)ntohl(hdr.ncolors) * sz_XWDColor;
    ASSERT_GE(file.size(), off + stride * 1024);
    ASSERT_EQ(before.size(), file.size());
    auto pixelOf = [&](const std::string &f, int x, int y) {
        uint32_t v;
        memcpy(&v, f.data() + off + (size_t)y * stride + 4 * (size_t)x, 4);
        return v & 0xffffff;
    };
    auto pixel = [&](int x, int y) { return pixelOf(file, x, y); };
    long wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (pixel(x0 + x, y0 + y) != PatternAt(x, y) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                              << pixel(x0 + x, y0 + y) << " not " << PatternAt(x, y);
    EXPECT_EQ(wrong, 0);
    // Outside the image nothing changed.
    for (auto [x, y] : {std::pair{x0 - 1, y0}, {x0, y0 - 1}, {x0 + w, y0 + h - 1}, {x0, y0 + h}})
        EXPECT_EQ(pixel(x, y), pixelOf(before, x, y)) << x << "," << y;

    XFreeGC(dpy, gc);
    XDestroyImage(img);
    XCloseDisplay(dpy);
    server.stop();
    std::string err = server.stderrText();
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
