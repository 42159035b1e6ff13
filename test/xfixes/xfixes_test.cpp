// XFIXES through libxcb, raw sockets of both byte orders and real programs:
// the version gate, regions against regions computed here, region clips,
// cursor notification, images and hiding, and selection notification.
#include <gtest/gtest.h>

#include <pixman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include "framebuffer.h"
#include "server.h"
#include "xcbfixture.h"
#include "wait.h"
#include "xwire.h"

namespace tarn::test {
namespace {

template <class T>
std::unique_ptr<T, decltype(&free)> Own(T *p)
{
    return std::unique_ptr<T, decltype(&free)>(p, &free);
}

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Rect &r)
{
    return o << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
}

// The band-ordered rectangles of a region computed here.
std::vector<Rect> RectsOf(pixman_region16_t *r)
{
    int n = 0;
    pixman_box16_t *b = pixman_region_rectangles(r, &n);
    std::vector<Rect> out;
    for (int i = 0; i < n; i++)
        out.push_back({b[i].x1, b[i].y1, b[i].x2 - b[i].x1, b[i].y2 - b[i].y1});
    return out;
}

class XFixesTest : public ServerTest {
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        auto v = Own(xcb_xfixes_query_version_reply(
            c_.get(), xcb_xfixes_query_version(c_.get(), 5, 0), nullptr));
        ASSERT_TRUE(v);
        ASSERT_EQ(v->major_version, 5u);
        errorBase_ = xcb_get_extension_data(c_.get(), &xcb_xfixes_id)->first_error;
        eventBase_ = xcb_get_extension_data(c_.get(), &xcb_xfixes_id)->first_event;
    }
    xcb_xfixes_region_t Region(std::vector<xcb_rectangle_t> rects)
    {
        xcb_xfixes_region_t r = xcb_generate_id(c_.get());
        xcb_xfixes_create_region(c_.get(), r, (uint32_t)rects.size(), rects.data());
        return r;
    }
    std::vector<Rect> Fetch(xcb_xfixes_region_t r, Rect *extents = nullptr)
    {
        auto rep = Own(xcb_xfixes_fetch_region_reply(c_.get(), xcb_xfixes_fetch_region(c_.get(), r),
                                                     nullptr));
        std::vector<Rect> out;
        if (!rep)
            return out;
        if (extents)
            *extents = {rep->extents.x, rep->extents.y, rep->extents.width, rep->extents.height};
        xcb_rectangle_t *p = xcb_xfixes_fetch_region_rectangles(rep.get());
        for (int i = 0; i < xcb_xfixes_fetch_region_rectangles_length(rep.get()); i++)
            out.push_back({p[i].x, p[i].y, p[i].width, p[i].height});
        return out;
    }
    // The error code of a checked request, 0 for none.
    int ErrorOf(xcb_void_cookie_t ck)
    {
        auto e = Own(xcb_request_check(c_.get(), ck));
        return e ? e->error_code : 0;
    }
    int errorBase_ = 0, eventBase_ = 0;
};

// Each operation's result equals the one computed here from the same inputs.
TEST_F(XFixesTest, RegionOperationsMatchComputedRegions)
{
    const std::vector<xcb_rectangle_t> a = {{0, 0, 10, 10}, {20, 0, 5, 30}};
    const std::vector<xcb_rectangle_t> b = {{5, 5, 20, 10}};
    auto make = [](pixman_region16_t *r, const std::vector<xcb_rectangle_t> &rs) {
        pixman_region_init(r);
        for (auto &x : rs)
            pixman_region_union_rect(r, r, x.x, x.y, x.width, x.height);
    };
    pixman_region16_t pa, pb, want;
    make(&pa, a);
    make(&pb, b);
    pixman_region_init(&want);

    const xcb_xfixes_region_t ra = Region(a), rb = Region(b), dst = Region({});
    EXPECT_EQ(Fetch(ra), RectsOf(&pa));
    EXPECT_TRUE(Fetch(dst).empty());

    struct Case {
        const char *name;
        std::function<void()> request;
        std::function<void()> compute;
    } cases[] = {
        {"union", [&] { xcb_xfixes_union_region(c_.get(), ra, rb, dst); },
         [&] { pixman_region_union(&want, &pa, &pb); }},
        {"intersect", [&] { xcb_xfixes_intersect_region(c_.get(), ra, rb, dst); },
         [&] { pixman_region_intersect(&want, &pa, &pb); }},
        {"subtract", [&] { xcb_xfixes_subtract_region(c_.get(), ra, rb, dst); },
         [&] { pixman_region_subtract(&want, &pa, &pb); }},
        {"invert",
         [&] { xcb_xfixes_invert_region(c_.get(), ra, {-5, -5, 40, 50}, dst); },
         [&] {
             pixman_box16_t box = {-5, -5, 35, 45};
             pixman_region_inverse(&want, &pa, &box);
         }},
        {"translate",
         [&] {
             xcb_xfixes_copy_region(c_.get(), ra, dst);
             xcb_xfixes_translate_region(c_.get(), dst, 7, -3);
         },
         [&] {
             pixman_region_copy(&want, &pa);
             pixman_region_translate(&want, 7, -3);
         }},
        {"expand",
         [&] { xcb_xfixes_expand_region(c_.get(), ra, dst, 1, 2, 3, 4); },
         [&] {
             pixman_region_fini(&want);
             pixman_region_init(&want);
             int n = 0;
             pixman_box16_t *bx = pixman_region_rectangles(&pa, &n);
             for (int i = 0; i < n; i++)
                 pixman_region_union_rect(&want, &want, bx[i].x1 - 1, bx[i].y1 - 3,
                                          bx[i].x2 - bx[i].x1 + 3, bx[i].y2 - bx[i].y1 + 7);
         }},
        {"extents",
         [&] { xcb_xfixes_region_extents(c_.get(), ra, dst); },
         [&] {
             pixman_region_fini(&want);
             pixman_region_init_with_extents(&want, pixman_region_extents(&pa));
         }},
        {"set",
         [&] {
             xcb_rectangle_t r[] = {{3, 3, 2, 2}, {0, 0, 1, 1}};
             xcb_xfixes_set_region(c_.get(), dst, 2, r);
         },
         [&] {
             pixman_region_fini(&want);
             pixman_region_init_rect(&want, 3, 3, 2, 2);
             pixman_region_union_rect(&want, &want, 0, 0, 1, 1);
         }},
    };
    for (auto &cs : cases) {
        SCOPED_TRACE(cs.name);
        cs.request();
        cs.compute();
        Rect ext{};
        EXPECT_EQ(Fetch(dst, &ext), RectsOf(&want));
        const pixman_box16_t *e = pixman_region_extents(&want);
        EXPECT_EQ(ext, (Rect{e->x1, e->y1, e->x2 - e->x1, e->y2 - e->y1}));
    }
    pixman_region_fini(&pa);
    pixman_region_fini(&pb);
    pixman_region_fini(&want);
}

TEST_F(XFixesTest, RegionEdgeCases)
{
    // Inverting up to x = 32000 + 1000 stops at the 16-bit edge.
    const xcb_xfixes_region_t empty = Region({}), dst = Region({{0, 0, 1, 1}});
    xcb_xfixes_invert_region(c_.get(), empty, {32000, 0, 1000, 10}, dst);
    EXPECT_EQ(Fetch(dst), (std::vector<Rect>{{32000, 0, 767, 10}}));
    // Expanding an empty source leaves the destination as it was.
    xcb_xfixes_expand_region(c_.get(), empty, dst, 5, 5, 5, 5);
    EXPECT_EQ(Fetch(dst), (std::vector<Rect>{{32000, 0, 767, 10}}));
    // Expanding past the coordinate range stays inside it.
    xcb_xfixes_expand_region(c_.get(), dst, dst, 0, 100, 0, 0);
    EXPECT_EQ(Fetch(dst), (std::vector<Rect>{{32000, 0, 767, 10}}));
    // The extents of an empty region are one empty box, which Fetch lists.
    xcb_xfixes_region_extents(c_.get(), empty, dst);
    EXPECT_EQ(Fetch(dst), (std::vector<Rect>{{0, 0, 0, 0}}));
    // Empty rectangles are dropped; the right edge is clamped.
    xcb_xfixes_region_t r = Region({{0, 0, 0, 5}, {32760, 0, 100, 1}});
    EXPECT_EQ(Fetch(r), (std::vector<Rect>{{32760, 0, 7, 1}}));
    // A translation whose extents stay partly in range while every box leaves
    // it empties the region; copies of it are empty too, and nothing is left
    // unfreed when the server ends (TearDown).
    const xcb_xfixes_region_t gone = Region({{-2, 0, 1, 10}, {30000, -30000, 1, 10}});
    xcb_xfixes_translate_region(c_.get(), gone, -32768, -3000);
    EXPECT_EQ(Fetch(gone), std::vector<Rect>{});
    const xcb_xfixes_region_t copy = Region({{0, 0, 4, 4}});
    xcb_xfixes_copy_region(c_.get(), gone, copy);
    EXPECT_EQ(Fetch(copy), std::vector<Rect>{});
    xcb_xfixes_destroy_region(c_.get(), copy);
}

TEST_F(XFixesTest, RegionsFromWindowBitmapAndGC)
{
    // An unshaped window: bounding includes the border, clip is the inside.
    xcb_window_t w = xcb_generate_id(c_.get());
    xcb_create_window(c_.get(), 0, w, root_, 10, 10, 30, 20, 2, XCB_WINDOW_CLASS_INPUT_OUTPUT, 0,
                      0, nullptr);
    xcb_xfixes_region_t rb = xcb_generate_id(c_.get()), rc = xcb_generate_id(c_.get());
    xcb_xfixes_create_region_from_window(c_.get(), rb, w, 0);
    xcb_xfixes_create_region_from_window(c_.get(), rc, w, 1);
    EXPECT_EQ(Fetch(rb), (std::vector<Rect>{{-2, -2, 34, 24}}));
    EXPECT_EQ(Fetch(rc), (std::vector<Rect>{{0, 0, 30, 20}}));
    EXPECT_EQ(ErrorOf(xcb_xfixes_create_region_from_window_checked(
                  c_.get(), xcb_generate_id(c_.get()), w, 2)),
              XCB_VALUE);

    // A bitmap with two set pixels gives the region of those pixels.
    xcb_pixmap_t bm = xcb_generate_id(c_.get());
    xcb_create_pixmap(c_.get(), 1, bm, root_, 8, 4);
    xcb_gcontext_t gc = xcb_generate_id(c_.get());
    uint32_t fg = 0;
    xcb_create_gc(c_.get(), gc, bm, XCB_GC_FOREGROUND, &fg);
    xcb_rectangle_t all = {0, 0, 8, 4};
    xcb_poly_fill_rectangle(c_.get(), bm, gc, 1, &all);
    fg = 1;
    xcb_change_gc(c_.get(), gc, XCB_GC_FOREGROUND, &fg);
    xcb_point_t pts[] = {{1, 1}, {2, 1}, {6, 3}};
    xcb_poly_point(c_.get(), XCB_COORD_MODE_ORIGIN, bm, gc, 3, pts);
    xcb_xfixes_region_t rbm = xcb_generate_id(c_.get());
    xcb_xfixes_create_region_from_bitmap(c_.get(), rbm, bm);
    EXPECT_EQ(Fetch(rbm), (std::vector<Rect>{{1, 1, 2, 1}, {6, 3, 1, 1}}));
    // A pixmap of depth 24 is no bitmap.
    xcb_pixmap_t deep = xcb_generate_id(c_.get());
    xcb_create_pixmap(c_.get(), 24, deep, root_, 4, 4);
    EXPECT_EQ(ErrorOf(xcb_xfixes_create_region_from_bitmap_checked(
                  c_.get(), xcb_generate_id(c_.get()), deep)),
              XCB_MATCH);

    // A GC without a clip has no region; with clip rectangles it has theirs.
    xcb_gcontext_t g2 = xcb_generate_id(c_.get());
    xcb_create_gc(c_.get(), g2, root_, 0, nullptr);
    EXPECT_EQ(ErrorOf(xcb_xfixes_create_region_from_gc_checked(c_.get(),
                                                               xcb_generate_id(c_.get()), g2)),
              XCB_IMPLEMENTATION);
    xcb_rectangle_t clip[] = {{0, 0, 4, 4}, {10, 0, 2, 2}};
    xcb_set_clip_rectangles(c_.get(), XCB_CLIP_ORDERING_UNSORTED, g2, 0, 0, 2, clip);
    xcb_xfixes_region_t rg = xcb_generate_id(c_.get());
    xcb_xfixes_create_region_from_gc(c_.get(), rg, g2);
    EXPECT_EQ(Fetch(rg), (std::vector<Rect>{{0, 0, 4, 2}, {10, 0, 2, 2}, {0, 2, 4, 2}}));
}

// A fill through a GC clipped by a region paints only inside the region,
// moved by the clip origin.
TEST(XFixesClipTest, SetGCClipRegionLimitsAFill)
{
    FramebufferServer s("xfixes-clip", {"-screen", "0", "64x64x24"});
    ASSERT_TRUE(s.ok());
    xcb_connection_t *c = s.conn();
    Own(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    xcb_window_t w = xcb_generate_id(c);
    uint32_t bg = 0;
    xcb_create_window(c, 24, w, s.root(), 0, 0, 64, 64, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, 0,
                      XCB_CW_BACK_PIXEL, &bg);
    xcb_map_window(c, w);
    xcb_xfixes_region_t r = xcb_generate_id(c);
    xcb_rectangle_t rects[] = {{0, 0, 4, 4}, {10, 2, 3, 5}};
    xcb_xfixes_create_region(c, r, 2, rects);
    s.change(XCB_GC_FOREGROUND, {0xffffff});
    xcb_xfixes_set_gc_clip_region(c, s.gc(), r, 5, 6);
    xcb_rectangle_t all = {0, 0, 64, 64};
    xcb_poly_fill_rectangle(c, w, s.gc(), 1, &all);
    std::vector<uint32_t> px = s.pixels(64, 64);
    ASSERT_EQ(px.size(), 64u * 64u);
    int wrong = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const bool in = In(x, y, 5, 6, 4, 4) || In(x, y, 15, 8, 3, 5);
            if ((px[y * 64 + x] & 0xffffff) != (in ? 0xffffffu : 0u))
                wrong++;
        }
    EXPECT_EQ(wrong, 0);
    // None removes the clip: the whole window fills.
    xcb_xfixes_set_gc_clip_region(c, s.gc(), XCB_NONE, 0, 0);
    xcb_poly_fill_rectangle(c, w, s.gc(), 1, &all);
    px = s.pixels(64, 64);
    EXPECT_EQ(px[63 * 64 + 63] & 0xffffff, 0xffffffu);
}

void Sync(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// A framebuffer server that more clients can join.
struct SharedFramebufferServer : FramebufferServer {
    using FramebufferServer::FramebufferServer;
    Xcb connect() { return XcbConnect(server_.displayName()); }
    bool waitUntil(const std::function<bool()> &pred) { return server_.waitUntil(pred); }
};

// A two-colour cursor of w x h from bitmaps that the pattern functions set.
xcb_cursor_t MakeCursor(xcb_connection_t *c, xcb_window_t root, int w, int h,
                        const std::function<bool(int, int)> &source,
                        const std::function<bool(int, int)> &mask, uint16_t fr, uint16_t fg,
                        uint16_t fb, uint16_t br, uint16_t bg, uint16_t bb)
{
    xcb_pixmap_t pm[2];
    xcb_gcontext_t gc = xcb_generate_id(c);
    for (int k = 0; k < 2; k++) {
        pm[k] = xcb_generate_id(c);
        xcb_create_pixmap(c, 1, pm[k], root, w, h);
        if (k == 0)
            xcb_create_gc(c, gc, pm[0], 0, nullptr);
        uint32_t v = 0;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &v);
        xcb_rectangle_t all = {0, 0, (uint16_t)w, (uint16_t)h};
        xcb_poly_fill_rectangle(c, pm[k], gc, 1, &all);
        v = 1;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &v);
        std::vector<xcb_point_t> pts;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if ((k == 0 ? source : mask)(x, y))
                    pts.push_back({(int16_t)x, (int16_t)y});
        if (!pts.empty())
            xcb_poly_point(c, XCB_COORD_MODE_ORIGIN, pm[k], gc, (uint32_t)pts.size(), pts.data());
    }
    xcb_cursor_t cur = xcb_generate_id(c);
    xcb_create_cursor(c, cur, pm[0], pm[1], fr, fg, fb, br, bg, bb, 1, 2);
    xcb_free_pixmap(c, pm[0]);
    xcb_free_pixmap(c, pm[1]);
    xcb_free_gc(c, gc);
    return cur;
}

void SetCursor(xcb_connection_t *c, xcb_window_t w, xcb_cursor_t cur)
{
    xcb_change_window_attributes(c, w, XCB_CW_CURSOR, &cur);
}

// The current cursor's image: pixels from the two colours, transparent where
// the mask is clear, with hot spot, serial and name.
TEST_F(XFixesTest, CursorImageAndNames)
{
    auto src = [](int x, int y) { return (x + y) % 2 == 0; };
    auto mask = [](int x, int) { return x < 6; };
    xcb_cursor_t cur =
        MakeCursor(c_.get(), root_, 8, 3, src, mask, 0xffff, 0x8000, 0, 0x1234, 0, 0xff00);
    xcb_xfixes_set_cursor_name(c_.get(), cur, 5, "arrow");
    SetCursor(c_.get(), root_, cur);
    auto img = Own(xcb_xfixes_get_cursor_image_and_name_reply(
        c_.get(), xcb_xfixes_get_cursor_image_and_name(c_.get()), nullptr));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 8);
    EXPECT_EQ(img->height, 3);
    EXPECT_EQ(img->xhot, 1);
    EXPECT_EQ(img->yhot, 2);
    EXPECT_EQ(img->cursor_atom, Atom("arrow"));
    EXPECT_EQ(std::string(xcb_xfixes_get_cursor_image_and_name_name(img.get()),
                          xcb_xfixes_get_cursor_image_and_name_name_length(img.get())),
              "arrow");
    const uint32_t *px = xcb_xfixes_get_cursor_image_and_name_cursor_image(img.get());
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 8; x++) {
            const uint32_t want = !mask(x, y) ? 0 : src(x, y) ? 0xffff8000u : 0xff1200ffu;
            EXPECT_EQ(px[y * 8 + x], want) << x << "," << y;
        }
    auto name = Own(xcb_xfixes_get_cursor_name_reply(
        c_.get(), xcb_xfixes_get_cursor_name(c_.get(), cur), nullptr));
    ASSERT_TRUE(name);
    EXPECT_EQ(std::string(xcb_xfixes_get_cursor_name_name(name.get()), name->nbytes), "arrow");

    // Every use of the named cursor becomes the other one.
    xcb_cursor_t other = MakeCursor(c_.get(), root_, 4, 4, src, src, 0, 0, 0, 0, 0, 0);
    auto serialNow = [&] {
        auto r = Own(xcb_xfixes_get_cursor_image_reply(c_.get(),
                                                       xcb_xfixes_get_cursor_image(c_.get()),
                                                       nullptr));
        return r ? std::make_pair((int)r->width, r->cursor_serial) : std::make_pair(0, 0u);
    };
    const auto before = serialNow();
    EXPECT_EQ(ErrorOf(xcb_xfixes_change_cursor_by_name_checked(c_.get(), other, 9, "never-made")),
              0);
    EXPECT_EQ(serialNow(), before);
    xcb_xfixes_change_cursor_by_name(c_.get(), other, 5, "arrow");
    EXPECT_EQ(serialNow().first, 4);
    EXPECT_NE(serialNow().second, before.second);
    // The named cursor's own resource now holds the other cursor too, so
    // ChangeCursor from it to the other changes nothing; a third one does.
    xcb_xfixes_change_cursor(c_.get(), cur, other);
    EXPECT_EQ(serialNow().first, 4);
    xcb_cursor_t third = MakeCursor(c_.get(), root_, 3, 3, src, src, 0, 0, 0, 0, 0, 0);
    xcb_xfixes_change_cursor(c_.get(), third, other);
    EXPECT_EQ(serialNow().first, 3);
    auto bad = Own(xcb_request_check(c_.get(), xcb_xfixes_change_cursor_checked(c_.get(), cur, 7)));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->error_code, XCB_CURSOR);
    EXPECT_EQ(reinterpret_cast<xcb_value_error_t *>(bad.get())->bad_value, 7u);
}

// Moving the pointer with xdotool into a window with its own cursor tells
// each selecting window once per change.
TEST_F(XFixesTest, CursorNotifyFollowsPointerMoves)
{
    xcb_cursor_t cur = MakeCursor(
        c_.get(), root_, 5, 5, [](int, int) { return true; }, [](int, int) { return true; }, 0,
        0, 0, 0, 0, 0);
    xcb_xfixes_set_cursor_name(c_.get(), cur, 4, "busy");
    xcb_window_t w = xcb_generate_id(c_.get());
    xcb_create_window(c_.get(), 0, w, root_, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, 0,
                      XCB_CW_CURSOR, &cur);
    xcb_map_window(c_.get(), w);
    xcb_xfixes_select_cursor_input(c_.get(), root_, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    xcb_xfixes_select_cursor_input(c_.get(), w, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    EXPECT_EQ(ErrorOf(xcb_xfixes_select_cursor_input_checked(c_.get(), w, 2)), XCB_VALUE);
    Sync(c_.get());
    const std::string cmd = "DISPLAY=" + server_.displayName() + " xdotool mousemove 300 300 mousemove 50 50";
    ASSERT_EQ(system(cmd.c_str()), 0);
    auto img = Own(xcb_xfixes_get_cursor_image_reply(c_.get(), xcb_xfixes_get_cursor_image(c_.get()),
                                                     nullptr));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 5);
    std::vector<xcb_window_t> windows;
    while (auto ev = Own(xcb_poll_for_event(c_.get()))) {
        if ((ev->response_type & 0x7f) != eventBase_ + XCB_XFIXES_CURSOR_NOTIFY)
            continue;
        auto *cn = reinterpret_cast<xcb_xfixes_cursor_notify_event_t *>(ev.get());
        if (cn->cursor_serial != img->cursor_serial)
            continue;
        EXPECT_EQ(cn->name, Atom("busy"));
        windows.push_back(cn->window);
    }
    EXPECT_EQ(windows, (std::vector<xcb_window_t>{root_, w}));
    // Hiding and showing change no cursor: nothing is sent.
    xcb_xfixes_hide_cursor(c_.get(), root_);
    xcb_xfixes_show_cursor(c_.get(), root_);
    Sync(c_.get());
    EXPECT_FALSE(Own(xcb_poll_for_event(c_.get())));
}

// HideCursor takes the software cursor out of the framebuffer until its
// client shows it as often as it hid it, or leaves.
TEST(XFixesHideTest, HiddenCursorLeavesTheFramebuffer)
{
    SharedFramebufferServer s("xfixes-hide", {"-screen", "0", "64x64x24"});
    ASSERT_TRUE(s.ok());
    xcb_connection_t *c = s.conn();
    Own(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    auto on = [](int, int) { return true; };
    xcb_cursor_t cur = MakeCursor(c, s.root(), 6, 6, on, on, 0xffff, 0xffff, 0xffff, 0, 0, 0);
    xcb_window_t w = xcb_generate_id(c);
    uint32_t vals[] = {0, cur};
    xcb_create_window(c, 24, w, s.root(), 0, 0, 64, 64, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, 0,
                      XCB_CW_BACK_PIXEL | XCB_CW_CURSOR, vals);
    xcb_map_window(c, w);
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, s.root(), 20, 20, 0);
    auto cursorShown = [&] {
        std::vector<uint32_t> px = s.pixels(64, 64);
        return !px.empty() && (px[20 * 64 + 20] & 0xffffff) == 0xffffff;
    };
    ASSERT_TRUE(cursorShown());

    Xcb other = s.connect();
    xcb_connection_t *o = other.get();
    Own(xcb_xfixes_query_version_reply(o, xcb_xfixes_query_version(o, 5, 0), nullptr));
    xcb_xfixes_hide_cursor(o, s.root());
    xcb_xfixes_hide_cursor(o, s.root());
    Sync(o);
    EXPECT_FALSE(cursorShown());
    xcb_xfixes_show_cursor(o, s.root());
    Sync(o);
    EXPECT_FALSE(cursorShown());
    xcb_xfixes_show_cursor(o, s.root());
    Sync(o);
    EXPECT_TRUE(cursorShown());
    auto e = Own(xcb_request_check(o, xcb_xfixes_show_cursor_checked(o, s.root())));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->error_code, XCB_MATCH);

    // A client that leaves while hiding gives the cursor back.
    xcb_xfixes_hide_cursor(o, s.root());
    Sync(o);
    EXPECT_FALSE(cursorShown());
    other.reset();
    EXPECT_TRUE(s.waitUntil(cursorShown));
}

// Selection notification, with xclip owning the selection in between.
TEST_F(XFixesTest, SelectionNotifies)
{
    const xcb_atom_t primary = XCB_ATOM_PRIMARY;
    xcb_window_t w = xcb_generate_id(c_.get());
    xcb_create_window(c_.get(), 0, w, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0, 0,
                      nullptr);
    xcb_xfixes_select_selection_input(c_.get(), w, primary, 7);
    EXPECT_EQ(ErrorOf(xcb_xfixes_select_selection_input_checked(c_.get(), w, primary, 8)),
              XCB_VALUE);
    auto next = [&]() -> std::unique_ptr<xcb_xfixes_selection_notify_event_t, decltype(&free)> {
        // Within the tests' patience, so that a missing event fails the test.
        xcb_flush(c_.get());
        auto found = Own<xcb_xfixes_selection_notify_event_t>(nullptr);
        WaitFor([&] {
            while (auto ev = Own(xcb_poll_for_event(c_.get()))) {
                if ((ev->response_type & 0x7f) == eventBase_ + XCB_XFIXES_SELECTION_NOTIFY) {
                    found.reset(
                        reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(ev.release()));
                    return true;
                }
            }
            return false;
        });
        return found;
    };

    xcb_set_selection_owner(c_.get(), root_, primary, XCB_CURRENT_TIME);
    auto first = next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->owner, root_);
    const std::string display = "DISPLAY=" + server_.displayName();
    char *argv[] = {(char *)"xclip", (char *)"-quiet", (char *)"-selection", (char *)"primary",
                    (char *)"-i", (char *)"/etc/hostname", nullptr};
    char *envp[] = {(char *)display.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "xclip", nullptr, nullptr, argv, envp), 0);
    auto ev = next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->subtype, XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER);
    EXPECT_EQ(ev->window, w);
    EXPECT_NE(ev->owner, 0u);
    EXPECT_EQ(ev->selection, primary);
    const uint32_t owned = ev->selection_timestamp;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ev = next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->subtype, XCB_XFIXES_SELECTION_EVENT_SELECTION_CLIENT_CLOSE);
    EXPECT_EQ(ev->owner, 0u);
    EXPECT_EQ(ev->selection_timestamp, owned);

    // Our own window owns it, then goes.
    xcb_window_t ownerWin = xcb_generate_id(c_.get());
    xcb_create_window(c_.get(), 0, ownerWin, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0,
                      0, nullptr);
    xcb_set_selection_owner(c_.get(), ownerWin, primary, XCB_CURRENT_TIME);
    ev = next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->subtype, XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER);
    EXPECT_EQ(ev->owner, ownerWin);
    xcb_destroy_window(c_.get(), ownerWin);
    ev = next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->subtype, XCB_XFIXES_SELECTION_EVENT_SELECTION_WINDOW_DESTROY);
    // Owner None is reported as such.
    xcb_set_selection_owner(c_.get(), XCB_NONE, primary, XCB_CURRENT_TIME);
    ev = next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->subtype, XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER);
    EXPECT_EQ(ev->owner, 0u);
    // Destroying the selecting window ends its selection: nothing more comes.
    xcb_destroy_window(c_.get(), w);
    xcb_set_selection_owner(c_.get(), root_, primary, XCB_CURRENT_TIME);
    Sync(c_.get());
    while (auto e = Own(xcb_poll_for_event(c_.get())))
        EXPECT_NE(e->response_type & 0x7f, eventBase_ + XCB_XFIXES_SELECTION_NOTIFY);
}

// ChangeSaveSet refuses one's own windows before it looks at the mode.
// Cursor and selection selections go with the window they name, and a
// zero mask takes one back; the others still hear.
TEST_F(XFixesTest, SelectionsGoWithTheirWindow)
{
    xcb_connection_t *c = c_.get();
    auto makeWindow = [&] {
        xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, 0, w, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0, 0,
                          nullptr);
        return w;
    };
    const xcb_window_t gone = makeWindow(), unselected = makeWindow();
    for (xcb_window_t w : {gone, unselected, root_}) {
        xcb_xfixes_select_cursor_input(c, w, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        xcb_xfixes_select_selection_input(c, w, XCB_ATOM_PRIMARY, 7);
    }
    xcb_xfixes_select_cursor_input(c, unselected, 0);
    xcb_xfixes_select_selection_input(c, unselected, XCB_ATOM_PRIMARY, 0);
    xcb_destroy_window(c, gone);

    // A window with a cursor of its own under the pointer: one cursor change.
    xcb_cursor_t cur = MakeCursor(
        c, root_, 3, 3, [](int, int) { return true; }, [](int, int) { return true; }, 0, 0, 0, 0,
        0, 0);
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, 0, w, root_, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, 0,
                      XCB_CW_CURSOR, &cur);
    xcb_map_window(c, w);
    xcb_warp_pointer(c, XCB_NONE, root_, 0, 0, 0, 0, 10, 10);
    xcb_set_selection_owner(c, root_, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    Sync(c);
    std::vector<xcb_window_t> cursorWindows, selectionWindows;
    while (auto ev = Own(xcb_poll_for_event(c))) {
        const int type = ev->response_type & 0x7f;
        if (type == eventBase_ + XCB_XFIXES_CURSOR_NOTIFY)
            cursorWindows.push_back(
                reinterpret_cast<xcb_xfixes_cursor_notify_event_t *>(ev.get())->window);
        if (type == eventBase_ + XCB_XFIXES_SELECTION_NOTIFY)
            selectionWindows.push_back(
                reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(ev.get())->window);
    }
    EXPECT_FALSE(cursorWindows.empty());
    for (xcb_window_t got : cursorWindows)
        EXPECT_EQ(got, root_);
    EXPECT_EQ(selectionWindows, (std::vector<xcb_window_t>{root_}));
}

TEST_F(XFixesTest, ChangeSaveSetChecks)
{
    xcb_window_t mine = xcb_generate_id(c_.get());
    xcb_create_window(c_.get(), 0, mine, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0, 0,
                      nullptr);
    EXPECT_EQ(ErrorOf(xcb_xfixes_change_save_set_checked(c_.get(), 9, 0, 0, mine)), XCB_MATCH);
    Xcb other = XcbConnect(server_.displayName());
    Own(xcb_xfixes_query_version_reply(other.get(), xcb_xfixes_query_version(other.get(), 5, 0),
                                       nullptr));
    auto err = [&](uint8_t mode, uint8_t target, uint8_t map) {
        auto e = Own(xcb_request_check(
            other.get(), xcb_xfixes_change_save_set_checked(other.get(), mode, target, map, mine)));
        return e ? std::make_pair((int)e->error_code, reinterpret_cast<xcb_value_error_t *>(e.get())->bad_value) : std::make_pair(0, 0u);
    };
    EXPECT_EQ(err(2, 0, 0), std::make_pair((int)XCB_VALUE, 2u));
    EXPECT_EQ(err(0, 2, 0), std::make_pair((int)XCB_VALUE, 2u));
    EXPECT_EQ(err(0, 0, 2), std::make_pair((int)XCB_VALUE, 2u));
    EXPECT_EQ(err(0, 1, 1), std::make_pair(0, 0u));
    EXPECT_EQ(err(1, 1, 1), std::make_pair(0, 0u));
}

// The screen saver's own cursor is freed with its window; XFIXES's record
// of the cursor last shown must not outlive it. Two screens, the pointer on
// either, the saver tiled (no blanking) and then taken down.
TEST(XFixesCursorLifetime, SaverCursorGoneWithItsWindow)
{
    for (int pointerScreen : {0, 1}) {
        SCOPED_TRACE(pointerScreen);
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd(
            {"-screen", "0", "800x600x24", "-screen", "1", "320x200x8"}));
        Xcb c(server.connect());
        ASSERT_TRUE(c && !xcb_connection_has_error(c.get()));
        free(xcb_xfixes_query_version_reply(c.get(), xcb_xfixes_query_version(c.get(), 5, 0),
                                            nullptr));
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
        xcb_window_t roots[2];
        roots[0] = it.data->root;
        xcb_screen_next(&it);
        roots[1] = it.data->root;
        xcb_warp_pointer(c.get(), XCB_NONE, roots[pointerScreen], 0, 0, 0, 0, 10, 10);
        xcb_set_screen_saver(c.get(), 600, 600, XCB_BLANKING_NOT_PREFERRED,
                             XCB_EXPOSURES_ALLOWED);
        for (int round = 0; round < 2; round++) {
            xcb_force_screen_saver(c.get(), XCB_SCREEN_SAVER_ACTIVE);
            free(xcb_xfixes_get_cursor_image_and_name_reply(
                c.get(), xcb_xfixes_get_cursor_image_and_name(c.get()), nullptr));
            xcb_force_screen_saver(c.get(), XCB_SCREEN_SAVER_RESET);
            free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
            xcb_warp_pointer(c.get(), XCB_NONE, roots[1 - pointerScreen], 0, 0, 0, 0, 5, 5);
            auto img = xcb_xfixes_get_cursor_image_and_name_reply(
                c.get(), xcb_xfixes_get_cursor_image_and_name(c.get()), nullptr);
            EXPECT_TRUE(img != nullptr);
            free(img);
        }
        c.reset();
        ASSERT_TRUE(server.stop());
        EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos)
            << server.stderrText();
    }
}

}  // namespace
}  // namespace tarn::test
