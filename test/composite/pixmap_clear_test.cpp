// New pixmap memory reaches no client with another client's pixels in it:
// neither a pixmap made after another client freed its own, nor the part
// of a redirected window's pixmap that lies off the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include "server.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::TarnServer;
using tarn::test::Xcb;

void Sync(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The bytes of a ZPixmap GetImage of the whole w x h drawable that are not
// zero; -1 when the image cannot be read.
long NonzeroBytes(xcb_connection_t *c, xcb_drawable_t d, int x, int y, int w, int h)
{
    xcb_get_image_reply_t *img =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, d, (int16_t)x, (int16_t)y,
                                          (uint16_t)w, (uint16_t)h, ~0u),
                            nullptr);
    if (!img)
        return -1;
    const uint8_t *p = xcb_get_image_data(img);
    long n = 0;
    for (int i = 0; i < xcb_get_image_data_length(img); i++)
        n += p[i] != 0;
    free(img);
    return n;
}

class PixmapClearTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "320x240x24"}));
        owner_.reset(server_.connect());
        reader_.reset(server_.connect());
        ASSERT_FALSE(xcb_connection_has_error(owner_.get()));
        ASSERT_FALSE(xcb_connection_has_error(reader_.get()));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(owner_.get())).data->root;
    }
    void TearDown() override
    {
        owner_.reset();
        reader_.reset();
        ASSERT_TRUE(server_.stop());
        EXPECT_EQ(server_.stderrText().find("Sanitizer"), std::string::npos)
            << server_.stderrText();
    }

    // The owner fills pixmaps of each size with a marker and frees them.
    void LeaveMarkers(int depth, int w, int h, int count)
    {
        xcb_connection_t *c = owner_.get();
        for (int i = 0; i < count; i++) {
            xcb_pixmap_t pix = xcb_generate_id(c);
            xcb_create_pixmap(c, (uint8_t)depth, pix, root_, (uint16_t)w, (uint16_t)h);
            xcb_gcontext_t gc = xcb_generate_id(c);
            uint32_t marker = 0x5a5a5a5a;
            xcb_create_gc(c, gc, pix, XCB_GC_FOREGROUND, &marker);
            xcb_rectangle_t all = {0, 0, (uint16_t)w, (uint16_t)h};
            xcb_poly_fill_rectangle(c, pix, gc, 1, &all);
            xcb_free_gc(c, gc);
            xcb_free_pixmap(c, pix);
        }
        Sync(c);
    }

    TarnServer server_;
    Xcb owner_, reader_;
    xcb_window_t root_ = 0;
};

TEST_F(PixmapClearTest, AnotherClientsFreedPixelsDoNotComeBack)
{
    struct Case {
        int depth, w, h;
    } cases[] = {{24, 16, 16}, {24, 200, 150}, {1, 100, 33}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.depth * 100000 + k.w * 1000 + k.h);
        LeaveMarkers(k.depth, k.w, k.h, 4);
        xcb_connection_t *c = reader_.get();
        for (int i = 0; i < 4; i++) {
            xcb_pixmap_t pix = xcb_generate_id(c);
            xcb_create_pixmap(c, (uint8_t)k.depth, pix, root_, (uint16_t)k.w, (uint16_t)k.h);
            EXPECT_EQ(NonzeroBytes(c, pix, 0, 0, k.w, k.h), 0);
            xcb_free_pixmap(c, pix);
        }
    }
}

// A redirected window half off the screen, without background: its pixmap
// takes what the screen shows where the window lies on it, and is clear
// elsewhere.
TEST_F(PixmapClearTest, RedirectedWindowOffTheScreenStartsClear)
{
    LeaveMarkers(24, 200, 200, 4);
    xcb_connection_t *c = reader_.get();
    free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    xcb_window_t w = xcb_generate_id(c);
    uint32_t override = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root_, -100, -100, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                      &override);
    xcb_composite_redirect_window(c, w, XCB_COMPOSITE_REDIRECT_MANUAL);
    xcb_map_window(c, w);
    xcb_pixmap_t pix = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, w, pix);
    // The rows above the screen, then the columns left of it.
    EXPECT_EQ(NonzeroBytes(c, pix, 0, 0, 200, 100), 0);
    EXPECT_EQ(NonzeroBytes(c, pix, 0, 100, 100, 100), 0);
    xcb_free_pixmap(c, pix);
}

}  // namespace
