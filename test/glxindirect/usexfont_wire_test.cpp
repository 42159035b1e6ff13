// UseXFont through the real server: glyphs of "fixed" compiled for a
// context made over libxcb's glx, from clients of both byte orders, and the
// errors of short requests, wrong tags and unknown fonts, after each of
// which the server still answers.
#include <gtest/gtest.h>

#include <xcb/glx.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "rawconn.h"
#include "server.h"

namespace tarn::test {
namespace {

class UseXFontWire : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "320x240x24"}));
        conn_ = server_.connect();
        ASSERT_NE(conn_, nullptr);
        const xcb_query_extension_reply_t *glx = xcb_get_extension_data(conn_, &xcb_glx_id);
        ASSERT_TRUE(glx && glx->present);
        major_ = glx->major_opcode;
        firstError_ = glx->first_error;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;

        // The first GLX visual, a window of it, and a context current there.
        auto *configs = xcb_glx_get_visual_configs_reply(
            conn_, xcb_glx_get_visual_configs(conn_, 0), nullptr);
        ASSERT_NE(configs, nullptr);
        ASSERT_GT(configs->num_visuals, 0u);
        xcb_visualid_t visual = xcb_glx_get_visual_configs_property_list(configs)[0];
        free(configs);
        uint8_t depth = 0;
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual)
                    depth = d.data->depth;
        ASSERT_NE(depth, 0);
        xcb_colormap_t cmap = xcb_generate_id(conn_);
        xcb_create_colormap(conn_, XCB_COLORMAP_ALLOC_NONE, cmap, screen->root, visual);
        window_ = xcb_generate_id(conn_);
        uint32_t values[] = {0, cmap};
        xcb_create_window(conn_, depth, window_, screen->root, 0, 0, 32, 32, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
        context_ = xcb_generate_id(conn_);
        xcb_glx_create_context(conn_, context_, visual, 0, 0, 0);
        auto *made = xcb_glx_make_current_reply(
            conn_, xcb_glx_make_current(conn_, window_, context_, 0), nullptr);
        ASSERT_NE(made, nullptr);
        tag_ = made->context_tag;
        free(made);
        ASSERT_NE(tag_, 0u);
    }
    void TearDown() override
    {
        if (conn_)
            xcb_disconnect(conn_);
    }

    // The error a checked request got, or 0.
    int ErrorOf(xcb_void_cookie_t cookie)
    {
        xcb_generic_error_t *e = xcb_request_check(conn_, cookie);
        int code = e ? e->error_code : 0;
        free(e);
        return code;
    }

    TarnServer server_;
    xcb_connection_t *conn_ = nullptr;
    uint8_t major_ = 0, firstError_ = 0;
    xcb_window_t window_ = 0;
    xcb_glx_context_t context_ = 0;
    uint32_t tag_ = 0;
};

TEST_F(UseXFontWire, FixedCompilesAndBadRequestsFail)
{
    xcb_font_t font = xcb_generate_id(conn_);
    ASSERT_EQ(ErrorOf(xcb_open_font_checked(conn_, font, 5, "fixed")), 0);
    EXPECT_EQ(ErrorOf(xcb_glx_use_x_font_checked(conn_, tag_, font, 32, 96, 1000)), 0);
    EXPECT_EQ(ErrorOf(xcb_glx_use_x_font_checked(conn_, tag_ + 1, font, 32, 96, 1000)),
              firstError_ + XCB_GLX_BAD_CONTEXT_TAG);
    EXPECT_EQ(ErrorOf(xcb_glx_use_x_font_checked(conn_, tag_, font + 1, 32, 96, 1000)),
              XCB_FONT);
    EXPECT_EQ(ErrorOf(xcb_glx_use_x_font_checked(conn_, tag_, font, 0xFFF0, 0x20, 1000)),
              XCB_VALUE);
}

TEST_F(UseXFontWire, RawClientsOfBothOrders)
{
    for (char order : {'l', 'B'}) {
        SCOPED_TRACE(order);
        RawConnection raw(server_.display(), order, 10);
        ASSERT_TRUE(raw.ok());
        uint32_t font = raw.ridBase() | 1;
        std::vector<uint8_t> name = {'f', 'i', 'x', 'e', 'd'};
        ASSERT_TRUE(raw.Send(raw.Request(45, 0, {font, raw.Pair(5, 0)}, name)));
        auto expectAnswer = [&](int error) {
            // GetInputFocus after the request: an error first when there is
            // one, then the reply, so the server still answers.
            ASSERT_TRUE(raw.Send(raw.Request(43, 0, {})));
            std::vector<uint8_t> first;
            ASSERT_TRUE(raw.Read(32, first));
            if (error) {
                EXPECT_EQ(first[0], 0);
                EXPECT_EQ(first[1], error);
                EXPECT_EQ(first[10], major_);
                EXPECT_EQ(raw.Get16(first, 8), 12);  // UseXFont
                ASSERT_TRUE(raw.Read(32, first));
            }
            EXPECT_EQ(first[0], 1);
        };
        // The whole request: fixed's glyphs for the other client's context.
        ASSERT_TRUE(raw.Send(raw.Request(major_, 12, {tag_, font, 32, 96, 2000})));
        expectAnswer(0);
        // One word short, one word long.
        ASSERT_TRUE(raw.Send(raw.Request(major_, 12, {tag_, font, 32, 96})));
        expectAnswer(XCB_LENGTH);
        ASSERT_TRUE(raw.Send(raw.Request(major_, 12, {tag_, font, 32, 96, 2000, 0})));
        expectAnswer(XCB_LENGTH);
        // Only the header: no tag to read.
        ASSERT_TRUE(raw.Send(raw.Request(major_, 12, {})));
        expectAnswer(XCB_LENGTH);
        ASSERT_TRUE(raw.Send(raw.Request(major_, 12, {tag_ ^ 0x5A, font, 32, 96, 2000})));
        expectAnswer(firstError_ + XCB_GLX_BAD_CONTEXT_TAG);
    }
}

} // namespace
} // namespace tarn::test
