// The screens joined into one: the connection block, the extension's own
// requests in both byte orders, and core requests that reach every
// screen's framebuffer.
#include <gtest/gtest.h>
#include <X11/X.h>
#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "framebuffer.h"
#include "server.h"
#include "wire_ext.h"

namespace {

using tarn::test::ExpectError;
using tarn::test::ExtWire;
using tarn::test::PixelAt;
using tarn::test::TarnServer;

const std::vector<std::string> kTwoScreens = {"+xinerama", "-screen", "0",         "1024x768x24",
                                              "-screen",   "1",       "800x600x24"};

const std::vector<std::string> kSmallFirst = {"+xinerama", "-screen", "0",         "640x480x24",
                                               "-screen",   "1",       "800x600x24"};

// A joined server writing its framebuffers into a fresh folder, and one xcb
// connection to it (the test disconnects).
struct Joined {
    tarn::test::TempDir dir{"xinerama"};
    TarnServer server;
    xcb_connection_t *conn = nullptr;
    xcb_screen_t *s = nullptr;

    ::testing::AssertionResult start(std::vector<std::string> args = kTwoScreens)
    {
        args.insert(args.end(), {"-fbdir", dir.path()});
        if (!server.startWithDisplayfd(args))
            return ::testing::AssertionFailure() << "the server did not start";
        conn = xcb_connect(server.displayName().c_str(), nullptr);
        if (xcb_connection_has_error(conn))
            return ::testing::AssertionFailure() << "no connection";
        s = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        return ::testing::AssertionSuccess();
    }
    std::string framebuffer(const std::string &name) const
    {
        return tarn::test::readFile(dir.path() + name);
    }
};

TEST(XineramaTest, ConnectionBlockShowsOneScreenOfTheCombinedSize)
{
    struct Case {
        std::vector<std::string> args;
        int roots;
        int width, height;
    } cases[] = {
        {{"-screen", "0", "640x480x24", "-screen", "1", "800x600x24"}, 2, 640, 480},
        {{"+xinerama", "-screen", "0", "640x480x24", "-screen", "1", "800x600x24"}, 1, 800, 600},
        {kTwoScreens, 1, 1024, 768},
        {{"+xinerama", "-screen", "0", "1024x768x24"}, 1, 1024, 768},
    };
    int mm640 = 0;  // screen 0's millimetres at 640 pixels, without the layer
    for (const Case &c : cases) {
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd(c.args));
        xcb_connection_t *conn = xcb_connect(server.displayName().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(conn));
        const xcb_setup_t *setup = xcb_get_setup(conn);
        EXPECT_EQ(xcb_setup_roots_length(setup), c.roots);
        xcb_screen_t *s = xcb_setup_roots_iterator(setup).data;
        EXPECT_EQ(s->width_in_pixels, c.width);
        EXPECT_EQ(s->height_in_pixels, c.height);
        // Only the common depths; 24 is the root's.
        EXPECT_EQ(s->root_depth, 24);
        // The millimetres follow the pixels.
        if (c.roots == 2)
            mm640 = s->width_in_millimeters;
        if (c.roots == 1 && c.width == 800) {
            ASSERT_GT(mm640, 0);
            EXPECT_EQ(s->width_in_millimeters, (int)(float)(mm640 * (float)(800.0 / 640.0)));
        }
        xcb_query_extension_reply_t *ext =
            xcb_query_extension_reply(conn, xcb_query_extension(conn, 8, "XINERAMA"), nullptr);
        ASSERT_NE(ext, nullptr);
        // One root has XINERAMA: the layer's with several screens, RANDR's
        // answer with a single one.
        EXPECT_EQ(ext->present, c.roots == 1);
        free(ext);
        xcb_disconnect(conn);
    }
}

TEST(XineramaTest, RequestsInBothByteOrders)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(kTwoScreens));
    for (bool msb : {false, true}) {
        ExtWire w(server.display(), msb);
        ASSERT_TRUE(w.ok());
        uint8_t major = w.queryExtension("XINERAMA");
        ASSERT_NE(major, 0);
        // QueryVersion.
        ASSERT_TRUE(w.send(w.writer().u8(major).u8(0).u16(2).u8(1).u8(1).u16(0).take()));
        auto p = w.read();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u16At(*p, 8), 1);
        EXPECT_EQ(w.u16At(*p, 10), 1);
        // GetScreenCount.
        ASSERT_TRUE(w.send(w.writer().u8(major).u8(2).u16(2).u32(w.root()).take()));
        p = w.read();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(p->bytes[1], 2);
        EXPECT_EQ(w.u32At(*p, 8), w.root());
        // GetScreenSize of the last screen, then of the first past it.
        ASSERT_TRUE(w.send(w.writer().u8(major).u8(3).u16(3).u32(w.root()).u32(1).take()));
        p = w.read();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u32At(*p, 8), 800u);
        EXPECT_EQ(w.u32At(*p, 12), 600u);
        EXPECT_EQ(w.u32At(*p, 20), 1u);
        ASSERT_TRUE(w.send(w.writer().u8(major).u8(3).u16(3).u32(w.root()).u32(2).take()));
        ExpectError(w.read(), w, BadMatch, major, 3);
        ASSERT_TRUE(w.send(w.writer().u8(major).u8(3).u16(2).u32(w.root()).take()));
        ExpectError(w.read(), w, BadLength, major, 3);
        // GetState of a window that does not exist.
        ASSERT_TRUE(w.send(w.writer().u8(major).u8(1).u16(2).u32(w.idBase() + 77).take()));
        ExpectError(w.read(), w, BadWindow, major, 1);
        // IsActive.
        ASSERT_TRUE(w.send(w.writer().u8(major).u8(4).u16(1).take()));
        p = w.read();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u32At(*p, 8), 1u);
        // QueryScreens: both at the origin.
        ASSERT_TRUE(w.send(w.writer().u8(major).u8(5).u16(1).take()));
        p = w.read();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u32At(*p, 4), 4u);
        EXPECT_EQ(w.u32At(*p, 8), 2u);
        ASSERT_EQ(p->bytes.size(), 48u);
        const uint16_t expected[8] = {0, 0, 1024, 768, 0, 0, 800, 600};
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(w.u16At(*p, 32 + 2 * i), expected[i]) << i;
        // Wrong lengths and an unknown minor opcode.
        ASSERT_TRUE(w.send(w.writer().u8(major).u8(5).u16(2).u32(0).take()));
        ExpectError(w.read(), w, BadLength, major, 5);
        ASSERT_TRUE(w.send(w.writer().u8(major).u8(6).u16(1).take()));
        ExpectError(w.read(), w, BadRequest, major, 6);
        EXPECT_TRUE(w.roundTrip());
    }
}

TEST(XineramaTest, DrawingReachesEveryFramebuffer)
{
    Joined j;
    ASSERT_TRUE(j.start());
    xcb_connection_t *conn = j.conn;
    xcb_screen_t *s = j.s;

    // A red window spanning past screen 1's edge, moved and raised.
    xcb_window_t win = xcb_generate_id(conn);
    uint32_t red = 0xff0000;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, win, s->root, 700, 500, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &red);
    xcb_map_window(conn, win);
    uint32_t pos[2] = {650, 450};
    xcb_configure_window(conn, win, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
    // A green rectangle drawn through a GC and a pixmap copied in.
    xcb_gcontext_t gc = xcb_generate_id(conn);
    uint32_t green = 0x00ff00;
    xcb_create_gc(conn, gc, win, XCB_GC_FOREGROUND, &green);
    xcb_rectangle_t rect = {10, 10, 20, 20};
    xcb_poly_fill_rectangle(conn, win, gc, 1, &rect);
    xcb_pixmap_t pix = xcb_generate_id(conn);
    xcb_create_pixmap(conn, 24, pix, win, 16, 16);
    uint32_t blue = 0x0000ff;
    xcb_change_gc(conn, gc, XCB_GC_FOREGROUND, &blue);
    xcb_rectangle_t all = {0, 0, 16, 16};
    xcb_poly_fill_rectangle(conn, pix, gc, 1, &all);
    xcb_copy_area(conn, pix, win, gc, 0, 0, 50, 50, 16, 16);
    xcb_generic_error_t *err = xcb_request_check(conn, xcb_free_pixmap_checked(conn, pix));
    EXPECT_EQ(err, nullptr);
    free(err);

    std::string fb0 = j.framebuffer("/Tarn_screen0");
    std::string fb1 = j.framebuffer("/Tarn_screen1");
    for (const std::string *fb : {&fb0, &fb1}) {
        EXPECT_EQ(PixelAt(*fb, 655, 455), 0xff0000u);
        EXPECT_EQ(PixelAt(*fb, 665, 465), 0x00ff00u);
        EXPECT_EQ(PixelAt(*fb, 705, 505), 0x0000ffu);
        EXPECT_NE(PixelAt(*fb, 645, 455), 0xff0000u);
    }
    // Beyond screen 1 the window shows on screen 0 only.
    EXPECT_EQ(PixelAt(fb0, 840, 590), 0xff0000u);

    // A colormap allocation answers once, from screen 0.
    xcb_alloc_color_reply_t *c = xcb_alloc_color_reply(
        conn, xcb_alloc_color(conn, s->default_colormap, 0xffff, 0, 0), nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pixel, 0xff0000u);
    free(c);

    // Destroying by the client's id takes every screen's copy.
    xcb_destroy_window(conn, win);
    xcb_generic_error_t *e2 = xcb_request_check(conn, xcb_map_window_checked(conn, win));
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(e2->error_code, XCB_WINDOW);
    free(e2);
    fb1 = j.framebuffer("/Tarn_screen1");
    EXPECT_NE(PixelAt(fb1, 655, 455), 0xff0000u);
    xcb_disconnect(conn);
}

// With a smaller screen 0 the root still answers the combined size, and a
// top-level window and a point answer as on one screen.
TEST(XineramaTest, GeometryInCombinedCoordinates)
{
    Joined j;
    ASSERT_TRUE(j.start(kSmallFirst));
    xcb_connection_t *conn = j.conn;
    xcb_screen_t *s = j.s;
    xcb_get_geometry_reply_t *g =
        xcb_get_geometry_reply(conn, xcb_get_geometry(conn, s->root), nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 800);
    EXPECT_EQ(g->height, 600);
    free(g);
    xcb_window_t win = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, win, s->root, 10, 10, 50, 40, 2,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, win), nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->x, 10);
    EXPECT_EQ(g->y, 10);
    EXPECT_EQ(g->border_width, 2);
    EXPECT_EQ(g->root, s->root);
    free(g);
    xcb_translate_coordinates_reply_t *t = xcb_translate_coordinates_reply(
        conn, xcb_translate_coordinates(conn, s->root, win, 5, 5), nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->child, (xcb_window_t)XCB_NONE);
    EXPECT_EQ(t->dst_x, 5 - 12);
    EXPECT_EQ(t->dst_y, 5 - 12);
    free(t);
    xcb_disconnect(conn);
}

// GetImage gathers the parts that only a larger screen shows, in both
// formats, and refuses a rectangle past the combined screen.
TEST(XineramaTest, GetImageGathersAcrossScreens)
{
    Joined j;
    ASSERT_TRUE(j.start(kSmallFirst));
    xcb_connection_t *conn = j.conn;
    xcb_screen_t *s = j.s;
    xcb_window_t win = xcb_generate_id(conn);
    uint32_t values[2] = {0x123456, 1};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, win, s->root, 600, 440, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(conn, win);

    // ZPixmap of the root across screen 0's right and bottom edges.
    xcb_get_image_reply_t *img = xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 590, 430, 120, 60, ~0u),
        nullptr);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(xcb_get_image_data_length(img), 120 * 60 * 4);
    auto *px = reinterpret_cast<const uint32_t *>(xcb_get_image_data(img));
    EXPECT_NE(px[5 * 120 + 5] & 0xffffff, 0x123456u);     // (595, 435): outside the window
    EXPECT_EQ(px[20 * 120 + 20] & 0xffffff, 0x123456u);   // (610, 450): on both screens
    EXPECT_EQ(px[20 * 120 + 100] & 0xffffff, 0x123456u);  // (690, 450): screen 1 only
    EXPECT_EQ(px[55 * 120 + 100] & 0xffffff, 0x123456u);  // (690, 485): screen 1 only
    free(img);

    // XYPixmap of one plane of the window, straddling screen 0's edge at a
    // bit offset that is not a multiple of 8.
    img = xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_XY_PIXMAP, win, 3, 0, 90, 2, 0x000010), nullptr);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(xcb_get_image_data_length(img), 2 * 12);
    const uint8_t *bits = xcb_get_image_data(img);
    // 0x123456 has bit 4 set: every pixel of the rows reads 1.
    for (int row = 0; row < 2; row++)
        for (int k = 0; k < 90; k++)
            ASSERT_TRUE(bits[row * 12 + k / 8] & (1 << (k % 8))) << row << "," << k;
    free(img);

    struct Bad {
        int16_t x, y;
        uint16_t w, h;
    } bad[] = {{0, 0, 801, 1}, {0, 600, 1, 1}, {-1, 0, 1, 1}};
    for (const Bad &b : bad) {
        xcb_generic_error_t *err = nullptr;
        img = xcb_get_image_reply(
            conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, b.x, b.y, b.w, b.h, ~0u),
            &err);
        EXPECT_EQ(img, nullptr);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(err->error_code, XCB_MATCH);
        free(err);
    }
    img = xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 599, 800, 1, ~0u),
        nullptr);
    EXPECT_NE(img, nullptr);
    free(img);

    // A mapped InputOnly window has no image.
    xcb_window_t inputOnly = xcb_generate_id(conn);
    xcb_create_window(conn, 0, inputOnly, s->root, 10, 10, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(conn, inputOnly);
    xcb_generic_error_t *err = nullptr;
    img = xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, inputOnly, 0, 0, 10, 1, ~0u), &err);
    EXPECT_EQ(img, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error_code, XCB_MATCH);
    free(err);
    xcb_disconnect(conn);
    ASSERT_TRUE(j.server.stop());
    EXPECT_EQ(j.server.stderrText().find("Sanitizer"), std::string::npos)
        << j.server.stderrText();
}

// CopyArea from a window into a pixmap copies the image gathered across the
// screens into every screen's copy of the pixmap: the part of the window
// that only the larger screen 1 shows reaches screen 0's pixmap too.
TEST(XineramaTest, CopyAreaFromWindowGathersIntoEveryPixmap)
{
    Joined j;
    ASSERT_TRUE(j.start(kSmallFirst));
    xcb_connection_t *conn = j.conn;
    xcb_screen_t *s = j.s;
    xcb_window_t src = xcb_generate_id(conn);
    uint32_t values[2] = {0x123456, 1};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, src, s->root, 600, 440, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(conn, src);
    xcb_pixmap_t pix = xcb_generate_id(conn);
    xcb_create_pixmap(conn, 24, pix, s->root, 120, 100);
    xcb_gcontext_t gc = xcb_generate_id(conn);
    uint32_t gcv[2] = {0xffffff, 0};
    xcb_create_gc(conn, gc, pix, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gcv);
    xcb_rectangle_t all = {0, 0, 120, 100};
    xcb_poly_fill_rectangle(conn, pix, gc, 1, &all);
    // The window's (0, 0)-(120, 100) at pixmap (10, 0): what lies past the
    // window reads zero, what lies past the pixmap's right edge is dropped. From the root too: its (600, 440) is
    // the window's corner.
    xcb_copy_area(conn, src, pix, gc, 0, 0, 10, 0, 120, 100);
    xcb_pixmap_t pix2 = xcb_generate_id(conn);
    xcb_create_pixmap(conn, 24, pix2, s->root, 100, 100);
    xcb_poly_fill_rectangle(conn, pix2, gc, 1, &all);
    xcb_copy_area(conn, s->root, pix2, gc, 600, 440, 0, 0, 100, 100);
    // Both shown in a window at (0, 0) of the root, side by side.
    xcb_window_t show = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, show, s->root, 0, 0, 220, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &values[1]);
    xcb_map_window(conn, show);
    xcb_copy_area(conn, pix, show, gc, 0, 0, 0, 0, 120, 100);
    xcb_copy_area(conn, pix2, show, gc, 0, 0, 120, 0, 100, 100);
    xcb_generic_error_t *err = xcb_request_check(conn, xcb_free_pixmap_checked(conn, pix));
    EXPECT_EQ(err, nullptr);
    free(err);
    for (const char *name : {"/Tarn_screen0", "/Tarn_screen1"}) {
        std::string fb = j.framebuffer(name);
        EXPECT_EQ(PixelAt(fb, 5, 5), 0xffffffu) << name;     // left of the copy
        EXPECT_EQ(PixelAt(fb, 20, 20), 0x123456u) << name;   // window (10, 20), both screens
        EXPECT_EQ(PixelAt(fb, 90, 60), 0x123456u) << name;   // window (80, 60), screen 1 only
        EXPECT_EQ(PixelAt(fb, 109, 99), 0x123456u) << name;  // window (99, 99), screen 1 only
        EXPECT_EQ(PixelAt(fb, 115, 50), 0u) << name;         // past the window: zero
        EXPECT_EQ(PixelAt(fb, 125, 5), 0x123456u) << name;   // root (605, 445)
        EXPECT_EQ(PixelAt(fb, 210, 90), 0x123456u) << name;  // root (690, 530), screen 1 only
    }
    xcb_disconnect(conn);
}

// CopyArea and CopyPlane between windows report the source areas that any
// screen could not copy in one GraphicsExpose sequence: the source reaches
// past screen 1's edge, so its right and lower parts are exposed there.
TEST(XineramaTest, CopyExposuresAreGatheredAcrossScreens)
{
    Joined j;
    ASSERT_TRUE(j.start());
    xcb_connection_t *conn = j.conn;
    xcb_screen_t *s = j.s;
    uint32_t values[2] = {0x123456, 1};
    xcb_window_t src = xcb_generate_id(conn), dst = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, src, s->root, 700, 500, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, dst, s->root, 10, 10, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(conn, src);
    xcb_map_window(conn, dst);
    xcb_gcontext_t gc = xcb_generate_id(conn);
    xcb_create_gc(conn, gc, dst, 0, nullptr);
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    for (bool plane : {false, true}) {
        if (plane)
            xcb_copy_plane(conn, src, dst, gc, 0, 0, 0, 0, 200, 150, 1);
        else
            xcb_copy_area(conn, src, dst, gc, 0, 0, 0, 0, 200, 150);
        xcb_flush(conn);
        long area = 0;
        int sequences = 0;
        for (;;) {
            xcb_generic_event_t *ev = xcb_wait_for_event(conn);
            ASSERT_NE(ev, nullptr);
            const int type = ev->response_type & 0x7f;
            if (type == XCB_NO_EXPOSURE) {
                sequences++;
                free(ev);
                break;
            }
            if (type != XCB_GRAPHICS_EXPOSURE) {
                free(ev);
                continue;
            }
            auto *g = reinterpret_cast<xcb_graphics_exposure_event_t *>(ev);
            EXPECT_EQ(g->drawable, dst);
            EXPECT_EQ(g->major_opcode, plane ? XCB_COPY_PLANE : XCB_COPY_AREA);
            // Nothing of what screen 1 shows of the source is exposed.
            EXPECT_TRUE(g->x >= 100 || g->y >= 100) << g->x << "," << g->y;
            area += (long)g->width * g->height;
            const bool last = g->count == 0;
            free(ev);
            if (last) {
                sequences++;
                break;
            }
        }
        EXPECT_EQ(area, 200L * 150 - 100L * 100) << plane;
        // No second sequence follows.
        free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        while (xcb_generic_event_t *ev = xcb_poll_for_event(conn)) {
            const int type = ev->response_type & 0x7f;
            EXPECT_NE(type, XCB_NO_EXPOSURE);
            EXPECT_NE(type, XCB_GRAPHICS_EXPOSURE);
            free(ev);
        }
        EXPECT_EQ(sequences, 1);
    }
    xcb_disconnect(conn);
}

// SHAPE's requests that change a shape reach every screen's copy of the
// window, from clients of either byte order: a window cut to its top left
// quarter shows only that quarter in both framebuffers, a source pixmap or
// window is named by its own copy on each screen, and a bad destination or
// length answers the error once.
TEST(XineramaTest, ShapeReachesEveryScreen)
{
    Joined j;
    ASSERT_TRUE(j.start());
    xcb_connection_t *conn = j.conn;
    xcb_screen_t *s = j.s;
    uint32_t values[2] = {0xff0000, 1};
    xcb_window_t wins[3];
    for (int k = 0; k < 3; k++) {
        wins[k] = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, wins[k], s->root, 100 + 150 * k, 100, 100,
                          100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }
    xcb_rectangle_t quarter = {0, 0, 50, 50};
    xcb_shape_rectangles(conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, 0, wins[0], 0, 0, 1,
                         &quarter);
    // A depth-1 pixmap that is 1 in its top left quarter as a mask.
    xcb_pixmap_t mask = xcb_generate_id(conn);
    xcb_create_pixmap(conn, 1, mask, s->root, 100, 100);
    xcb_gcontext_t gc = xcb_generate_id(conn);
    uint32_t zero = 0;
    xcb_create_gc(conn, gc, mask, XCB_GC_FOREGROUND, &zero);
    xcb_rectangle_t all = {0, 0, 100, 100};
    xcb_poly_fill_rectangle(conn, mask, gc, 1, &all);
    uint32_t one = 1;
    xcb_change_gc(conn, gc, XCB_GC_FOREGROUND, &one);
    xcb_poly_fill_rectangle(conn, mask, gc, 1, &quarter);
    xcb_shape_mask(conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, wins[1], 0, 0, mask);
    xcb_shape_combine(conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_BOUNDING,
                      wins[2], 0, 0, wins[0]);
    for (xcb_window_t w : wins)
        xcb_map_window(conn, w);
    xcb_generic_error_t *err =
        xcb_request_check(conn, xcb_shape_offset_checked(conn, XCB_SHAPE_SK_BOUNDING, 0x7f0001, 0, 0));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error_code, XCB_WINDOW);
    free(err);
    for (const char *name : {"/Tarn_screen0", "/Tarn_screen1"}) {
        std::string fb = j.framebuffer(name);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(PixelAt(fb, 110 + 150 * k, 110), 0xff0000u) << name << " window " << k;
            EXPECT_NE(PixelAt(fb, 175 + 150 * k, 175), 0xff0000u) << name << " window " << k;
        }
    }

    // ShapeOffset from a client of the other byte order moves every copy's
    // shape; a ShapeMask one word short answers Length.
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn, &xcb_shape_id);
    ASSERT_TRUE(ext && ext->present);
    for (bool msb : {false, true}) {
        ExtWire w(j.server.display(), msb);
        ASSERT_TRUE(w.ok());
        ASSERT_TRUE(w.send(w.writer().u8(ext->major_opcode).u8(2).u16(4).u8(0).u8(0)
                               .u16(0).u32(wins[1]).u16(0).u16(0).take()));
        ExpectError(w.read(), w, BadLength, ext->major_opcode, 2);
        if (msb) {
            ASSERT_TRUE(w.send(w.writer().u8(ext->major_opcode).u8(4).u16(4).u8(0)
                                   .u8(0).u16(0).u32(wins[0]).u16(50).u16(50).take()));
        }
        EXPECT_TRUE(w.roundTrip());
    }
    for (const char *name : {"/Tarn_screen0", "/Tarn_screen1"}) {
        std::string fb = j.framebuffer(name);
        EXPECT_NE(PixelAt(fb, 110, 110), 0xff0000u) << name;
        EXPECT_EQ(PixelAt(fb, 175, 175), 0xff0000u) << name;
    }
    xcb_disconnect(conn);
}

// A creation that fails on screen 0 after the copies above it were made
// leaves none of them: mapping the parent's children shows nothing.
TEST(XineramaTest, FailedCreationLeavesNoCopies)
{
    Joined j;
    ASSERT_TRUE(j.start());
    xcb_connection_t *conn = j.conn;
    xcb_screen_t *s = j.s;
    xcb_window_t parent = xcb_generate_id(conn);
    uint32_t black = 0;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, parent, s->root, 100, 100, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                      &black);
    xcb_map_window(conn, parent);
    // The id is taken on screen 0 only: the copies elsewhere use other ids.
    xcb_pixmap_t taken = xcb_generate_id(conn);
    xcb_create_pixmap(conn, 24, taken, s->root, 4, 4);
    uint32_t red = 0xff0000;
    xcb_generic_error_t *err = xcb_request_check(
        conn, xcb_create_window_checked(conn, XCB_COPY_FROM_PARENT, taken, parent, 10, 10, 50, 50,
                                        0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                        XCB_CW_BACK_PIXEL, &red));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error_code, XCB_ID_CHOICE);
    free(err);
    err = xcb_request_check(conn, xcb_map_subwindows_checked(conn, parent));
    EXPECT_EQ(err, nullptr);
    free(err);
    for (const char *name : {"/Tarn_screen0", "/Tarn_screen1"}) {
        std::string fb = j.framebuffer(name);
        EXPECT_EQ(PixelAt(fb, 130, 130), 0u) << name;
    }
    xcb_disconnect(conn);
}

// Bad input to the replaced core requests: the protocol's errors, nothing
// made on any screen, and the server answers after.
TEST(XineramaTest, BadCoreRequestsAnswerErrorsInBothByteOrders)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(kTwoScreens));
    for (bool msb : {false, true}) {
        ExtWire w(server.display(), msb);
        ASSERT_TRUE(w.ok());
        const uint32_t wid = w.idBase() + 1;
        // CreateWindow whose mask promises a value that is not there.
        ASSERT_TRUE(w.send(w.writer()
                               .u8(1)
                               .u8(0)
                               .u16(8)
                               .u32(wid)
                               .u32(w.root())
                               .u16(0)
                               .u16(0)
                               .u16(10)
                               .u16(10)
                               .u16(0)
                               .u16(1)
                               .u32(0)
                               .u32(XCB_CW_BACK_PIXEL)
                               .take()));
        ExpectError(w.read(), w, BadLength, 1, 0);
        // An InputOnly window with a background pixel.
        ASSERT_TRUE(w.send(w.writer()
                               .u8(1)
                               .u8(0)
                               .u16(9)
                               .u32(wid)
                               .u32(w.root())
                               .u16(0)
                               .u16(0)
                               .u16(10)
                               .u16(10)
                               .u16(0)
                               .u16(2)
                               .u32(0)
                               .u32(XCB_CW_BACK_PIXEL)
                               .u32(0)
                               .take()));
        ExpectError(w.read(), w, BadMatch, 1, 0);
        // A zero size fails on the last screen: nothing is left by that id.
        ASSERT_TRUE(w.send(w.writer()
                               .u8(1)
                               .u8(0)
                               .u16(8)
                               .u32(wid)
                               .u32(w.root())
                               .u16(0)
                               .u16(0)
                               .u16(0)
                               .u16(10)
                               .u16(0)
                               .u16(1)
                               .u32(0)
                               .u32(0)
                               .take()));
        ExpectError(w.read(), w, BadValue, 1, 0);
        ASSERT_TRUE(w.send(w.writer().u8(8).u8(0).u16(2).u32(wid).take()));
        ExpectError(w.read(), w, BadWindow, 8, 0);
        // PolySegment with half a segment; PolyArc with part of an arc.
        ASSERT_TRUE(w.send(w.writer().u8(66).u8(0).u16(4).u32(w.root()).u32(0).u32(0).take()));
        ExpectError(w.read(), w, BadLength, 66, 0);
        ASSERT_TRUE(
            w.send(w.writer().u8(68).u8(0).u16(5).u32(w.root()).u32(0).u32(0).u32(0).take()));
        ExpectError(w.read(), w, BadLength, 68, 0);
        // A drawing request on a drawable that is not there.
        ASSERT_TRUE(
            w.send(w.writer().u8(70).u8(0).u16(5).u32(w.idBase() + 9).u32(0).u32(0).u32(0).take()));
        ExpectError(w.read(), w, BadDrawable, 70, 0);
        // AllocNamedColor whose name runs past the request.
        ASSERT_TRUE(w.send(w.writer().u8(85).u8(0).u16(3).u32(0x20).u16(40).u16(0).take()));
        ExpectError(w.read(), w, BadLength, 85, 0);
        EXPECT_TRUE(w.roundTrip());
    }
}

// Reading a window gathers only what each screen's pixmap of the window
// holds: a child larger than its redirected parent reads zero outside the
// parent's pixmap, wherever the parent lies (on both screens, or across
// the smaller screen 0's right edge), through GetImage and CopyArea into a
// pixmap.
TEST(XineramaTest, ImageGatheringStaysInsideTheWindowsPixmap)
{
    Joined j;
    ASSERT_TRUE(j.start(kSmallFirst));
    xcb_connection_t *conn = j.conn;
    xcb_screen_t *s = j.s;
    free(xcb_composite_query_version_reply(conn, xcb_composite_query_version(conn, 0, 4), nullptr));
    xcb_gcontext_t gc = xcb_generate_id(conn);
    uint32_t white = 0xffffff;
    xcb_create_gc(conn, gc, s->root, XCB_GC_FOREGROUND, &white);
    for (int px : {100, 630}) {
        SCOPED_TRACE(px);
        xcb_window_t parent = xcb_generate_id(conn), child = xcb_generate_id(conn);
        uint32_t values[2] = {0xff0000, 1};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, parent, s->root, (int16_t)px, 100, 20, 20, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, &values[1]);
        xcb_composite_redirect_window(conn, parent, XCB_COMPOSITE_REDIRECT_MANUAL);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, child, parent, 0, 0, 60, 60, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          values);
        xcb_map_window(conn, child);
        xcb_map_window(conn, parent);
        xcb_pixmap_t pix = xcb_generate_id(conn);
        xcb_create_pixmap(conn, 24, pix, s->root, 60, 60);
        xcb_rectangle_t all = {0, 0, 60, 60};
        xcb_poly_fill_rectangle(conn, pix, gc, 1, &all);
        xcb_copy_area(conn, child, pix, gc, 0, 0, 0, 0, 60, 60);
        for (xcb_drawable_t d : {(xcb_drawable_t)child, (xcb_drawable_t)pix}) {
            xcb_generic_error_t *err = nullptr;
            xcb_get_image_reply_t *img = xcb_get_image_reply(
                conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, d, 0, 0, 60, 60, ~0u), &err);
            ASSERT_NE(img, nullptr) << (err ? (int)err->error_code : 0);
            ASSERT_EQ(xcb_get_image_data_length(img), 60 * 60 * 4);
            auto *p = reinterpret_cast<const uint32_t *>(xcb_get_image_data(img));
            int wrong = 0;
            for (int y = 0; y < 60; y++)
                for (int x = 0; x < 60; x++) {
                    const uint32_t want = x < 20 && y < 20 ? 0xff0000u : 0u;
                    if ((p[y * 60 + x] & 0xffffff) != want && wrong++ < 5)
                        ADD_FAILURE() << (d == child ? "window " : "pixmap ") << x << "," << y
                                      << " = " << std::hex << p[y * 60 + x];
                }
            EXPECT_EQ(wrong, 0);
            free(img);
        }
        xcb_free_pixmap(conn, pix);
        xcb_destroy_window(conn, parent);
    }

    // A window that is not viewable has no image to read.
    xcb_window_t unmapped = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, unmapped, s->root, 10, 10, 30, 30, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_generic_error_t *err = nullptr;
    free(xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, unmapped, 0, 0, 10, 10, ~0u), &err));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error_code, XCB_MATCH);
    free(err);
    xcb_disconnect(conn);
    ASSERT_TRUE(j.server.stop());
    EXPECT_EQ(j.server.stderrText().find("Sanitizer"), std::string::npos) << j.server.stderrText();
}

// CopyArea from an InputOnly window into a pixmap (the gathering path, where
// the source's depth sizes the image) is refused with BadMatch, in both byte
// orders, and the server goes on.
TEST(XineramaTest, CopyAreaFromInputOnlyIntoAPixmapIsBadMatch)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(kTwoScreens));
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb);
        ExtWire w(server.display(), msb);
        ASSERT_TRUE(w.ok());
        const uint32_t win = w.idBase() + 1, pix = w.idBase() + 2, gc = w.idBase() + 3;
        // CreateWindow, InputOnly, 50 x 50 at (10, 10); mapped.
        ASSERT_TRUE(w.send(w.writer()
                               .u8(1)
                               .u8(0)
                               .u16(8)
                               .u32(win)
                               .u32(w.root())
                               .u16(10)
                               .u16(10)
                               .u16(50)
                               .u16(50)
                               .u16(0)
                               .u16(2)
                               .u32(0)
                               .u32(0)
                               .take()));
        ASSERT_TRUE(w.send(w.writer().u8(8).u8(0).u16(2).u32(win).take()));
        // CreatePixmap of depth 24, and a GC on it.
        ASSERT_TRUE(
            w.send(w.writer().u8(53).u8(24).u16(4).u32(pix).u32(w.root()).u16(40).u16(40).take()));
        ASSERT_TRUE(w.send(w.writer().u8(55).u8(0).u16(4).u32(gc).u32(pix).u32(0).take()));
        ASSERT_TRUE(w.send(w.writer()
                               .u8(62)
                               .u8(0)
                               .u16(7)
                               .u32(win)
                               .u32(pix)
                               .u32(gc)
                               .u16(0)
                               .u16(0)
                               .u16(0)
                               .u16(0)
                               .u16(20)
                               .u16(20)
                               .take()));
        ExpectError(w.read(), w, BadMatch, 62, 0);
        EXPECT_TRUE(w.roundTrip());
    }
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

}  // namespace
