// XFIXES with the screens joined into one: a GC's clip region, a window's
// shape region and a picture's clip region reach every screen's copy, seen
// in each screen's framebuffer.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/render.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "framebuffer.h"
#include "server.h"

namespace {

using tarn::test::PixelAt;
using tarn::test::TarnServer;

TEST(XFixesXineramaTest, ClipShapeAndPictureRegionsReachEveryScreen)
{
    char tmpl[] = "/tmp/tarn-xfixes-xinerama-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"+xinerama", "-screen", "0", "1024x768x24", "-screen",
                                           "1", "800x600x24", "-fbdir", dir}));
    xcb_connection_t *conn = xcb_connect(server.displayName().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(conn));
    xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    free(xcb_xfixes_query_version_reply(conn, xcb_xfixes_query_version(conn, 5, 0), nullptr));

    uint32_t values[2] = {0xff0000, 1};
    xcb_window_t painted = xcb_generate_id(conn), shaped = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, painted, s->root, 100, 100, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &values[1]);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, shaped, s->root, 300, 100, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_rectangle_t quarter = {0, 0, 50, 50};
    xcb_xfixes_region_t region = xcb_generate_id(conn);
    xcb_xfixes_create_region(conn, region, 1, &quarter);
    xcb_xfixes_set_window_shape_region(conn, shaped, XCB_SHAPE_SK_BOUNDING, 0, 0, region);
    xcb_map_window(conn, painted);
    xcb_map_window(conn, shaped);
    xcb_gcontext_t gc = xcb_generate_id(conn);
    uint32_t green = 0x00ff00;
    xcb_create_gc(conn, gc, painted, XCB_GC_FOREGROUND, &green);
    // The clip's origin moves the quarter to (50, 50).
    xcb_xfixes_set_gc_clip_region(conn, gc, region, 50, 50);
    xcb_rectangle_t all = {0, 0, 100, 100};
    xcb_poly_fill_rectangle(conn, painted, gc, 1, &all);
    xcb_generic_error_t *err = xcb_request_check(
        conn, xcb_xfixes_set_gc_clip_region_checked(conn, 0x7f0001, region, 0, 0));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error_code, XCB_G_CONTEXT);
    free(err);
    err = xcb_request_check(conn, xcb_xfixes_set_window_shape_region_checked(
                                      conn, 0x7f0001, XCB_SHAPE_SK_BOUNDING, 0, 0, region));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error_code, XCB_WINDOW);
    free(err);

    // A picture on a third window, clipped to the quarter, filled whole.
    xcb_render_query_pict_formats_reply_t *formats = xcb_render_query_pict_formats_reply(
        conn, xcb_render_query_pict_formats(conn), nullptr);
    ASSERT_NE(formats, nullptr);
    xcb_render_pictformat_t rgb24 = 0;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats); it.rem;
         xcb_render_pictforminfo_next(&it))
        if (it.data->type == XCB_RENDER_PICT_TYPE_DIRECT && it.data->depth == 24 &&
            it.data->direct.red_shift == 16 && it.data->direct.alpha_mask == 0)
            rgb24 = it.data->id;
    free(formats);
    ASSERT_NE(rgb24, 0u);
    xcb_window_t clipped = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, clipped, s->root, 500, 100, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &values[1]);
    xcb_map_window(conn, clipped);
    xcb_render_picture_t pict = xcb_generate_id(conn);
    xcb_render_create_picture(conn, pict, clipped, rgb24, 0, nullptr);
    xcb_xfixes_set_picture_clip_region(conn, pict, region, 0, 0);
    xcb_render_color_t blue = {0, 0, 0xffff, 0xffff};
    xcb_render_fill_rectangles(conn, XCB_RENDER_PICT_OP_SRC, pict, blue, 1, &all);
    err = xcb_request_check(
        conn, xcb_xfixes_set_picture_clip_region_checked(conn, 0x7f0001, region, 0, 0));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->response_type, 0);
    EXPECT_NE(err->error_code, 0);
    free(err);

    for (const char *name : {"/Tarn_screen0", "/Tarn_screen1"}) {
        std::string fb = tarn::test::readFile(dir + name);
        EXPECT_NE(PixelAt(fb, 110, 110), 0x00ff00u) << name;  // outside the clip
        EXPECT_EQ(PixelAt(fb, 175, 175), 0x00ff00u) << name;
        EXPECT_EQ(PixelAt(fb, 310, 110), 0xff0000u) << name;  // inside the shape
        EXPECT_NE(PixelAt(fb, 375, 175), 0xff0000u) << name;
        EXPECT_EQ(PixelAt(fb, 510, 110), 0x0000ffu) << name;  // inside the picture's clip
        EXPECT_NE(PixelAt(fb, 575, 175), 0x0000ffu) << name;
    }
    xcb_disconnect(conn);
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
