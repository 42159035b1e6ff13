// The cursor images XFIXES reports for RENDER's cursors: an animated cursor
// keeps animating (and is let go cleanly) after another client hides and
// shows the cursor, and a cursor made from a window's picture holds only
// what lies inside the pixmap the window lives in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "server.h"
#include "xcbfixture.h"

namespace tarn::test {
namespace {

template <class T>
std::unique_ptr<T, decltype(&free)> Own(T *p)
{
    return std::unique_ptr<T, decltype(&free)>(p, &free);
}

void Sync(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The depth-32 visual and the a8r8g8b8 picture format.
struct Argb {
    xcb_visualid_t visual = 0;
    xcb_render_pictformat_t format = 0;
};

Argb FindArgb(xcb_connection_t *c)
{
    Argb out;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        if (d.data->depth == 32 && xcb_depth_visuals_length(d.data) > 0)
            out.visual = xcb_depth_visuals(d.data)[0].visual_id;
    auto formats =
        Own(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!formats)
        return out;
    for (auto f = xcb_render_query_pict_formats_formats_iterator(formats.get()); f.rem;
         xcb_render_pictforminfo_next(&f)) {
        const xcb_render_directformat_t &d = f.data->direct;
        if (f.data->type == XCB_RENDER_PICT_TYPE_DIRECT && f.data->depth == 32 &&
            d.alpha_mask == 0xff && d.alpha_shift == 24 && d.red_shift == 16)
            out.format = f.data->id;
    }
    return out;
}

void Extensions(xcb_connection_t *c)
{
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    free(xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
}

// A cursor of one opaque colour, w x h, made by RENDER from a pixmap.
xcb_cursor_t SolidCursor(xcb_connection_t *c, const Argb &argb, int w, int h, uint16_t red)
{
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_pixmap_t pix = xcb_generate_id(c);
    xcb_create_pixmap(c, 32, pix, root, (uint16_t)w, (uint16_t)h);
    xcb_render_picture_t pict = xcb_generate_id(c);
    xcb_render_create_picture(c, pict, pix, argb.format, 0, nullptr);
    xcb_render_color_t color = {red, 0x4000, 0, 0xffff};
    xcb_rectangle_t all = {0, 0, (uint16_t)w, (uint16_t)h};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, pict, color, 1, &all);
    xcb_cursor_t cur = xcb_generate_id(c);
    xcb_render_create_cursor(c, cur, pict, 0, 0);
    xcb_render_free_picture(c, pict);
    xcb_free_pixmap(c, pix);
    return cur;
}

// An animated cursor of the frames, each shown for delay milliseconds.
xcb_cursor_t Animated(xcb_connection_t *c, const std::vector<xcb_cursor_t> &frames, uint32_t delay)
{
    std::vector<xcb_render_animcursorelt_t> elts;
    for (xcb_cursor_t f : frames)
        elts.push_back({f, delay});
    xcb_cursor_t cur = xcb_generate_id(c);
    xcb_render_create_anim_cursor(c, cur, (uint32_t)elts.size(), elts.data());
    return cur;
}

int CursorWidth(xcb_connection_t *c)
{
    auto img = Own(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    return img ? img->width : -1;
}

// Polls the current cursor's width until every width of want has been seen
// (up to 30 s); the widths seen, every one of which must be in want.
::testing::AssertionResult SeesOnly(xcb_connection_t *c, const std::set<int> &want)
{
    std::set<int> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen != want && std::chrono::steady_clock::now() < deadline) {
        int w = CursorWidth(c);
        if (!want.count(w))
            return ::testing::AssertionFailure() << "a cursor of width " << w << " showed";
        seen.insert(w);
    }
    if (seen != want)
        return ::testing::AssertionFailure() << "the frames did not all show";
    return ::testing::AssertionSuccess();
}

class CursorImageTest : public ServerTest {
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        Extensions(c_.get());
        argb_ = FindArgb(c_.get());
        ASSERT_NE(argb_.format, 0u);
        notify_ = xcb_get_extension_data(c_.get(), &xcb_xfixes_id)->first_event +
                  XCB_XFIXES_CURSOR_NOTIFY;
    }
    // CursorNotify events queued on the connection.
    int Notifies()
    {
        int n = 0;
        while (auto ev = Own(xcb_poll_for_event(c_.get())))
            if ((ev->response_type & 0x7f) == notify_)
                n++;
        return n;
    }
    Argb argb_;
    int notify_ = 0;
};

// Another client's HideCursor and ShowCursor (a video player's) leave the
// animated-cursor layer in place: a cursor defined afterwards animates, is
// never shown as the animated cursor's own 1x1 image, and once no window
// uses it any more it is freed without the layer reading it again.
TEST_F(CursorImageTest, AnimationSurvivesHideAndShowAndIsFreedCleanly)
{
    xcb_connection_t *c = c_.get();
    xcb_window_t w = xcb_generate_id(c);
    uint32_t override = 1;
    xcb_create_window(c, 0, w, root_, 0, 0, 200, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, 0,
                      XCB_CW_OVERRIDE_REDIRECT, &override);
    xcb_map_window(c, w);
    xcb_warp_pointer(c, XCB_NONE, root_, 0, 0, 0, 0, 50, 50);
    xcb_xfixes_select_cursor_input(c, w, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);

    std::vector<xcb_cursor_t> framesA = {SolidCursor(c, argb_, 4, 4, 0xffff),
                                         SolidCursor(c, argb_, 6, 6, 0x8000)};
    xcb_cursor_t a = Animated(c, framesA, 10);
    xcb_change_window_attributes(c, w, XCB_CW_CURSOR, &a);
    ASSERT_TRUE(SeesOnly(c, {4, 6}));

    Xcb other(server_.connect());
    Extensions(other.get());
    xcb_xfixes_hide_cursor(other.get(), root_);
    xcb_xfixes_show_cursor(other.get(), root_);
    Sync(other.get());
    Sync(c);
    Notifies();

    std::vector<xcb_cursor_t> framesB = {SolidCursor(c, argb_, 5, 5, 0xffff),
                                         SolidCursor(c, argb_, 7, 7, 0x8000)};
    xcb_cursor_t b = Animated(c, framesB, 10);
    xcb_change_window_attributes(c, w, XCB_CW_CURSOR, &b);
    Sync(c);
    EXPECT_TRUE(SeesOnly(c, {5, 7}));
    EXPECT_GE(Notifies(), 2);

    // The window lets go of the cursor, and so do its resources: the
    // pointer shows the root's cursor from then on.
    uint32_t none = XCB_NONE;
    xcb_change_window_attributes(c, w, XCB_CW_CURSOR, &none);
    for (xcb_cursor_t cur : {a, b, framesA[0], framesA[1], framesB[0], framesB[1]})
        xcb_free_cursor(c, cur);
    const int rootWidth = CursorWidth(c);
    EXPECT_TRUE(rootWidth != 5 && rootWidth != 7 && rootWidth > 1) << rootWidth;
    // For ten frame delays at least, nothing animates any more.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < until)
        ASSERT_EQ(CursorWidth(c), rootWidth);
}

// Frames of no delay are shown for 10 ms each, not redrawn as fast as the
// server can (which kept it busy, notifying, for as long as they showed),
// and one frame alone is not redrawn at all.
TEST_F(CursorImageTest, FramesOfNoDelayDoNotKeepTheServerBusy)
{
    xcb_connection_t *c = c_.get();
    xcb_window_t w = xcb_generate_id(c);
    uint32_t override = 1;
    xcb_create_window(c, 0, w, root_, 0, 0, 200, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, 0,
                      XCB_CW_OVERRIDE_REDIRECT, &override);
    xcb_map_window(c, w);
    xcb_warp_pointer(c, XCB_NONE, root_, 0, 0, 0, 0, 50, 50);
    xcb_xfixes_select_cursor_input(c, w, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    std::vector<xcb_cursor_t> frames = {SolidCursor(c, argb_, 4, 4, 0xffff),
                                        SolidCursor(c, argb_, 6, 6, 0x8000)};

    // Two frames: they still alternate, at most one change per 10 ms.
    xcb_cursor_t two = Animated(c, frames, 0);
    xcb_change_window_attributes(c, w, XCB_CW_CURSOR, &two);
    ASSERT_TRUE(SeesOnly(c, {4, 6}));
    Sync(c);
    Notifies();
    const auto t0 = std::chrono::steady_clock::now();
    int n = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(300)) {
        Sync(c);
        n += Notifies();
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_LE(n, ms / 10 + 2) << "in " << ms << " ms";

    // One frame: shown once, then left alone.
    xcb_cursor_t one = Animated(c, {frames[0]}, 0);
    xcb_change_window_attributes(c, w, XCB_CW_CURSOR, &one);
    Sync(c);
    EXPECT_EQ(CursorWidth(c), 4);
    Notifies();
    const auto t1 = std::chrono::steady_clock::now();
    int again = 0;
    while (std::chrono::steady_clock::now() - t1 < std::chrono::milliseconds(100)) {
        Sync(c);
        again += Notifies();
    }
    EXPECT_EQ(again, 0);
    EXPECT_EQ(CursorWidth(c), 4);
}

// The image of a cursor made from a depth-32 window's picture: only the
// part inside the window's pixmap is read, the rest is transparent.
TEST(CursorFromWindowTest, ReadsOnlyInsideTheWindowsPixmap)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "64x64x24"}));
    Xcb conn(server.connect());
    xcb_connection_t *c = conn.get();
    ASSERT_FALSE(xcb_connection_has_error(c));
    Extensions(c);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    Argb argb = FindArgb(c);
    ASSERT_NE(argb.visual, 0u);
    ASSERT_NE(argb.format, 0u);
    xcb_colormap_t cmap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, cmap, root, argb.visual);
    auto argbWindow = [&](xcb_window_t parent, int x, int y, int w, int h) {
        xcb_window_t win = xcb_generate_id(c);
        uint32_t values[] = {0, 1, cmap};
        xcb_create_window(c, 32, win, parent, (int16_t)x, (int16_t)y, (uint16_t)w, (uint16_t)h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, argb.visual,
                          XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
        return win;
    };
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, 2, 62);

    // An unmapped window reaching past every edge of the screen pixmap: of
    // it, the pixmap holds (10, 10)-(74, 74).
    xcb_window_t loose = argbWindow(root, -10, -10, 100, 100);
    // A mapped child twice the size of its redirected parent's pixmap,
    // painted opaque red where it can be: the parent's 20 x 20.
    xcb_window_t parent = argbWindow(root, 30, 0, 20, 20);
    free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    xcb_composite_redirect_window(c, parent, XCB_COMPOSITE_REDIRECT_MANUAL);
    xcb_window_t child = argbWindow(parent, 0, 0, 40, 40);
    xcb_map_window(c, child);
    xcb_map_window(c, parent);

    struct Case {
        const char *name;
        xcb_window_t win;
        int size;
        // Whether pixel (x, y) of the cursor lies inside the pixmap, and
        // the value it must have there (0: not checked).
        bool (*inside)(int x, int y);
        uint32_t insideValue;
    } cases[] = {
        {"unmapped", loose, 100,
         [](int x, int y) { return x >= 10 && x < 74 && y >= 10 && y < 74; }, 0},
        {"child", child, 40, [](int x, int y) { return x < 20 && y < 20; }, 0xffff0000u},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        xcb_render_picture_t pict = xcb_generate_id(c);
        xcb_render_create_picture(c, pict, k.win, argb.format, 0, nullptr);
        if (k.insideValue) {
            xcb_render_color_t red = {0xffff, 0, 0, 0xffff};
            xcb_rectangle_t all = {0, 0, (uint16_t)k.size, (uint16_t)k.size};
            xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, pict, red, 1, &all);
        }
        xcb_cursor_t cur = xcb_generate_id(c);
        xcb_render_create_cursor(c, cur, pict, 0, 0);
        xcb_change_window_attributes(c, root, XCB_CW_CURSOR, &cur);
        auto img =
            Own(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
        ASSERT_TRUE(img);
        ASSERT_EQ(img->width, k.size);
        ASSERT_EQ(img->height, k.size);
        const uint32_t *px = xcb_xfixes_get_cursor_image_cursor_image(img.get());
        int wrong = 0;
        for (int y = 0; y < k.size; y++)
            for (int x = 0; x < k.size; x++) {
                const uint32_t p = px[y * k.size + x];
                const bool in = k.inside(x, y);
                if ((!in && p != 0) || (in && k.insideValue && p != k.insideValue)) {
                    if (wrong++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " = " << std::hex << p;
                }
            }
        EXPECT_EQ(wrong, 0);
        xcb_render_free_picture(c, pict);
        xcb_free_cursor(c, cur);
    }
    conn.reset();
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

}  // namespace
}  // namespace tarn::test
