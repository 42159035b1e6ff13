// Window painting through the real server, read back from the framebuffer
// file: backgrounds of every kind, borders, what a mapped window paints
// and what it leaves alone, and the root backgrounds of the command line.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "framebuffer.h"
#include "xcbutil.h"
#include "server.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::be32;
using tarn::test::ErrorOf;
using tarn::test::ExpectScreen;
using tarn::test::Image;
using tarn::test::In;
using tarn::test::Pixels;
using tarn::test::ReadScreen;
using tarn::test::TarnServer;
using tarn::test::TempDir;
using tarn::test::Xcb;

constexpr uint32_t kBlack = 0x000000, kWhite = 0xffffff, kRed = 0xff0000, kGreen = 0x00ff00,
                   kBlue = 0x0000ff;

// The colour of MakeTile's tile at (x, y) when its origin is (ox, oy).
uint32_t TileAt(int x, int y, int ox, int oy)
{
    int tx = ((x - ox) % 2 + 2) % 2, ty = ((y - oy) % 2 + 2) % 2;
    return ty ? (tx ? kBlack : kWhite) : (tx ? kGreen : kRed);
}

class WindowPaintTest : public ::testing::Test {
  protected:
    void Start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"-fbdir", dir_.path(), "-screen", "0", "96x64x24"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server_.startWithDisplayfd(args)) << server_.stderrText();
        c_.reset(server_.connect());
        ASSERT_TRUE(c_ && !xcb_connection_has_error(c_.get()));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data->root;
    }

    // The server ends cleanly, without a memory error or leak report.
    void TearDown() override
    {
        if (!server_.running())
            return;
        c_.reset();
        ASSERT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }

    uint32_t Create(uint32_t parent, int x, int y, int w, int h, int bw, uint32_t mask,
                    std::vector<uint32_t> values)
    {
        xcb_connection_t *c = c_.get();
        uint32_t wid = xcb_generate_id(c);
        EXPECT_EQ(ErrorOf(c, xcb_create_window_checked(c, 0, wid, parent, (int16_t)x, (int16_t)y,
                                                       (uint16_t)w, (uint16_t)h, (uint16_t)bw,
                                                       XCB_WINDOW_CLASS_INPUT_OUTPUT, 0, mask,
                                                       values.data())),
                  0);
        return wid;
    }

    Image Screen()
    {
        EXPECT_TRUE(tarn::test::RoundTrip(c_.get()));
        return ReadScreen(dir_.path() + "/Tarn_screen0");
    }

    // A 2x2 tile of depth 24 (red, green / white, black, see TileAt) and a
    // GC on it.
    void MakeTile(uint32_t *tile, uint32_t *gc)
    {
        xcb_connection_t *c = c_.get();
        *tile = xcb_generate_id(c);
        ASSERT_EQ(ErrorOf(c, xcb_create_pixmap_checked(c, 24, *tile, root_, 2, 2)), 0);
        *gc = xcb_generate_id(c);
        ASSERT_EQ(ErrorOf(c, xcb_create_gc_checked(c, *gc, *tile, 0, nullptr)), 0);
        const uint32_t tilePixels[4] = {kRed, kGreen, kWhite, kBlack};
        ASSERT_EQ(ErrorOf(c, xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, *tile, *gc, 2, 2,
                                                   0, 0, 0, 24, sizeof tilePixels,
                                                   reinterpret_cast<const uint8_t *>(tilePixels))),
                  0);
    }

    TempDir dir_{"winpaint"};
    TarnServer server_;
    Xcb c_;
    uint32_t root_ = 0;
};

TEST_F(WindowPaintTest, MappingPaintsTheVisibleAreaAndTheBorder)
{
    Start();
    uint32_t low = Create(root_, 10, 10, 40, 30, 0, XCB_CW_BACK_PIXEL, {kGreen});
    uint32_t top = Create(root_, 30, 20, 30, 30, 0, XCB_CW_BACK_PIXEL, {kBlue});
    // A border of width 3 around a 10x8 inside whose outer corner is (60, 5).
    uint32_t framed =
        Create(root_, 60, 5, 10, 8, 3, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL, {kWhite, kRed});
    xcb_map_window(c_.get(), top);
    xcb_map_window(c_.get(), low);  // below top: only its uncovered part is painted
    xcb_map_window(c_.get(), framed);
    ExpectScreen(Screen(), [](int x, int y) {
        if (In(x, y, 63, 8, 10, 8))
            return kWhite;
        if (In(x, y, 60, 5, 16, 14))
            return kRed;
        if (In(x, y, 30, 20, 30, 30))
            return kBlue;
        if (In(x, y, 10, 10, 40, 30))
            return kGreen;
        return kBlack;
    });

    // Unmapping the top window repaints the root and the uncovered part of
    // the lower window.
    xcb_unmap_window(c_.get(), top);
    ExpectScreen(Screen(), [](int x, int y) {
        if (In(x, y, 63, 8, 10, 8))
            return kWhite;
        if (In(x, y, 60, 5, 16, 14))
            return kRed;
        if (In(x, y, 10, 10, 40, 30))
            return kGreen;
        return kBlack;
    });
}

TEST_F(WindowPaintTest, ParentRelativeNoneAndTiledBackgrounds)
{
    Start();
    xcb_connection_t *c = c_.get();
    uint32_t parent = Create(root_, 0, 0, 96, 64, 0, XCB_CW_BACK_PIXEL, {kBlue});
    Create(parent, 5, 5, 10, 10, 0, XCB_CW_BACK_PIXMAP, {XCB_BACK_PIXMAP_PARENT_RELATIVE});

    uint32_t tile = 0, gc = 0;
    ASSERT_NO_FATAL_FAILURE(MakeTile(&tile, &gc));
    Create(parent, 21, 5, 7, 5, 0, XCB_CW_BACK_PIXMAP, {tile});
    xcb_free_pixmap(c, tile);  // the window keeps its own reference

    // A red window, covered by a window with background None, then unmapped:
    // the None window paints nothing, so the red stays where it covers it.
    uint32_t red = Create(parent, 40, 30, 30, 20, 0, XCB_CW_BACK_PIXEL, {kRed});
    Create(parent, 50, 35, 30, 20, 0, XCB_CW_BACK_PIXMAP, {XCB_BACK_PIXMAP_NONE});
    xcb_map_window(c, parent);
    xcb_map_window(c, red);
    xcb_map_subwindows(c, parent);
    xcb_unmap_window(c, red);
    ExpectScreen(Screen(), [](int x, int y) {
        if (In(x, y, 21, 5, 7, 5))
            return TileAt(x, y, 21, 5);  // the tile's origin is the window's inside corner
        if (In(x, y, 50, 35, 30, 20))
            return In(x, y, 40, 30, 30, 20) ? kRed : kBlue;
        return kBlue;  // the parent-relative child shows the parent's colour
    });
}

TEST_F(WindowPaintTest, BorderTileIsAlignedToTheInside)
{
    Start();
    xcb_connection_t *c = c_.get();
    uint32_t tile = 0, gc = 0;
    ASSERT_NO_FATAL_FAILURE(MakeTile(&tile, &gc));
    // Outer corner (11, 10), border 3: the inside starts at (14, 13).
    uint32_t w =
        Create(root_, 11, 10, 8, 6, 3, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXMAP, {kBlue, tile});
    xcb_map_window(c, w);
    ExpectScreen(Screen(), [](int x, int y) {
        if (In(x, y, 14, 13, 8, 6))
            return kBlue;
        if (In(x, y, 11, 10, 14, 12))
            return TileAt(x, y, 14, 13);
        return kBlack;
    });
}

TEST_F(WindowPaintTest, ParentRelativeTileKeepsTheAncestorsOrigin)
{
    Start();
    xcb_connection_t *c = c_.get();
    uint32_t tile = 0, gc = 0;
    ASSERT_NO_FATAL_FAILURE(MakeTile(&tile, &gc));
    uint32_t parent = Create(root_, 4, 6, 40, 30, 0, XCB_CW_BACK_PIXMAP, {tile});
    // Two levels of ParentRelative at odd offsets, mapped after the parent
    // was painted over, so their own painting is what shows.
    uint32_t mid =
        Create(parent, 3, 1, 20, 20, 0, XCB_CW_BACK_PIXMAP, {XCB_BACK_PIXMAP_PARENT_RELATIVE});
    Create(mid, 1, 3, 9, 7, 0, XCB_CW_BACK_PIXMAP, {XCB_BACK_PIXMAP_PARENT_RELATIVE});
    xcb_map_window(c, parent);
    uint32_t fg = kBlue;
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &fg);
    xcb_rectangle_t all = {0, 0, 40, 30};
    xcb_poly_fill_rectangle(c, parent, gc, 1, &all);
    xcb_map_subwindows(c, mid);
    xcb_map_window(c, mid);
    ExpectScreen(Screen(), [](int x, int y) {
        if (In(x, y, 7, 7, 20, 20))
            return TileAt(x, y, 4, 6);  // the parent's origin
        if (In(x, y, 4, 6, 40, 30))
            return kBlue;
        return kBlack;
    });
}

// The border tile's origin is the background's: with a parent-relative
// background the ancestor's whose background shows through, and changing the
// background into or out of parent-relative repaints the border.
TEST_F(WindowPaintTest, BorderTileFollowsAParentRelativeBackground)
{
    Start();
    xcb_connection_t *c = c_.get();
    uint32_t tile = 0, gc = 0;
    ASSERT_NO_FATAL_FAILURE(MakeTile(&tile, &gc));
    // The owner of the background at (4, 6), a parent-relative window at
    // (5, 7), and in it the window with a 3-wide tiled border whose inside
    // is at (10, 11): the three origins give three different tile phases.
    uint32_t owner = Create(root_, 4, 6, 60, 40, 0, XCB_CW_BACK_PIXEL, {kBlue});
    uint32_t mid =
        Create(owner, 1, 1, 30, 25, 0, XCB_CW_BACK_PIXMAP, {XCB_BACK_PIXMAP_PARENT_RELATIVE});
    uint32_t w = Create(mid, 2, 1, 8, 6, 3, XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXMAP,
                        {XCB_BACK_PIXMAP_PARENT_RELATIVE, tile});
    xcb_map_subwindows(c, mid);
    xcb_map_subwindows(c, owner);
    xcb_map_window(c, owner);
    auto expectBorderFrom = [&](int ox, int oy) {
        ExpectScreen(Screen(), [&](int x, int y) {
            if (In(x, y, 10, 11, 8, 6))
                return kBlue;  // the inside is not repainted by the changes
            if (In(x, y, 7, 8, 14, 12))
                return TileAt(x, y, ox, oy);
            return In(x, y, 4, 6, 60, 40) ? kBlue : kBlack;
        });
    };
    {
        SCOPED_TRACE("parent-relative: the owner's origin");
        expectBorderFrom(4, 6);
    }
    uint32_t green = kGreen;
    xcb_change_window_attributes(c, w, XCB_CW_BACK_PIXEL, &green);
    {
        SCOPED_TRACE("a pixel background: the window's own inside");
        expectBorderFrom(10, 11);
    }
    uint32_t relative = XCB_BACK_PIXMAP_PARENT_RELATIVE;
    xcb_change_window_attributes(c, w, XCB_CW_BACK_PIXMAP, &relative);
    {
        SCOPED_TRACE("parent-relative again");
        expectBorderFrom(4, 6);
    }
}

// GetImage of a window reads its border as the screen shows it: pixels of
// the border where it is visible, 0 where a sibling covers it.
TEST_F(WindowPaintTest, GetImageReadsTheBorder)
{
    Start();
    xcb_connection_t *c = c_.get();
    // Outer corner (20, 10), border 2, inside 6x5 at (22, 12); a sibling
    // above covers the border's bottom-left corner (20..22, 16..18).
    uint32_t w =
        Create(root_, 20, 10, 6, 5, 2, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL, {kBlue, kRed});
    uint32_t cover = Create(root_, 14, 16, 9, 10, 0, XCB_CW_BACK_PIXEL, {kGreen});
    xcb_map_window(c, w);
    xcb_map_window(c, cover);

    // The image of (x, y, width, height) of w, one pixel per entry.
    auto getImage = [&](int x, int y, int width, int height) {
        std::vector<uint32_t> out;
        auto *r =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, (int16_t)x,
                                              (int16_t)y, (uint16_t)width, (uint16_t)height, ~0u),
                                nullptr);
        if (!r)
            return out;
        EXPECT_EQ(xcb_get_image_data_length(r), 4 * width * height);
        const uint8_t *d = xcb_get_image_data(r);
        for (int i = 0; i < width * height; i++)
            out.push_back((d[4 * i] | d[4 * i + 1] << 8 | d[4 * i + 2] << 16) & 0xffffff);
        free(r);
        return out;
    };
    for (uint32_t border : {kRed, kWhite}) {
        SCOPED_TRACE(border == kRed ? "as created" : "after a new border pixel");
        if (border != kRed)
            xcb_change_window_attributes(c, w, XCB_CW_BORDER_PIXEL, &border);
        // Window-relative pixel (x, y) as the screen shows it.
        auto want = [&](int x, int y) {
            if (In(x + 22, y + 12, 14, 16, 9, 10))
                return uint32_t(0);  // covered by the sibling
            return In(x, y, 0, 0, 6, 5) ? kBlue : border;
        };
        Image screen = Screen();
        ASSERT_GT(screen.width, 0);
        for (int y = -2; y < 7; y++) {
            for (int x = -2; x < 8; x++) {
                if (want(x, y) != 0) {
                    ASSERT_EQ(screen.at(x + 22, y + 12), want(x, y)) << x << ", " << y;
                }
            }
        }

        struct Rect {
            int x, y, width, height;
        } rects[] = {
            {-1, -1, 3, 3},   // a corner of the border and of the inside
            {-2, -2, 10, 9},  // the whole window to its outside edges
            {4, 3, 4, 4},     // the bottom-right corner, to the outside edges
        };
        for (const Rect &r : rects) {
            SCOPED_TRACE(::testing::Message()
                         << r.x << ", " << r.y << " " << r.width << "x" << r.height);
            std::vector<uint32_t> got = getImage(r.x, r.y, r.width, r.height);
            ASSERT_EQ(got.size(), size_t(r.width * r.height));
            for (int y = 0; y < r.height; y++)
                for (int x = 0; x < r.width; x++)
                    EXPECT_EQ(got[size_t(y * r.width + x)], want(r.x + x, r.y + y))
                        << "at " << r.x + x << ", " << r.y + y;
        }
    }
    // One pixel beyond the outside edges is refused.
    for (auto [x, y, width, height] :
         {std::tuple{-3, 0, 1, 1}, {0, -3, 1, 1}, {8, 0, 1, 1}, {0, 7, 1, 1}}) {
        xcb_generic_error_t *e = nullptr;
        free(xcb_get_image_reply(c,
                                 xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, (int16_t)x,
                                               (int16_t)y, (uint16_t)width, (uint16_t)height, ~0u),
                                 &e));
        ASSERT_NE(e, nullptr) << x << ", " << y;
        EXPECT_EQ(e->error_code, XCB_MATCH);
        free(e);
    }
}

// Every event received before a round trip's answer, as 32-byte records.
std::vector<xcb_generic_event_t> Events(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::vector<xcb_generic_event_t> out;
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c)) {
        out.push_back(*e);
        free(e);
    }
    return out;
}

TEST_F(WindowPaintTest, ClearAreaPaintsAndExposesToTheEdges)
{
    Start();
    xcb_connection_t *c = c_.get();
    uint32_t w = Create(root_, 10, 10, 40, 30, 0, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                        {kGreen, XCB_EVENT_MASK_EXPOSURE});
    xcb_map_window(c, w);
    uint32_t gc = xcb_generate_id(c);
    uint32_t fg = kRed;
    ASSERT_EQ(ErrorOf(c, xcb_create_gc_checked(c, gc, w, XCB_GC_FOREGROUND, &fg)), 0);
    xcb_rectangle_t all = {0, 0, 40, 30};
    xcb_poly_fill_rectangle(c, w, gc, 1, &all);
    Events(c);

    xcb_clear_area(c, 0, w, 5, 5, 10, 8);   // painted, no events
    xcb_clear_area(c, 1, w, 20, 10, 0, 0);  // to the right and bottom edges, exposed
    auto events = Events(c);
    ASSERT_EQ(events.size(), 1u);
    auto *e = reinterpret_cast<xcb_expose_event_t *>(&events[0]);
    EXPECT_EQ(e->response_type & 0x7f, XCB_EXPOSE);
    EXPECT_EQ(std::tie(e->x, e->y, e->width, e->height, e->count),
              std::make_tuple(uint16_t(20), uint16_t(10), uint16_t(20), uint16_t(20), uint16_t(0)));
    ExpectScreen(Screen(), [](int x, int y) {
        if (In(x, y, 15, 15, 10, 8) || In(x, y, 30, 20, 20, 20))
            return kGreen;
        if (In(x, y, 10, 10, 40, 30))
            return kRed;
        return kBlack;
    });
}

TEST_F(WindowPaintTest, CopyFromAHiddenSourceExposesAndPaintsTheDestination)
{
    Start();
    xcb_connection_t *c = c_.get();
    // The source hangs over the screen's right and bottom edges: 16x14 of
    // its 30x20 are visible.
    uint32_t src = Create(root_, 80, 50, 30, 20, 0, XCB_CW_BACK_PIXEL, {kRed});
    uint32_t dst = Create(root_, 0, 0, 40, 30, 0, XCB_CW_BACK_PIXEL, {kGreen});
    xcb_map_window(c, src);
    xcb_map_window(c, dst);
    uint32_t gc = xcb_generate_id(c);
    uint32_t fg = kBlue;
    ASSERT_EQ(ErrorOf(c, xcb_create_gc_checked(c, gc, dst, XCB_GC_FOREGROUND, &fg)), 0);
    xcb_rectangle_t all = {0, 0, 40, 30};
    xcb_poly_fill_rectangle(c, dst, gc, 1, &all);
    Events(c);

    xcb_copy_area(c, src, dst, gc, 0, 0, 2, 3, 30, 20);
    Pixels got;
    auto events = Events(c);
    ASSERT_FALSE(events.empty());
    for (size_t i = 0; i < events.size(); i++) {
        auto *g = reinterpret_cast<xcb_graphics_exposure_event_t *>(&events[i]);
        ASSERT_EQ(g->response_type & 0x7f, XCB_GRAPHICS_EXPOSURE);
        EXPECT_EQ(g->drawable, dst);
        EXPECT_EQ(g->major_opcode, XCB_COPY_AREA);
        EXPECT_EQ(g->count, events.size() - 1 - i);
        for (int y = g->y; y < g->y + g->height; y++)
            for (int x = g->x; x < g->x + g->width; x++)
                got.insert({x, y});
    }
    // What had no source: the part of (2, 3, 30, 20) beyond the visible 16x14.
    Pixels want;
    for (int y = 3; y < 23; y++)
        for (int x = 2; x < 32; x++)
            if (x - 2 >= 16 || y - 3 >= 14)
                want.insert({x, y});
    EXPECT_EQ(got, want);
    ExpectScreen(Screen(), [&](int x, int y) {
        if (In(x, y, 80, 50, 16, 14))
            return kRed;
        if (In(x, y, 0, 0, 40, 30)) {
            if (want.count({x, y}))
                return kGreen;  // painted with the background
            return In(x, y, 2, 3, 30, 20) ? kRed : kBlue;
        }
        return kBlack;
    });

    // A copy whose source is all there gives one NoExpose.
    xcb_copy_area(c, src, dst, gc, 0, 0, 0, 0, 10, 10);
    events = Events(c);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].response_type & 0x7f, XCB_NO_EXPOSURE);
}

TEST_F(WindowPaintTest, RootBackgroundsOfTheCommandLine)
{
    struct Case {
        std::vector<std::string> args;
        std::function<uint32_t(int, int)> want;
    };
    const Case cases[] = {
        {{}, [](int, int) { return kBlack; }},
        {{"-wr"}, [](int, int) { return kWhite; }},
        // The 4 by 4 stipple: row y has the pixel at x = {3, 1, 2, 0}[y] white.
        // Under -retro the cursor shows from the start; -nocursor keeps it
        // out of the pixels compared.
        {{"-retro", "-nocursor"},
         [](int x, int y) {
             static const int kSet[4] = {3, 1, 2, 0};
             return x % 4 == kSet[y % 4] ? kWhite : kBlack;
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args.empty() ? "default" : k.args[0]);
        TempDir dir{"winpaint"};
        TarnServer server;
        std::vector<std::string> args = {"-fbdir", dir.path(), "-screen", "0", "32x16x24"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        ASSERT_TRUE(server.startWithDisplayfd(args)) << server.stderrText();
        Xcb c(server.connect());
        ASSERT_TRUE(c && tarn::test::RoundTrip(c.get()));
        ExpectScreen(ReadScreen(dir.path() + "/Tarn_screen0"), k.want);
    }
}

}  // namespace
