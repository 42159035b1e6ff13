// Redirected windows and their pixmaps, as clients see them: automatic
// redirection paints windows back into their parents (a depth-32 window
// blended over its parent), manual redirection keeps drawing off the screen
// while the named pixmap holds it, the pixmaps follow every change of
// geometry, and a redirecting client's exit leaves the screen as drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "compwin_fixture.h"
#include "wait.h"

namespace tarn::test {
namespace {

constexpr uint32_t kWhite = 0xffffff, kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff,
                   kYellow = 0xffff00, kGrey = 0x808080, kCyan = 0x00ffff;

template <class T>
std::unique_ptr<T, decltype(&free)> Own(T *p)
{
    return std::unique_ptr<T, decltype(&free)>(p, &free);
}

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int d = (int)((a >> shift) & 0xff) - (int)((b >> shift) & 0xff);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

class CompWin : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.ok()) << s.stderrText();
        c = s.conn();
        root = s.root();
        // The pointer off in the corner, under no window of the tests.
        xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, kScreenW - 1, kScreenH - 1);
        // A grey root everywhere, so that exposed root shows a known colour.
        uint32_t bg = kGrey;
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &bg);
        xcb_clear_area(c, 0, root, 0, 0, 0, 0);
        s.sync();
    }
    void TearDown() override
    {
        EXPECT_EQ(s.stderrText().find("Sanitizer"), std::string::npos) << s.stderrText();
        EXPECT_EQ(s.stderrText().find("runtime error"), std::string::npos) << s.stderrText();
    }

    xcb_pixmap_t NamePixmap(xcb_window_t w, int *error = nullptr)
    {
        xcb_pixmap_t p = xcb_generate_id(c);
        int e = s.ErrorOf(xcb_composite_name_window_pixmap_checked(c, w, p));
        if (error)
            *error = e;
        return e ? 0 : p;
    }

    // Width, height of a drawable; (-1, -1) on an error.
    std::pair<int, int> Size(xcb_drawable_t d)
    {
        auto g = Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, d), nullptr));
        if (!g)
            return {-1, -1};
        return {g->width, g->height};
    }

    CompServer s{"compwin"};
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
};

// The depth-32 visual the server adds, with its picture format.
struct ArgbVisual {
    xcb_visualid_t visual = 0;
    xcb_render_pictformat_t format = 0;
};

ArgbVisual FindArgb(xcb_connection_t *c)
{
    ArgbVisual out;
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

TEST_F(CompWin, ArgbWindowIsBlendedOverItsParent)
{
    ArgbVisual argb = FindArgb(c);
    ASSERT_NE(argb.visual, 0u) << "no depth-32 visual";
    ASSERT_NE(argb.format, 0u);
    xcb_window_t parent = s.Window(root, 10, 10, 100, 80, kWhite);
    xcb_colormap_t cmap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, cmap, root, argb.visual);
    // No background: the window starts with what its parent shows.
    xcb_window_t win = xcb_generate_id(c);
    uint32_t values[] = {0, cmap};
    ASSERT_EQ(s.ErrorOf(xcb_create_window_checked(c, 32, win, parent, 20, 15, 40, 30, 0,
                                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, argb.visual,
                                                  XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values)),
              0);
    xcb_map_window(c, win);
    xcb_render_picture_t pict = xcb_generate_id(c);
    xcb_render_create_picture(c, pict, win, argb.format, 0, nullptr);
    // Half-transparent red, premultiplied, over the window's left half.
    xcb_render_color_t halfRed = {0x8000, 0, 0, 0x8000};
    xcb_rectangle_t left = {0, 0, 20, 30};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_OVER, pict, halfRed, 1, &left);
    // Opaque blue in the right half.
    xcb_render_color_t blue = {0, 0, 0xffff, 0xffff};
    xcb_rectangle_t right = {20, 0, 20, 30};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_OVER, pict, blue, 1, &right);
    auto want = [](int x, int y, uint32_t p) {
        if (In(x, y, 30, 25, 20, 30))
            return Near(p, 0xff7f7f, 1);
        if (In(x, y, 50, 25, 20, 30))
            return p == kBlue;
        if (In(x, y, 10, 10, 100, 80))
            return p == kWhite;
        return p == kGrey;
    };
    std::vector<uint32_t> px = s.Screen();
    for (int tries = 0; tries < 50 && !s.Check(px, want, false); tries++)
        px = s.Screen();
    s.Check(px, want);
    // GetImage of the parent reads the same blend.
    std::vector<uint32_t> img = s.Get(parent, 20, 15, 1, 1);
    ASSERT_EQ(img.size(), 1u);
    EXPECT_TRUE(Near(img[0], 0xff7f7f, 1)) << std::hex << img[0];
}

TEST_F(CompWin, ManualRedirectionKeepsDrawingInThePixmap)
{
    xcb_window_t win = s.Window(root, 20, 20, 60, 40, kBlue);
    s.sync();
    ASSERT_EQ(
        s.ErrorOf(xcb_composite_redirect_window_checked(c, win, XCB_COMPOSITE_REDIRECT_MANUAL)), 0);
    s.Fill(win, kGreen, 0, 0, 30, 40);
    // Nothing of the window reaches the screen: the root shows through.
    s.ExpectPixels([](int, int) { return kGrey; });

    int error = 0;
    xcb_pixmap_t pix = NamePixmap(win, &error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(Size(pix), std::make_pair(60, 40));
    // A window over the redirected one hides nothing of the pixmap.
    xcb_window_t cover = s.Window(root, 10, 10, 50, 40, kYellow);
    s.Fill(win, kRed, 20, 10, 10, 10);
    std::vector<uint32_t> img = s.Get(pix, 0, 0, 60, 40);
    ASSERT_EQ(img.size(), 60u * 40u);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 60; x++) {
            uint32_t want = In(x, y, 20, 10, 10, 10) ? kRed : x < 30 ? kGreen : kBlue;
            ASSERT_EQ(img[size_t(y) * 60 + x], want) << x << "," << y;
        }

    // Unredirected, the window shows its contents where it is not covered.
    ASSERT_EQ(
        s.ErrorOf(xcb_composite_unredirect_window_checked(c, win, XCB_COMPOSITE_REDIRECT_MANUAL)),
        0);
    s.ExpectPixels([](int x, int y) {
        if (In(x, y, 10, 10, 50, 40))
            return kYellow;
        if (In(x, y, 20, 20, 60, 40))
            return x < 50 ? kGreen : kBlue;
        return kGrey;
    });
    // The named pixmap outlives the redirection with the contents.
    img = s.Get(pix, 25, 15, 1, 1);
    ASSERT_EQ(img.size(), 1u);
    EXPECT_EQ(img[0], kRed);
    xcb_destroy_window(c, cover);
    xcb_free_pixmap(c, pix);
    s.sync();
}

// One change of a redirected window's geometry and where the window lies
// afterwards (inside, screen coordinates) with its border.
struct Change {
    const char *name;
    std::function<void(CompServer &, xcb_window_t win, xcb_window_t other)> apply;
    int x, y, w, h, bw;
    bool keepsContents;  // the drawing before the change still shows
};

TEST_F(CompWin, PixmapsFollowMovesResizesReparentingAndBorders)
{
    const Change changes[] = {
        {"move",
         [](CompServer &s, xcb_window_t win, xcb_window_t) {
             uint32_t v[] = {40, 30};
             xcb_configure_window(s.conn(), win, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, v);
         },
         42, 32, 30, 20, 2, true},
        {"resize",
         [](CompServer &s, xcb_window_t win, xcb_window_t) {
             uint32_t v[] = {50, 35};
             xcb_configure_window(s.conn(), win, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                  v);
         },
         12, 12, 50, 35, 2, true},
        {"shrink and move",
         [](CompServer &s, xcb_window_t win, xcb_window_t) {
             uint32_t v[] = {5, 60, 20, 10};
             xcb_configure_window(s.conn(), win,
                                  XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                      XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                  v);
         },
         7, 62, 20, 10, 2, true},
        {"border width",
         [](CompServer &s, xcb_window_t win, xcb_window_t) {
             uint32_t v[] = {6};
             xcb_configure_window(s.conn(), win, XCB_CONFIG_WINDOW_BORDER_WIDTH, v);
         },
         16, 16, 30, 20, 6, true},
        {"reparent",
         [](CompServer &s, xcb_window_t win, xcb_window_t other) {
             xcb_reparent_window(s.conn(), win, other, 10, 5);
         },
         100 + 10 + 2, 50 + 5 + 2, 30, 20, 2, false},
    };
    for (const Change &ch : changes) {
        SCOPED_TRACE(ch.name);
        xcb_window_t win = s.Window(root, 10, 10, 30, 20, kBlue, 2, kYellow);
        xcb_window_t other = s.Window(root, 100, 50, 50, 50, kWhite);
        ASSERT_EQ(s.ErrorOf(xcb_composite_redirect_window_checked(
                      c, win, XCB_COMPOSITE_REDIRECT_AUTOMATIC)),
                  0);
        s.Fill(win, kGreen, 0, 0, 10, 10);
        s.sync();
        ch.apply(s, win, other);
        if (!ch.keepsContents)
            s.Fill(win, kGreen, 0, 0, 10, 10);
        // The pixmap covers the window with its border.
        xcb_pixmap_t pix = NamePixmap(win);
        ASSERT_NE(pix, 0u);
        EXPECT_EQ(Size(pix), std::make_pair(ch.w + 2 * ch.bw, ch.h + 2 * ch.bw));
        std::vector<uint32_t> img = s.Get(pix, ch.bw, ch.bw, 1, 1);
        ASSERT_EQ(img.size(), 1u);
        EXPECT_EQ(img[0], kGreen);
        s.ExpectPixels([&](int x, int y) {
            int ix = x - ch.x, iy = y - ch.y;
            if (In(ix, iy, 0, 0, ch.w, ch.h))
                return In(ix, iy, 0, 0, 10, 10) ? kGreen : kBlue;
            if (In(ix, iy, -ch.bw, -ch.bw, ch.w + 2 * ch.bw, ch.h + 2 * ch.bw))
                return kYellow;
            return In(x, y, 100, 50, 50, 50) ? kWhite : kGrey;
        });
        xcb_free_pixmap(c, pix);
        xcb_destroy_window(c, win);
        xcb_destroy_window(c, other);
        s.sync();
    }
}

TEST_F(CompWin, ReadingAParentPaintsItsChildrenFirst)
{
    // Stacked automatic children, the upper one nesting an automatic child.
    xcb_window_t parent = s.Window(root, 10, 10, 120, 90, kWhite);
    xcb_window_t lower = s.Window(parent, 10, 10, 50, 40, kBlue);
    xcb_window_t upper = s.Window(parent, 30, 20, 50, 40, kCyan);
    xcb_window_t inner = s.Window(upper, 5, 5, 20, 20, kYellow);
    for (xcb_window_t w : {lower, upper, inner})
        ASSERT_EQ(s.ErrorOf(xcb_composite_redirect_window_checked(
                      c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC)),
                  0);
    s.sync();
    // Drawn and read back in one batch, before the server blocks.
    s.Fill(lower, kGreen, 0, 0, 50, 40);
    s.Fill(inner, kRed, 0, 0, 20, 20);
    std::vector<uint32_t> img = s.Get(parent, 0, 0, 120, 90);
    ASSERT_EQ(img.size(), 120u * 90u);
    auto want = [](int x, int y) {
        if (In(x, y, 35, 25, 20, 20))
            return kRed;
        if (In(x, y, 30, 20, 50, 40))
            return kCyan;
        if (In(x, y, 10, 10, 50, 40))
            return kGreen;
        return kWhite;
    };
    for (int y = 0; y < 90; y++)
        for (int x = 0; x < 120; x++)
            ASSERT_EQ(img[size_t(y) * 120 + x], want(x, y)) << x << "," << y;
    s.ExpectPixels(
        [&](int x, int y) { return In(x, y, 10, 10, 120, 90) ? want(x - 10, y - 10) : kGrey; });
}

TEST_F(CompWin, ARedirectingClientThatExitsLeavesTheScreenAsDrawn)
{
    xcb_window_t a = s.Window(root, 10, 10, 50, 40, kBlue, 3, kYellow);
    xcb_window_t b = s.Window(root, 40, 30, 60, 50, kCyan);
    xcb_window_t inB = s.Window(b, 10, 10, 20, 20, kWhite);
    s.sync();
    std::vector<uint32_t> before = s.Screen();

    xcb_connection_t *m = s.server().connect();
    ASSERT_TRUE(m && !xcb_connection_has_error(m));
    // A compositing manager's redirection, and an automatic one of a window.
    xcb_composite_redirect_subwindows(m, root, XCB_COMPOSITE_REDIRECT_MANUAL);
    xcb_composite_redirect_window(m, inB, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    free(xcb_get_input_focus_reply(m, xcb_get_input_focus(m), nullptr));
    // While redirected, the windows draw into their pixmaps only.
    s.Fill(inB, kRed, 0, 0, 20, 20);
    s.Fill(a, kGreen, 0, 0, 10, 10);
    std::vector<uint32_t> during = s.Screen();
    EXPECT_NE(during[size_t(50) * kScreenW + 60], kRed);
    EXPECT_NE(during[size_t(13) * kScreenW + 13], kGreen);
    xcb_disconnect(m);
    // Once the server has seen the client go, every window is back on the
    // screen with what was drawn meanwhile.
    const bool shown = tarn::test::WaitFor([&] {
        return s.Check(
            s.Screen(),
            [&](int x, int y, uint32_t p) {
                if (In(x, y, 50, 40, 20, 20))
                    return p == kRed;
                if (In(x, y, 13, 13, 10, 10))
                    return p == kGreen;
                return p == before[size_t(y) * kScreenW + x];
            },
            false);
    });
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

// A window too wide for a pixmap cannot get one: redirecting it answers
// BadAlloc and leaves nothing behind (the windows marked for the change are
// validated, the record goes), growing a redirected window past the limit
// answers BadAlloc and keeps its size, and the server ends without a leak.
TEST(CompWinLimits, AWindowTooLargeForAPixmapIsRefusedCleanly)
{
    struct Case {
        const char *name;
        int width;  // of the window when it is redirected
        bool subwindows;
        int update;
        int want;  // error code of the redirection
    };
    const Case cases[] = {
        {"manual, last width that fits", 32767, false, XCB_COMPOSITE_REDIRECT_MANUAL, 0},
        {"manual, first width that does not", 32768, false, XCB_COMPOSITE_REDIRECT_MANUAL,
         XCB_ALLOC},
        {"automatic", 40000, false, XCB_COMPOSITE_REDIRECT_AUTOMATIC, XCB_ALLOC},
        {"manual subwindows", 40000, true, XCB_COMPOSITE_REDIRECT_MANUAL, XCB_ALLOC},
    };
    CompServer s("compwin-limits");
    ASSERT_TRUE(s.ok()) << s.stderrText();
    xcb_connection_t *c = s.conn();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        xcb_window_t parent = s.Window(s.root(), 0, 0, 100, 100, 0xffffff);
        xcb_window_t win = s.Window(parent, 0, 0, k.width, 10, 0x0000ff);
        xcb_void_cookie_t ck = k.subwindows
                                   ? xcb_composite_redirect_subwindows_checked(c, parent, k.update)
                                   : xcb_composite_redirect_window_checked(c, win, k.update);
        EXPECT_EQ(s.ErrorOf(ck), k.want);
        // Refused, the window is not redirected: it has no pixmap to name.
        xcb_pixmap_t pix = xcb_generate_id(c);
        EXPECT_EQ(s.ErrorOf(xcb_composite_name_window_pixmap_checked(c, win, pix)),
                  k.want ? XCB_MATCH : 0);
        xcb_destroy_window(c, parent);
    }
    // A child made under an automatic redirection of its parent's children
    // has a record but, mapped, no pixmap; a manual redirection then fails
    // with the other record in place.
    xcb_window_t parent = s.Window(s.root(), 0, 0, 100, 100, 0xffffff);
    xcb_composite_redirect_subwindows(c, parent, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_window_t child = s.Window(parent, 0, 0, 40000, 10, 0x0000ff);
    EXPECT_EQ(
        s.ErrorOf(xcb_composite_redirect_window_checked(c, child, XCB_COMPOSITE_REDIRECT_MANUAL)),
        XCB_ALLOC);
    xcb_destroy_window(c, parent);
    // A redirected window may not grow past the limit.
    xcb_window_t win = s.Window(s.root(), 0, 0, 50, 10, 0x0000ff);
    ASSERT_EQ(
        s.ErrorOf(xcb_composite_redirect_window_checked(c, win, XCB_COMPOSITE_REDIRECT_AUTOMATIC)),
        0);
    uint32_t wide = 32768;
    EXPECT_EQ(s.ErrorOf(xcb_configure_window_checked(c, win, XCB_CONFIG_WINDOW_WIDTH, &wide)),
              XCB_ALLOC);
    auto *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 50);
    free(g);
    ASSERT_TRUE(s.server().stop());
    EXPECT_EQ(s.stderrText().find("Sanitizer"), std::string::npos) << s.stderrText();
}

}  // namespace
}  // namespace tarn::test
