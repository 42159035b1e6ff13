// Window configuration through the real server: moves that keep the pixels
// and expose what was under them, resizes with every bit gravity and with
// window gravity, stacking in every mode, redirection to a window manager,
// circulation, reparenting, save sets of departing clients, coordinate
// translation, attributes set by other clients, and bad requests that leave
// the tree as it was. Pixels come from the framebuffer file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "framebuffer.h"
#include "xcbutil.h"
#include "server.h"
#include "../setup/wire.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::AddRect;
using tarn::test::be32;
using tarn::test::Bytes;
using tarn::test::Drain;
using tarn::test::ErrorOf;
using tarn::test::Event;
using tarn::test::ExpectScreen;
using tarn::test::Image;
using tarn::test::In;
using tarn::test::OfType;
using tarn::test::Pixels;
using tarn::test::RawClient;
using tarn::test::ReadScreen;
using tarn::test::TarnServer;
using tarn::test::TempDir;
using tarn::test::WireReader;
using tarn::test::WireWriter;
using tarn::test::Xcb;

Pixels Rect(int x, int y, int w, int h)
{
    Pixels p;
    AddRect(p, x, y, w, h);
    return p;
}
Pixels Minus(const Pixels &a, const Pixels &b)
{
    Pixels out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// The Expose rectangles of one window as a pixel set; fails on overlaps.
Pixels Exposed(const std::vector<Event> &events, uint32_t wid)
{
    Pixels p;
    for (const Event &e : OfType(events, XCB_EXPOSE)) {
        const auto &ex = e.as<xcb_expose_event_t>();
        if (ex.window != wid)
            continue;
        for (int j = ex.y; j < ex.y + ex.height; j++)
            for (int i = ex.x; i < ex.x + ex.width; i++)
                EXPECT_TRUE(p.insert({i, j}).second) << "overlapping Expose at " << i << "," << j;
    }
    return p;
}

constexpr uint32_t kBlack = 0x000000, kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff,
                   kYellow = 0xffff00, kWhite = 0xffffff;

class WindowConfigTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            server_.startWithDisplayfd({"-fbdir", dir_.path(), "-screen", "0", "160x120x24"}))
            << server_.stderrText();
        c_.reset(server_.connect());
        ASSERT_TRUE(c_ && !xcb_connection_has_error(c_.get()));
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
        root_ = screen_->root;
    }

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

    Xcb Connect()
    {
        Xcb c(server_.connect());
        EXPECT_TRUE(c && !xcb_connection_has_error(c.get()));
        return c;
    }

    uint32_t Create(xcb_connection_t *c, uint32_t parent, int x, int y, int w, int h, int bw = 0,
                    uint32_t mask = 0, std::vector<uint32_t> values = {})
    {
        uint32_t wid = xcb_generate_id(c);
        EXPECT_EQ(
            ErrorOf(c, xcb_create_window_checked(
                           c, XCB_COPY_FROM_PARENT, wid, parent, (int16_t)x, (int16_t)y,
                           (uint16_t)w, (uint16_t)h, (uint16_t)bw, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                           XCB_COPY_FROM_PARENT, mask, values.empty() ? nullptr : values.data())),
            0);
        return wid;
    }
    uint32_t Create(uint32_t parent, int x, int y, int w, int h, int bw = 0, uint32_t mask = 0,
                    std::vector<uint32_t> values = {})
    {
        return Create(c_.get(), parent, x, y, w, h, bw, mask, std::move(values));
    }
    // A mapped window with a background pixel.
    uint32_t Shown(uint32_t parent, int x, int y, int w, int h, uint32_t pixel, int bw = 0,
                   uint32_t border = 0)
    {
        uint32_t wid = Create(parent, x, y, w, h, bw, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL,
                              {pixel, border});
        EXPECT_EQ(ErrorOf(c_.get(), xcb_map_window_checked(c_.get(), wid)), 0);
        return wid;
    }

    int Configure(xcb_connection_t *c, uint32_t wid, uint16_t mask, std::vector<uint32_t> values,
                  uint32_t *bad = nullptr)
    {
        return ErrorOf(c, xcb_configure_window_checked(c, wid, mask, values.data()), bad);
    }
    int Configure(uint32_t wid, uint16_t mask, std::vector<uint32_t> values,
                  uint32_t *bad = nullptr)
    {
        return Configure(c_.get(), wid, mask, std::move(values), bad);
    }
    int Attributes(xcb_connection_t *c, uint32_t wid, uint32_t mask, std::vector<uint32_t> values)
    {
        return ErrorOf(c, xcb_change_window_attributes_checked(c, wid, mask, values.data()));
    }

    std::vector<uint32_t> Children(uint32_t wid)
    {
        std::vector<uint32_t> out;
        xcb_query_tree_reply_t *r =
            xcb_query_tree_reply(c_.get(), xcb_query_tree(c_.get(), wid), nullptr);
        if (!r)
            return out;
        xcb_window_t *kids = xcb_query_tree_children(r);
        out.assign(kids, kids + xcb_query_tree_children_length(r));
        free(r);
        return out;
    }

    struct Geometry {
        int x, y, w, h, bw;
        bool operator==(const Geometry &) const = default;
    };
    Geometry Geom(uint32_t wid)
    {
        xcb_get_geometry_reply_t *r =
            xcb_get_geometry_reply(c_.get(), xcb_get_geometry(c_.get(), wid), nullptr);
        if (!r)
            return {-1, -1, -1, -1, -1};
        Geometry g{r->x, r->y, r->width, r->height, r->border_width};
        free(r);
        return g;
    }
    int MapState(uint32_t wid)
    {
        auto *r = xcb_get_window_attributes_reply(
            c_.get(), xcb_get_window_attributes(c_.get(), wid), nullptr);
        if (!r)
            return -1;
        int state = r->map_state;
        free(r);
        return state;
    }

    void Fill(uint32_t drawable, uint32_t pixel, int x, int y, int w, int h)
    {
        xcb_connection_t *c = c_.get();
        uint32_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, drawable, XCB_GC_FOREGROUND, &pixel);
        xcb_rectangle_t r = {(int16_t)x, (int16_t)y, (uint16_t)w, (uint16_t)h};
        xcb_poly_fill_rectangle(c, drawable, gc, 1, &r);
        xcb_free_gc(c, gc);
    }

    Image Screen()
    {
        EXPECT_TRUE(tarn::test::RoundTrip(c_.get()));
        return ReadScreen(dir_.path() + "/Tarn_screen0");
    }

    TempDir dir_{"winconf"};
    TarnServer server_;
    Xcb c_;
    xcb_screen_t *screen_ = nullptr;
    uint32_t root_ = 0;
};

// ---- moves ------------------------------------------------------------------------------------

TEST_F(WindowConfigTest, MovingAWindowKeepsItsPixelsAndExposesWhatWasUnderIt)
{
    xcb_connection_t *c = c_.get();
    // A blue backdrop that reports its exposures, and on it a red window with
    // a green square and a yellow child drawn into it.
    uint32_t back = Create(root_, 0, 0, 160, 120, 0, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                           {kBlue, XCB_EVENT_MASK_EXPOSURE});
    xcb_map_window(c, back);
    uint32_t win =
        Create(back, 10, 10, 40, 30, 2, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK,
               {kRed, kWhite, XCB_EVENT_MASK_EXPOSURE});
    uint32_t kid = Create(win, 30, 0, 10, 10, 0, XCB_CW_BACK_PIXEL, {kYellow});
    xcb_map_window(c, kid);
    xcb_map_window(c, win);
    Fill(win, kGreen, 5, 5, 10, 10);
    Drain(c);

    ASSERT_EQ(Configure(win, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {30, 25}), 0);
    auto events = Drain(c);
    // The window itself was wholly visible before and after: nothing to redraw.
    EXPECT_TRUE(Exposed(events, win).empty());
    // The backdrop gets exactly what the old outer box leaves uncovered.
    EXPECT_EQ(Exposed(events, back), Minus(Rect(10, 10, 44, 34), Rect(30, 25, 44, 34)));
    EXPECT_EQ(Geom(win), (Geometry{30, 25, 40, 30, 2}));

    ExpectScreen(Screen(), [](int x, int y) {
        int ix = x - 32, iy = y - 27;  // inside of the moved window
        if (In(ix, iy, 30, 0, 10, 10))
            return kYellow;
        if (In(ix, iy, 5, 5, 10, 10))
            return kGreen;
        if (In(ix, iy, 0, 0, 40, 30))
            return kRed;
        if (In(x, y, 30, 25, 44, 34))
            return kWhite;
        return kBlue;
    });
}

TEST_F(WindowConfigTest, MovingUnderASiblingCopiesOnlyWhatWasVisibleAndExposesTheRest)
{
    xcb_connection_t *c = c_.get();
    uint32_t win = Create(root_, 10, 10, 40, 40, 0, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          {kRed, XCB_EVENT_MASK_EXPOSURE});
    xcb_map_window(c, win);
    Fill(win, kGreen, 0, 0, 40, 40);
    // A sibling on top hides the window's right half.
    uint32_t cover = Shown(root_, 30, 0, 60, 60, kBlue);
    Drain(c);
    // Move left by 20: the hidden half comes into view and must be redrawn.
    ASSERT_EQ(Configure(win, XCB_CONFIG_WINDOW_X, {uint32_t(-10)}), 0);
    auto events = Drain(c);
    // In window coordinates the formerly hidden part (x >= 20) shows now at
    // screen x < 30, i.e. window x < 40: exactly x in [20, 40).
    EXPECT_EQ(Exposed(events, win), Rect(20, 0, 20, 40));
    EXPECT_TRUE(Exposed(events, cover).empty());
    ExpectScreen(Screen(), [](int x, int y) {
        if (In(x, y, 30, 0, 60, 60))
            return kBlue;
        if (In(x, y, 0, 10, 10, 40))
            return kGreen;  // kept
        if (In(x, y, 0, 10, 30, 40))
            return kRed;  // exposed and painted with the background
        return kBlack;
    });
}

// ---- resizes ------------------------------------------------------------------------------------

struct GravityCase {
    int gravity;
    int newW, newH;
};

// Where the old inside origin lands for a bit gravity, computed here.
std::pair<int, int> GravityOffset(int gravity, int dw, int dh)
{
    switch (gravity) {
    case XCB_GRAVITY_NORTH:
        return {dw / 2, 0};
    case XCB_GRAVITY_NORTH_EAST:
        return {dw, 0};
    case XCB_GRAVITY_WEST:
        return {0, dh / 2};
    case XCB_GRAVITY_CENTER:
        return {dw / 2, dh / 2};
    case XCB_GRAVITY_EAST:
        return {dw, dh / 2};
    case XCB_GRAVITY_SOUTH_WEST:
        return {0, dh};
    case XCB_GRAVITY_SOUTH:
        return {dw / 2, dh};
    case XCB_GRAVITY_SOUTH_EAST:
        return {dw, dh};
    default:
        return {0, 0};
    }
}

TEST_F(WindowConfigTest, ResizingKeepsThePixelsItsBitGravitySaysAndExposesTheRest)
{
    xcb_connection_t *c = c_.get();
    const std::vector<GravityCase> cases = {
        {XCB_GRAVITY_NORTH_WEST, 60, 50}, {XCB_GRAVITY_NORTH, 61, 50},
        {XCB_GRAVITY_NORTH_EAST, 60, 50}, {XCB_GRAVITY_WEST, 60, 51},
        {XCB_GRAVITY_CENTER, 60, 50},     {XCB_GRAVITY_CENTER, 20, 14},
        {XCB_GRAVITY_EAST, 60, 50},       {XCB_GRAVITY_SOUTH_WEST, 60, 50},
        {XCB_GRAVITY_SOUTH, 30, 40},      {XCB_GRAVITY_SOUTH_EAST, 25, 45},
        {XCB_GRAVITY_NORTH_WEST, 20, 20},
    };
    for (const GravityCase &k : cases) {
        SCOPED_TRACE("gravity " + std::to_string(k.gravity) + " to " + std::to_string(k.newW) +
                     "x" + std::to_string(k.newH));
        uint32_t win = Create(root_, 20, 20, 40, 30, 0,
                              XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK,
                              {kRed, uint32_t(k.gravity), XCB_EVENT_MASK_EXPOSURE});
        xcb_map_window(c, win);
        // Marks in two corners tell where the old contents went.
        Fill(win, kGreen, 0, 0, 10, 10);
        Fill(win, kYellow, 30, 20, 10, 10);
        Drain(c);
        ASSERT_EQ(Configure(win, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                            {uint32_t(k.newW), uint32_t(k.newH)}),
                  0);
        auto events = Drain(c);
        auto [ox, oy] = GravityOffset(k.gravity, k.newW - 40, k.newH - 30);
        // Kept: the old inside moved by the offset, within the new inside.
        Pixels inside = Rect(0, 0, k.newW, k.newH);
        Pixels kept;
        for (auto p : Rect(ox, oy, 40, 30))
            if (inside.count(p))
                kept.insert(p);
        EXPECT_EQ(Exposed(events, win), Minus(inside, kept));
        ExpectScreen(Screen(), [&](int x, int y) {
            int ix = x - 20, iy = y - 20;
            if (!In(ix, iy, 0, 0, k.newW, k.newH))
                return kBlack;
            if (In(ix - ox, iy - oy, 0, 0, 10, 10))
                return kGreen;
            if (In(ix - ox, iy - oy, 30, 20, 10, 10))
                return kYellow;
            return kRed;
        });
        xcb_destroy_window(c, win);
    }
}

TEST_F(WindowConfigTest, ForgetGravityExposesTheWholeWindow)
{
    xcb_connection_t *c = c_.get();
    uint32_t win = Create(root_, 20, 20, 40, 30, 0, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          {kRed, XCB_EVENT_MASK_EXPOSURE});
    xcb_map_window(c, win);
    Fill(win, kGreen, 0, 0, 40, 30);
    Drain(c);
    // Shrinking too: nothing of the old contents is kept.
    ASSERT_EQ(Configure(win, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, {30, 20}), 0);
    EXPECT_EQ(Exposed(Drain(c), win), Rect(0, 0, 30, 20));
    ExpectScreen(Screen(), [](int x, int y) { return In(x, y, 20, 20, 30, 20) ? kRed : kBlack; });
}

TEST_F(WindowConfigTest, WindowGravityMovesChildrenAndSendsGravityNotify)
{
    xcb_connection_t *c = c_.get();
    uint32_t parent = Create(root_, 10, 10, 100, 60, 0, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                             {kBlue, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY});
    struct Kid {
        int gravity;
        int dx, dy;  // expected move when the parent grows by (3, 4)
        uint32_t wid = 0;
    };
    std::vector<Kid> kids = {{XCB_GRAVITY_NORTH_WEST, 0, 0}, {XCB_GRAVITY_NORTH, 1, 0},
                             {XCB_GRAVITY_NORTH_EAST, 3, 0}, {XCB_GRAVITY_CENTER, 1, 2},
                             {XCB_GRAVITY_SOUTH_EAST, 3, 4}, {XCB_GRAVITY_STATIC, 0, 0}};
    int x = 0;
    for (Kid &k : kids) {
        k.wid = Create(parent, x, 5, 10, 10, 1, XCB_CW_BACK_PIXEL | XCB_CW_WIN_GRAVITY,
                       {kGreen, uint32_t(k.gravity)});
        x += 15;
    }
    uint32_t gone = Create(parent, 0, 40, 10, 10, 0, XCB_CW_WIN_GRAVITY, {XCB_GRAVITY_WIN_UNMAP});
    xcb_map_subwindows(c, parent);
    xcb_map_window(c, parent);
    Drain(c);

    ASSERT_EQ(Configure(parent, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, {103, 64}), 0);
    auto events = Drain(c);
    std::map<uint32_t, std::pair<int, int>> notified;
    for (const Event &e : OfType(events, XCB_GRAVITY_NOTIFY)) {
        const auto &g = e.as<xcb_gravity_notify_event_t>();
        notified[g.window] = {g.x, g.y};
    }
    x = 0;
    for (const Kid &k : kids) {
        SCOPED_TRACE(k.gravity);
        EXPECT_EQ(Geom(k.wid), (Geometry{x + k.dx, 5 + k.dy, 10, 10, 1}));
        if (k.dx || k.dy)
            EXPECT_EQ(notified[k.wid], std::make_pair(x + k.dx, 5 + k.dy));
        else
            EXPECT_EQ(notified.count(k.wid), 0u);
        x += 15;
    }
    auto unmaps = OfType(events, XCB_UNMAP_NOTIFY);
    ASSERT_EQ(unmaps.size(), 1u);
    EXPECT_EQ(unmaps[0].as<xcb_unmap_notify_event_t>().window, gone);
    EXPECT_EQ(unmaps[0].as<xcb_unmap_notify_event_t>().from_configure, 1);
    EXPECT_EQ(MapState(gone), XCB_MAP_STATE_UNMAPPED);

    // Shrinking by 3 moves the North child back by -1 (rounded toward zero).
    ASSERT_EQ(Configure(parent, XCB_CONFIG_WINDOW_WIDTH, {100}), 0);
    EXPECT_EQ(Geom(kids[1].wid).x, 15);
    // A Static child keeps its place on the screen when the parent moves and
    // resizes at once.
    ASSERT_EQ(Configure(parent, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH,
                        {20, 30, 110}),
              0);
    EXPECT_EQ(Geom(kids[5].wid), (Geometry{75 - 10, 5 - 20, 10, 10, 1}));
    // The NorthWest child shows where it now is.
    EXPECT_EQ(Screen().at(20 + 0 + 1, 30 + 5 + 1), kGreen);
}

TEST_F(WindowConfigTest, MovingAndGrowingABorderedParentCopiesEachGravityOnce)
{
    xcb_connection_t *c = c_.get();
    constexpr uint32_t kCyan = 0x00ffff;
    uint32_t parent =
        Create(root_, 20, 20, 60, 40, 3,
               XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK,
               {kRed, kWhite, XCB_GRAVITY_NORTH_WEST, XCB_EVENT_MASK_EXPOSURE});
    auto kid = [&](int x, int y, uint32_t pixel, int gravity) {
        return Create(parent, x, y, 10, 10, 0,
                      XCB_CW_BACK_PIXEL | XCB_CW_WIN_GRAVITY | XCB_CW_EVENT_MASK,
                      {pixel, uint32_t(gravity), XCB_EVENT_MASK_EXPOSURE});
    };
    uint32_t nw = kid(0, 0, kGreen, XCB_GRAVITY_NORTH_WEST);
    uint32_t center = kid(25, 15, kCyan, XCB_GRAVITY_CENTER);
    uint32_t se = kid(50, 30, kYellow, XCB_GRAVITY_SOUTH_EAST);
    xcb_map_subwindows(c, parent);
    xcb_map_window(c, parent);
    Fill(parent, kBlue, 20, 0, 10, 10);
    Drain(c);

    // Inside from (23, 23) 60x40 to (13, 18) 80x50.
    ASSERT_EQ(Configure(parent,
                        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                            XCB_CONFIG_WINDOW_HEIGHT,
                        {10, 15, 80, 50}),
              0);
    auto events = Drain(c);
    EXPECT_EQ(Geom(nw), (Geometry{0, 0, 10, 10, 0}));
    EXPECT_EQ(Geom(center), (Geometry{35, 20, 10, 10, 0}));
    EXPECT_EQ(Geom(se), (Geometry{70, 40, 10, 10, 0}));
    // The parent keeps what it showed (at the same place in its inside) and
    // exposes the rest of its new clip.
    Pixels oldShown = Minus(Minus(Rect(0, 0, 60, 40), Rect(25, 15, 10, 10)), Rect(50, 30, 10, 10));
    Pixels newClip =
        Minus(Minus(Minus(Rect(0, 0, 80, 50), Rect(0, 0, 10, 10)), Rect(35, 20, 10, 10)),
              Rect(70, 40, 10, 10));
    EXPECT_EQ(Exposed(events, parent), Minus(newClip, Minus(oldShown, Rect(0, 0, 10, 10))));
    EXPECT_TRUE(Exposed(events, nw).empty());
    EXPECT_TRUE(Exposed(events, se).empty());
    ExpectScreen(Screen(), [](int x, int y) {
        int ix = x - 13, iy = y - 18;
        if (In(ix, iy, 0, 0, 10, 10))
            return kGreen;
        if (In(ix, iy, 35, 20, 10, 10))
            return kCyan;
        if (In(ix, iy, 70, 40, 10, 10))
            return kYellow;
        if (In(ix, iy, 20, 0, 10, 10))
            return kBlue;
        if (In(ix, iy, 0, 0, 80, 50))
            return kRed;
        return In(x, y, 10, 15, 86, 56) ? kWhite : kBlack;
    });
}

// ---- border width -------------------------------------------------------------------------------

TEST_F(WindowConfigTest, BorderWidthChangesPaintTheNewBorderAndExposeWhatItLeft)
{
    xcb_connection_t *c = c_.get();
    uint32_t back = Create(root_, 0, 0, 160, 120, 0, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                           {kBlue, XCB_EVENT_MASK_EXPOSURE});
    xcb_map_window(c, back);
    uint32_t win =
        Create(back, 20, 20, 30, 20, 2, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK,
               {kRed, kWhite, XCB_EVENT_MASK_EXPOSURE});
    xcb_map_window(c, win);
    Fill(win, kGreen, 0, 0, 30, 20);
    Drain(c);
    // The inside stays at (22, 22): a border of 6 with the corner at (16, 16).
    ASSERT_EQ(Configure(win,
                        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                        {16, 16, 6}),
              0);
    auto events = Drain(c);
    EXPECT_TRUE(Exposed(events, win).empty());  // the inside kept its pixels
    EXPECT_EQ(Geom(win), (Geometry{16, 16, 30, 20, 6}));
    ExpectScreen(Screen(), [](int x, int y) {
        if (In(x, y, 22, 22, 30, 20))
            return kGreen;
        return In(x, y, 16, 16, 42, 32) ? kWhite : kBlue;
    });
    // Back to no border: the backdrop gets the ring.
    ASSERT_EQ(Configure(win,
                        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                        {22, 22, 0}),
              0);
    events = Drain(c);
    EXPECT_EQ(Exposed(events, back), Minus(Rect(16, 16, 42, 32), Rect(22, 22, 30, 20)));
    ExpectScreen(Screen(), [](int x, int y) { return In(x, y, 22, 22, 30, 20) ? kGreen : kBlue; });
}

TEST_F(WindowConfigTest, MovingWithANewBorderWidthPaintsTheWholeNewBorder)
{
    xcb_connection_t *c = c_.get();
    uint32_t win = Create(root_, 20, 20, 30, 20, 1,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK,
                          {kRed, kWhite, XCB_EVENT_MASK_EXPOSURE});
    xcb_map_window(c, win);
    Fill(win, kGreen, 0, 0, 30, 20);
    Drain(c);
    // A wider border and another place at once.
    ASSERT_EQ(Configure(win, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_BORDER_WIDTH, {60, 4}), 0);
    Drain(c);
    EXPECT_EQ(Geom(win), (Geometry{60, 20, 30, 20, 4}));
    // The border is the border pixel all round; the inside shows either the
    // kept contents or, where exposed, the background: never border pixels.
    Image img = Screen();
    ASSERT_GT(img.width, 0);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            uint32_t p = img.at(x, y);
            if (In(x, y, 64, 24, 30, 20))
                EXPECT_TRUE(p == kGreen || p == kRed) << x << "," << y << " " << std::hex << p;
            else if (In(x, y, 60, 20, 38, 28))
                EXPECT_EQ(p, kWhite) << x << "," << y;
            else
                EXPECT_EQ(p, kBlack) << x << "," << y;
        }
}

TEST_F(WindowConfigTest, AMovedAndResizedTiledBorderIsRepaintedAlignedToTheNewInside)
{
    xcb_connection_t *c = c_.get();
    // A 2x1 tile: red then green.
    uint32_t tile = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, tile, root_, 2, 1);
    Fill(tile, kRed, 0, 0, 1, 1);
    Fill(tile, kGreen, 1, 0, 1, 1);
    uint32_t win =
        Create(root_, 10, 10, 20, 20, 3, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXMAP, {kBlue, tile});
    xcb_map_window(c, win);
    ASSERT_EQ(Configure(win,
                        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                            XCB_CONFIG_WINDOW_HEIGHT,
                        {41, 30, 25, 15}),
              0);
    // Inside at (44, 33), 25x15; the tile's origin is the inside corner.
    ExpectScreen(Screen(), [](int x, int y) {
        if (In(x, y, 44, 33, 25, 15))
            return kBlue;
        if (In(x, y, 41, 30, 31, 21))
            return ((x - 44) % 2 + 2) % 2 == 0 ? kRed : kGreen;
        return kBlack;
    });
}

// ---- stacking ---------------------------------------------------------------------------------

TEST_F(WindowConfigTest, EveryStackModeGivesTheProtocolsOrderAndExposesWhatCameIntoView)
{
    xcb_connection_t *c = c_.get();
    // Four siblings, created a b c d (a at the bottom): a, b and c overlap
    // in a staircase (a and c only touch), d overlaps nothing.
    const int pos[4][2] = {{0, 0}, {10, 10}, {20, 20}, {100, 80}};
    struct Case {
        int win;            // index of the window configured
        int mode;           // stack mode
        int sibling;        // index or -1
        const char *order;  // expected order, bottom first
        bool unmapSibling = false;
    };
    const std::vector<Case> cases = {
        {0, XCB_STACK_MODE_ABOVE, -1, "bcda"},       {0, XCB_STACK_MODE_ABOVE, 2, "bcad"},
        {3, XCB_STACK_MODE_ABOVE, -1, "abcd"},       {3, XCB_STACK_MODE_BELOW, -1, "dabc"},
        {3, XCB_STACK_MODE_BELOW, 1, "adbc"},        {2, XCB_STACK_MODE_BELOW, 1, "acbd"},
        {2, XCB_STACK_MODE_BELOW, 3, "abcd"},        {1, XCB_STACK_MODE_BELOW, 0, "bacd"},
        {0, XCB_STACK_MODE_TOP_IF, -1, "bcda"},      {3, XCB_STACK_MODE_TOP_IF, -1, "abcd"},
        {0, XCB_STACK_MODE_TOP_IF, 2, "abcd"},       {0, XCB_STACK_MODE_TOP_IF, 1, "bcda"},
        {0, XCB_STACK_MODE_TOP_IF, 1, "abcd", true}, {2, XCB_STACK_MODE_BOTTOM_IF, -1, "cabd"},
        {0, XCB_STACK_MODE_BOTTOM_IF, -1, "abcd"},   {2, XCB_STACK_MODE_BOTTOM_IF, 1, "cabd"},
        {2, XCB_STACK_MODE_BOTTOM_IF, 0, "abcd"},    {1, XCB_STACK_MODE_BOTTOM_IF, 2, "abcd"},
        {1, XCB_STACK_MODE_OPPOSITE, -1, "acdb"},    {2, XCB_STACK_MODE_OPPOSITE, -1, "cabd"},
        {3, XCB_STACK_MODE_OPPOSITE, -1, "abcd"},    {0, XCB_STACK_MODE_OPPOSITE, 1, "bcda"},
        {1, XCB_STACK_MODE_OPPOSITE, 0, "bacd"},     {0, XCB_STACK_MODE_OPPOSITE, 2, "abcd"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string("window ") + char('a' + k.win) + " mode " +
                     std::to_string(k.mode) + " sibling " +
                     (k.sibling < 0 ? std::string("none") : std::string(1, char('a' + k.sibling))));
        uint32_t w[4];
        for (int i = 0; i < 4; i++) {
            w[i] = Create(root_, pos[i][0], pos[i][1], 20, 20, 0,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          {uint32_t(0x10 * (i + 1)), XCB_EVENT_MASK_EXPOSURE});
            xcb_map_window(c, w[i]);
        }
        if (k.unmapSibling)
            xcb_unmap_window(c, w[k.sibling]);
        Drain(c);
        // What each window shows: its box minus the boxes of mapped windows above.
        auto visible = [&](const std::vector<int> &order) {
            std::vector<Pixels> vis(4);
            for (size_t i = 0; i < order.size(); i++) {
                int me = order[i];
                if (k.unmapSibling && me == k.sibling)
                    continue;
                Pixels p = Rect(pos[me][0], pos[me][1], 20, 20);
                for (size_t j = i + 1; j < order.size(); j++) {
                    int other = order[j];
                    if (k.unmapSibling && other == k.sibling)
                        continue;
                    p = Minus(p, Rect(pos[other][0], pos[other][1], 20, 20));
                }
                vis[me] = p;
            }
            return vis;
        };
        auto before = visible({0, 1, 2, 3});
        std::vector<uint32_t> values;
        uint16_t mask = XCB_CONFIG_WINDOW_STACK_MODE;
        if (k.sibling >= 0) {
            mask |= XCB_CONFIG_WINDOW_SIBLING;
            values.push_back(w[k.sibling]);
        }
        values.push_back(uint32_t(k.mode));
        ASSERT_EQ(Configure(w[k.win], mask, values), 0);
        auto events = Drain(c);

        std::vector<uint32_t> want;
        std::vector<int> order;
        for (const char *p = k.order; *p; p++) {
            want.push_back(w[*p - 'a']);
            order.push_back(*p - 'a');
        }
        EXPECT_EQ(Children(root_), want);
        auto after = visible(order);
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(std::string("exposures of ") + char('a' + i));
            Pixels want_exposed = Minus(after[i], before[i]);
            // The exposure is in window coordinates.
            Pixels shifted;
            for (auto [x, y] : want_exposed)
                shifted.insert({x - pos[i][0], y - pos[i][1]});
            EXPECT_EQ(Exposed(events, w[i]), shifted);
        }
        for (uint32_t id : w)
            xcb_destroy_window(c, id);
    }
}

TEST_F(WindowConfigTest, ConfigureNotifyNamesTheWindowBelowAndRepeatsAreSilent)
{
    xcb_connection_t *c = c_.get();
    uint32_t a =
        Create(root_, 0, 0, 20, 20, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_STRUCTURE_NOTIFY});
    uint32_t b =
        Create(root_, 30, 0, 20, 20, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_STRUCTURE_NOTIFY});
    Drain(c);
    // a to the top: the window below it is b.
    ASSERT_EQ(
        Configure(a, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_STACK_MODE, {5, XCB_STACK_MODE_ABOVE}),
        0);
    auto events = OfType(Drain(c), XCB_CONFIGURE_NOTIFY);
    ASSERT_EQ(events.size(), 1u);
    const auto &n = events[0].as<xcb_configure_notify_event_t>();
    EXPECT_EQ(n.window, a);
    EXPECT_EQ(n.above_sibling, b);
    EXPECT_EQ(n.x, 5);
    EXPECT_EQ(n.width, 20);
    // The same values again change nothing and send nothing.
    ASSERT_EQ(
        Configure(a, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_STACK_MODE, {5, XCB_STACK_MODE_ABOVE}),
        0);
    ASSERT_EQ(Configure(a, XCB_CONFIG_WINDOW_WIDTH, {20}), 0);
    EXPECT_TRUE(OfType(Drain(c), XCB_CONFIGURE_NOTIFY).empty());
    // a below everything: None below it.
    ASSERT_EQ(Configure(a, XCB_CONFIG_WINDOW_STACK_MODE, {XCB_STACK_MODE_BELOW}), 0);
    events = OfType(Drain(c), XCB_CONFIGURE_NOTIFY);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].as<xcb_configure_notify_event_t>().above_sibling, 0u);
    // The root answers Success and stays as it is.
    ASSERT_EQ(Configure(root_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_WIDTH, {10, 50}), 0);
    EXPECT_EQ(Geom(root_), (Geometry{0, 0, 160, 120, 0}));
}

TEST_F(WindowConfigTest, CirculateRaisesTheLowestCoveredAndLowersTheHighestCovering)
{
    xcb_connection_t *c = c_.get();
    uint32_t parent =
        Create(root_, 0, 0, 100, 100, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY});
    uint32_t a = Create(parent, 0, 0, 20, 20);
    uint32_t b = Create(parent, 10, 10, 20, 20);
    uint32_t lone = Create(parent, 60, 60, 20, 20);
    xcb_map_subwindows(c, parent);
    xcb_map_window(c, parent);
    Drain(c);
    ASSERT_EQ(ErrorOf(c, xcb_circulate_window_checked(c, XCB_CIRCULATE_RAISE_LOWEST, parent)), 0);
    EXPECT_EQ(Children(parent), (std::vector<uint32_t>{b, lone, a}));
    auto events = OfType(Drain(c), XCB_CIRCULATE_NOTIFY);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].as<xcb_circulate_notify_event_t>().window, a);
    EXPECT_EQ(events[0].as<xcb_circulate_notify_event_t>().place, XCB_PLACE_ON_TOP);
    // LowerHighest: a is on top and covers b, so a goes down.
    ASSERT_EQ(ErrorOf(c, xcb_circulate_window_checked(c, XCB_CIRCULATE_LOWER_HIGHEST, parent)), 0);
    EXPECT_EQ(Children(parent), (std::vector<uint32_t>{a, b, lone}));
    events = OfType(Drain(c), XCB_CIRCULATE_NOTIFY);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].as<xcb_circulate_notify_event_t>().place, XCB_PLACE_ON_BOTTOM);
    // Nothing overlaps in a parent of lone windows: no change, no event.
    ASSERT_EQ(ErrorOf(c, xcb_circulate_window_checked(c, XCB_CIRCULATE_RAISE_LOWEST, lone)), 0);
    EXPECT_TRUE(OfType(Drain(c), XCB_CIRCULATE_NOTIFY).empty());
}

// ---- redirection and other clients' selections --------------------------------------------------

TEST_F(WindowConfigTest, AManagerRedirectingOnTheRootDecidesAndNothingChangesUntilItActs)
{
    Xcb wm = Connect();
    xcb_connection_t *app = c_.get();
    // The manager selects on the root, a window it did not create.
    ASSERT_EQ(
        Attributes(wm.get(), root_, XCB_CW_EVENT_MASK,
                   {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY}),
        0);
    // Only one client may redirect.
    Xcb other = Connect();
    EXPECT_EQ(
        Attributes(other.get(), root_, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT}),
        XCB_ACCESS);

    uint32_t a =
        Create(root_, 10, 10, 30, 30, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_STRUCTURE_NOTIFY});
    uint32_t b = Create(root_, 20, 20, 30, 30);
    Drain(wm.get());
    Drain(app);

    xcb_map_window(app, a);
    xcb_map_window(app, b);
    ASSERT_EQ(Configure(a,
                        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_SIBLING |
                            XCB_CONFIG_WINDOW_STACK_MODE,
                        {40, 44, b, XCB_STACK_MODE_ABOVE}),
              0);
    ASSERT_EQ(ErrorOf(app, xcb_circulate_window_checked(app, XCB_CIRCULATE_LOWER_HIGHEST, root_)),
              0);
    EXPECT_EQ(MapState(a), XCB_MAP_STATE_UNMAPPED);
    EXPECT_EQ(Geom(a), (Geometry{10, 10, 30, 30, 0}));
    EXPECT_EQ(Children(root_), (std::vector<uint32_t>{a, b}));
    EXPECT_TRUE(OfType(Drain(app), XCB_CONFIGURE_NOTIFY).empty());

    auto events = Drain(wm.get());
    EXPECT_EQ(OfType(events, XCB_MAP_REQUEST).size(), 2u);
    auto req = OfType(events, XCB_CONFIGURE_REQUEST);
    ASSERT_EQ(req.size(), 1u);
    const auto &r = req[0].as<xcb_configure_request_event_t>();
    EXPECT_EQ(r.window, a);
    EXPECT_EQ(r.parent, root_);
    EXPECT_EQ(r.sibling, b);
    EXPECT_EQ(r.stack_mode, XCB_STACK_MODE_ABOVE);
    EXPECT_EQ(r.x, 40);
    EXPECT_EQ(r.y, 10);
    EXPECT_EQ(r.width, 44);
    EXPECT_EQ(r.height, 30);
    EXPECT_EQ(r.value_mask, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_WIDTH |
                                XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE);
    // No CirculateRequest: nothing was mapped, so nothing overlaps.
    EXPECT_TRUE(OfType(events, XCB_CIRCULATE_REQUEST).empty());

    // The manager acts: its own requests are carried out.
    ASSERT_EQ(ErrorOf(wm.get(), xcb_map_window_checked(wm.get(), a)), 0);
    ASSERT_EQ(ErrorOf(wm.get(), xcb_map_window_checked(wm.get(), b)), 0);
    ASSERT_EQ(Configure(wm.get(), a, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_WIDTH, {40, 44}), 0);
    EXPECT_EQ(Geom(a), (Geometry{40, 10, 44, 30, 0}));
    auto appEvents = Drain(app);
    EXPECT_EQ(OfType(appEvents, XCB_MAP_NOTIFY).size(), 1u);
    EXPECT_EQ(OfType(appEvents, XCB_CONFIGURE_NOTIFY).size(), 1u);
    Drain(wm.get());

    // Now a and b overlap: the application's circulate goes to the manager.
    ASSERT_EQ(ErrorOf(app, xcb_circulate_window_checked(app, XCB_CIRCULATE_RAISE_LOWEST, root_)),
              0);
    EXPECT_EQ(Children(root_), (std::vector<uint32_t>{a, b}));
    auto circ = OfType(Drain(wm.get()), XCB_CIRCULATE_REQUEST);
    ASSERT_EQ(circ.size(), 1u);
    EXPECT_EQ(circ[0].as<xcb_circulate_request_event_t>().window, a);
    EXPECT_EQ(circ[0].as<xcb_circulate_request_event_t>().place, XCB_PLACE_ON_TOP);
    ASSERT_EQ(ErrorOf(wm.get(),
                      xcb_circulate_window_checked(wm.get(), XCB_CIRCULATE_RAISE_LOWEST, root_)),
              0);
    EXPECT_EQ(Children(root_), (std::vector<uint32_t>{b, a}));

    // An override-redirect window is not redirected.
    uint32_t popup = Create(root_, 0, 0, 5, 5, 0, XCB_CW_OVERRIDE_REDIRECT, {1});
    ASSERT_EQ(Configure(popup, XCB_CONFIG_WINDOW_Y, {7}), 0);
    EXPECT_EQ(Geom(popup).y, 7);
    EXPECT_TRUE(OfType(Drain(wm.get()), XCB_CONFIGURE_REQUEST).empty());
}

TEST_F(WindowConfigTest, ResizeRedirectKeepsTheSizeButNotTheMove)
{
    Xcb wm = Connect();
    uint32_t a = Create(root_, 10, 10, 30, 30);
    // Another client asks for the resizes of the application's window.
    ASSERT_EQ(Attributes(wm.get(), a, XCB_CW_EVENT_MASK,
                         {XCB_EVENT_MASK_RESIZE_REDIRECT | XCB_EVENT_MASK_STRUCTURE_NOTIFY}),
              0);
    ASSERT_EQ(Configure(a, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                        {15, 60, 50}),
              0);
    EXPECT_EQ(Geom(a), (Geometry{15, 10, 30, 30, 0}));
    auto events = Drain(wm.get());
    auto req = OfType(events, XCB_RESIZE_REQUEST);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].as<xcb_resize_request_event_t>().width, 60);
    EXPECT_EQ(req[0].as<xcb_resize_request_event_t>().height, 50);
    // The other client's StructureNotify selection sees the move.
    auto notes = OfType(events, XCB_CONFIGURE_NOTIFY);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].as<xcb_configure_notify_event_t>().x, 15);
    EXPECT_EQ(notes[0].as<xcb_configure_notify_event_t>().width, 30);
    // The redirecting client itself resizes.
    ASSERT_EQ(Configure(wm.get(), a, XCB_CONFIG_WINDOW_WIDTH, {60}), 0);
    EXPECT_EQ(Geom(a).w, 60);
}

TEST_F(WindowConfigTest, AttributesSetByAnyClientAreReportedPerClient)
{
    Xcb other = Connect();
    uint32_t a = Create(root_, 10, 10, 30, 30, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_EXPOSURE});
    ASSERT_EQ(Attributes(other.get(), a, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_STRUCTURE_NOTIFY}), 0);
    ASSERT_EQ(Attributes(c_.get(), a,
                         XCB_CW_BIT_GRAVITY | XCB_CW_WIN_GRAVITY | XCB_CW_BACKING_STORE |
                             XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER | XCB_CW_DONT_PROPAGATE,
                         {XCB_GRAVITY_SOUTH, XCB_GRAVITY_STATIC, XCB_BACKING_STORE_ALWAYS, 1, 1,
                          XCB_EVENT_MASK_BUTTON_PRESS}),
              0);
    auto *r =
        xcb_get_window_attributes_reply(c_.get(), xcb_get_window_attributes(c_.get(), a), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bit_gravity, XCB_GRAVITY_SOUTH);
    EXPECT_EQ(r->win_gravity, XCB_GRAVITY_STATIC);
    EXPECT_EQ(r->backing_store, XCB_BACKING_STORE_ALWAYS);
    EXPECT_EQ(r->override_redirect, 1);
    EXPECT_EQ(r->save_under, 1);
    EXPECT_EQ(r->your_event_mask, uint32_t(XCB_EVENT_MASK_EXPOSURE));
    EXPECT_EQ(r->all_event_masks,
              uint32_t(XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY));
    EXPECT_EQ(r->do_not_propagate_mask, XCB_EVENT_MASK_BUTTON_PRESS);
    free(r);
    r = xcb_get_window_attributes_reply(other.get(), xcb_get_window_attributes(other.get(), a),
                                        nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->your_event_mask, uint32_t(XCB_EVENT_MASK_STRUCTURE_NOTIFY));
    free(r);
    // The other client's selection delivers; leaving takes it away.
    ASSERT_EQ(Configure(a, XCB_CONFIG_WINDOW_X, {12}), 0);
    EXPECT_EQ(OfType(Drain(other.get()), XCB_CONFIGURE_NOTIFY).size(), 1u);
    ASSERT_TRUE(tarn::test::CloseKnown(std::move(other), c_.get()));
    r = xcb_get_window_attributes_reply(c_.get(), xcb_get_window_attributes(c_.get(), a), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->all_event_masks, uint32_t(XCB_EVENT_MASK_EXPOSURE));
    free(r);
}

TEST_F(WindowConfigTest, ChangingTheBorderPixelRepaintsTheBorderAtOnce)
{
    uint32_t a = Shown(root_, 10, 10, 20, 20, kRed, 3, kWhite);
    ASSERT_EQ(Attributes(c_.get(), a, XCB_CW_BORDER_PIXEL, {kGreen}), 0);
    ExpectScreen(Screen(), [](int x, int y) {
        if (In(x, y, 13, 13, 20, 20))
            return kRed;
        return In(x, y, 10, 10, 26, 26) ? kGreen : kBlack;
    });
}

TEST_F(WindowConfigTest, ACursorAttributeHoldsItsCursorPastFreeCursor)
{
    xcb_connection_t *c = c_.get();
    uint32_t font = xcb_generate_id(c);
    ASSERT_EQ(ErrorOf(c, xcb_open_font_checked(c, font, 6, "cursor")), 0);
    uint32_t cursor = xcb_generate_id(c);
    ASSERT_EQ(ErrorOf(c, xcb_create_glyph_cursor_checked(c, cursor, font, font, 68, 69, 0, 0, 0,
                                                         0xffff, 0xffff, 0xffff)),
              0);
    uint32_t a = Create(root_, 0, 0, 10, 10);
    uint32_t kid = Create(a, 0, 0, 5, 5);
    ASSERT_EQ(Attributes(c, a, XCB_CW_CURSOR, {cursor}), 0);
    xcb_free_cursor(c, cursor);
    xcb_close_font(c, font);
    // The id is gone, the window still holds the cursor (and its child
    // inherits it); None takes it away again.
    EXPECT_EQ(Attributes(c, kid, XCB_CW_CURSOR, {cursor}), XCB_CURSOR);
    ASSERT_EQ(Attributes(c, a, XCB_CW_CURSOR, {XCB_NONE}), 0);
    ASSERT_EQ(Attributes(c, root_, XCB_CW_CURSOR, {XCB_NONE}), 0);
    xcb_destroy_window(c, a);
    EXPECT_TRUE(tarn::test::RoundTrip(c));
}

// ---- reparenting and save sets ------------------------------------------------------------------

TEST_F(WindowConfigTest, ReparentingMovesTheSubtreeAndSendsUnmapReparentAndMapNotify)
{
    xcb_connection_t *c = c_.get();
    Xcb watcher = Connect();
    uint32_t cmap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, cmap, root_, screen_->root_visual);
    uint32_t frame =
        Create(root_, 60, 40, 80, 60, 0, XCB_CW_BACK_PIXEL | XCB_CW_COLORMAP, {kBlue, cmap});
    xcb_map_window(c, frame);
    uint32_t win =
        Create(root_, 5, 5, 30, 20, 1, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK,
               {kRed, kWhite, XCB_EVENT_MASK_STRUCTURE_NOTIFY});
    uint32_t kid = Shown(win, 10, 5, 10, 10, kGreen);
    xcb_map_window(c, win);
    for (uint32_t w : {root_, frame})
        ASSERT_EQ(
            Attributes(watcher.get(), w, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY}),
            0);
    Drain(c);

    ASSERT_EQ(ErrorOf(c, xcb_reparent_window_checked(c, win, frame, 4, 6)), 0);
    auto events = Drain(c);
    std::vector<uint8_t> types;
    for (const Event &e : events)
        if (e.type != XCB_EXPOSE)
            types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<uint8_t>{XCB_UNMAP_NOTIFY, XCB_REPARENT_NOTIFY, XCB_MAP_NOTIFY}));
    auto rep = OfType(events, XCB_REPARENT_NOTIFY);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].as<xcb_reparent_notify_event_t>().parent, frame);
    EXPECT_EQ(rep[0].as<xcb_reparent_notify_event_t>().x, 4);
    EXPECT_EQ(rep[0].as<xcb_reparent_notify_event_t>().y, 6);
    // The old and the new parent both hear of it.
    std::set<uint32_t> heard;
    for (const Event &e : OfType(Drain(watcher.get()), XCB_REPARENT_NOTIFY))
        heard.insert(e.as<xcb_reparent_notify_event_t>().event);
    EXPECT_EQ(heard, (std::set<uint32_t>{root_, frame}));

    EXPECT_EQ(Children(frame), std::vector<uint32_t>{win});
    EXPECT_EQ(Children(win), std::vector<uint32_t>{kid});
    EXPECT_EQ(Geom(win), (Geometry{4, 6, 30, 20, 1}));
    EXPECT_EQ(MapState(kid), XCB_MAP_STATE_VIEWABLE);
    // The colormap it had stays; it is not taken from the new parent.
    auto *r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, win), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->colormap, screen_->default_colormap);
    free(r);
    // The window and its child show in the frame; the old place is the root's.
    ExpectScreen(Screen(), [](int x, int y) {
        int ix = x - 65, iy = y - 47;
        if (In(ix, iy, 10, 5, 10, 10))
            return kGreen;
        if (In(ix, iy, 0, 0, 30, 20))
            return kRed;
        if (In(x, y, 64, 46, 32, 22))
            return kWhite;
        return In(x, y, 60, 40, 80, 60) ? kBlue : kBlack;
    });
}

TEST_F(WindowConfigTest, ReparentingIntoARedirectedParentAsksItsManagerToMap)
{
    Xcb wm = Connect();
    uint32_t frame = Create(wm.get(), root_, 50, 50, 60, 60);
    ASSERT_EQ(
        Attributes(wm.get(), frame, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT}), 0);
    xcb_map_window(wm.get(), frame);
    uint32_t win = Shown(root_, 0, 0, 20, 20, kRed);
    Drain(wm.get());
    ASSERT_EQ(ErrorOf(c_.get(), xcb_reparent_window_checked(c_.get(), win, frame, 1, 2)), 0);
    EXPECT_EQ(MapState(win), XCB_MAP_STATE_UNMAPPED);
    auto req = OfType(Drain(wm.get()), XCB_MAP_REQUEST);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].as<xcb_map_request_event_t>().window, win);
    EXPECT_EQ(req[0].as<xcb_map_request_event_t>().parent, frame);
}

TEST_F(WindowConfigTest, ASavedWindowOfADepartingManagerGoesBackToTheRootAndIsMapped)
{
    xcb_connection_t *app = c_.get();
    uint32_t shown = Create(root_, 5, 5, 30, 20, 0, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                            {kRed, XCB_EVENT_MASK_STRUCTURE_NOTIFY});
    uint32_t hidden = Create(root_, 5, 5, 10, 10);
    {
        Xcb wm = Connect();
        xcb_connection_t *m = wm.get();
        uint32_t frame = Create(m, root_, 40, 30, 100, 80, 2);
        uint32_t inner = Create(m, frame, 3, 4, 90, 70);
        // A client may not put its own window in its save set.
        EXPECT_EQ(ErrorOf(m, xcb_change_save_set_checked(m, XCB_SET_MODE_INSERT, frame)),
                  XCB_MATCH);
        EXPECT_EQ(ErrorOf(m, xcb_change_save_set_checked(m, 2, shown)), XCB_VALUE);
        for (uint32_t w : {shown, hidden}) {
            ASSERT_EQ(ErrorOf(m, xcb_change_save_set_checked(m, XCB_SET_MODE_INSERT, w)), 0);
        }
        ASSERT_EQ(ErrorOf(m, xcb_reparent_window_checked(m, shown, inner, 7, 8)), 0);
        ASSERT_EQ(ErrorOf(m, xcb_reparent_window_checked(m, hidden, inner, 1, 1)), 0);
        xcb_map_window(m, shown);
        xcb_map_window(m, inner);
        xcb_map_window(m, frame);
        ASSERT_TRUE(tarn::test::RoundTrip(m));
        Drain(app);
        ASSERT_TRUE(tarn::test::CloseKnown(std::move(wm), app));
    }
    // Both keep their place on the screen: frame inside (42, 32), inner at
    // (3, 4) in it, the window at (7, 8) in that.
    EXPECT_EQ(Children(root_), (std::vector<uint32_t>{shown, hidden}));
    EXPECT_EQ(Geom(shown), (Geometry{42 + 3 + 7, 32 + 4 + 8, 30, 20, 0}));
    EXPECT_EQ(Geom(hidden), (Geometry{42 + 3 + 1, 32 + 4 + 1, 10, 10, 0}));
    EXPECT_EQ(MapState(shown), XCB_MAP_STATE_VIEWABLE);
    EXPECT_EQ(MapState(hidden), XCB_MAP_STATE_VIEWABLE);
    auto events = Drain(app);
    auto rep = OfType(events, XCB_REPARENT_NOTIFY);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].as<xcb_reparent_notify_event_t>().parent, root_);
    ExpectScreen(Screen(), [](int x, int y) { return In(x, y, 52, 44, 30, 20) ? kRed : kBlack; });
}

// ---- coordinates --------------------------------------------------------------------------------

TEST_F(WindowConfigTest, TranslateCoordinatesFindsTheTopmostMappedChildUnderThePoint)
{
    xcb_connection_t *c = c_.get();
    uint32_t a = Shown(root_, 10, 20, 50, 40, kRed);
    uint32_t low = Shown(a, 5, 5, 20, 20, kGreen, 2);
    uint32_t high = Shown(a, 15, 15, 20, 20, kBlue);
    uint32_t off = Create(a, 0, 30, 10, 10);  // never mapped
    struct Case {
        uint32_t src, dst;
        int x, y;
        uint32_t child;
        int dx, dy;
    };
    const std::vector<Case> cases = {
        {root_, a, 26, 36, high, 16, 16},  // both hold it: the upper one
        {root_, a, 15, 25, low, 5, 5},     // in low's border
        {a, a, 1, 31, XCB_NONE, 1, 31},    // only the unmapped child is there
        {a, root_, 0, 0, a, 10, 20},
        {high, low, 0, 0, XCB_NONE, 8, 8},
        {root_, root_, -5, 300, XCB_NONE, -5, 300},
    };
    for (const Case &k : cases) {
        auto *r = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, k.src, k.dst, int16_t(k.x), int16_t(k.y)), nullptr);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->same_screen, 1);
        EXPECT_EQ(r->child, k.child) << k.x << "," << k.y;
        EXPECT_EQ(r->dst_x, k.dx);
        EXPECT_EQ(r->dst_y, k.dy);
        free(r);
    }
    (void)off;
}

// ---- bad requests -------------------------------------------------------------------------------

TEST_F(WindowConfigTest, BadRequestsAnswerTheirErrorAndLeaveTheTreeAsItWas)
{
    xcb_connection_t *c = c_.get();
    uint32_t a = Shown(root_, 10, 10, 40, 40, kRed);
    uint32_t b = Shown(root_, 30, 30, 40, 40, kGreen, 1);
    uint32_t kid = Shown(a, 5, 5, 10, 10, kBlue);
    uint32_t grandkid = Create(kid, 1, 1, 3, 3);
    uint32_t inputOnly = xcb_generate_id(c);
    xcb_create_window(c, 0, inputOnly, root_, 0, 0, 5, 5, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0, 0,
                      nullptr);
    const std::vector<uint32_t> all = {a, b, kid, grandkid, inputOnly};
    auto snapshot = [&] {
        std::vector<std::pair<Geometry, std::vector<uint32_t>>> s;
        for (uint32_t w : all)
            s.push_back({Geom(w), Children(w)});
        s.push_back({Geom(root_), Children(root_)});
        return s;
    };
    const auto before = snapshot();
    const Image screenBefore = Screen();

    struct Case {
        const char *what;
        std::function<int(uint32_t *)> send;
        int error;
        int64_t value;  // -1: not checked
    };
    const uint16_t XY = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
    const std::vector<Case> cases = {
        {"sibling of another parent",
         [&](uint32_t *v) {
             return Configure(a, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                              {kid, XCB_STACK_MODE_ABOVE}, v);
         },
         XCB_MATCH, -1},
        {"itself as sibling",
         [&](uint32_t *v) {
             return Configure(a, XY | XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                              {0, 0, a, XCB_STACK_MODE_BELOW}, v);
         },
         XCB_MATCH, -1},
        {"sibling without stack mode",
         [&](uint32_t *v) { return Configure(a, XCB_CONFIG_WINDOW_SIBLING, {b}, v); }, XCB_MATCH,
         -1},
        {"sibling that does not exist",
         [&](uint32_t *v) {
             return Configure(a, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                              {0x5ffff, XCB_STACK_MODE_ABOVE}, v);
         },
         XCB_WINDOW, 0x5ffff},
        {"zero width",
         [&](uint32_t *v) {
             return Configure(a, XY | XCB_CONFIG_WINDOW_WIDTH, {1, 1, 0}, v);
         },
         XCB_VALUE, 0},
        {"width 65536 is 0",
         [&](uint32_t *v) { return Configure(a, XCB_CONFIG_WINDOW_HEIGHT, {65536}, v); }, XCB_VALUE,
         0},
        {"stack mode 5",
         [&](uint32_t *v) {
             return Configure(a, XY | XCB_CONFIG_WINDOW_STACK_MODE, {3, 3, 5}, v);
         },
         XCB_VALUE, 5},
        {"border width of an InputOnly window",
         [&](uint32_t *v) { return Configure(inputOnly, XCB_CONFIG_WINDOW_BORDER_WIDTH, {2}, v); },
         XCB_MATCH, -1},
        {"reparent into its own child",
         [&](uint32_t *) { return ErrorOf(c, xcb_reparent_window_checked(c, a, grandkid, 0, 0)); },
         XCB_MATCH, -1},
        {"reparent into itself",
         [&](uint32_t *) { return ErrorOf(c, xcb_reparent_window_checked(c, kid, kid, 0, 0)); },
         XCB_MATCH, -1},
        {"reparent the root",
         [&](uint32_t *) { return ErrorOf(c, xcb_reparent_window_checked(c, root_, a, 0, 0)); },
         XCB_MATCH, -1},
        {"reparent under an InputOnly window",
         [&](uint32_t *) { return ErrorOf(c, xcb_reparent_window_checked(c, b, inputOnly, 0, 0)); },
         XCB_MATCH, -1},
        {"circulate direction 2 of no window",
         [&](uint32_t *v) { return ErrorOf(c, xcb_circulate_window_checked(c, 2, 0x5ffff), v); },
         XCB_VALUE, 2},
        {"attribute of an InputOnly window",
         [&](uint32_t *v) {
             return ErrorOf(c,
                            xcb_change_window_attributes_checked(c, inputOnly, XCB_CW_BACK_PIXEL,
                                                                 std::vector<uint32_t>{1}.data()),
                            v);
         },
         XCB_MATCH, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        uint32_t value = 0;
        EXPECT_EQ(k.send(&value), k.error);
        if (k.value >= 0) {
            EXPECT_EQ(value, uint32_t(k.value));
        }
        EXPECT_EQ(snapshot(), before);
    }
    // Lengths that do not match the value mask, sent raw.
    RawClient raw(server_.display());
    ASSERT_TRUE(raw.connected());
    auto setup = raw.setUp('l');
    ASSERT_TRUE(setup && setup->success == 1);
    auto ask = [&](const Bytes &request) -> std::pair<int, int> {
        Bytes answer;
        if (!raw.send(request) || !raw.read(32, answer))
            return {-1, -1};
        return {answer[0], answer[1]};
    };
    auto configureReq = [&](uint16_t words, uint16_t mask, int values) {
        WireWriter w(false);
        w.u8(XCB_CONFIGURE_WINDOW).u8(0).u16(words).u32(a).u16(mask).u16(0);
        for (int i = 0; i < values; i++)
            w.u32(1);
        return w.take();
    };
    // A bit that does not exist, with its value word: past the length test,
    // then BadValue (libxcb would not send its word).
    EXPECT_EQ(ask(configureReq(6, XY | 0x80, 3)), std::make_pair(0, int(XCB_VALUE)));
    EXPECT_EQ(ask(configureReq(4, XY, 1)), std::make_pair(0, int(XCB_LENGTH)));
    EXPECT_EQ(ask(configureReq(5, XCB_CONFIG_WINDOW_X, 2)), std::make_pair(0, int(XCB_LENGTH)));
    {
        WireWriter w(false);
        w.u8(XCB_CONFIGURE_WINDOW).u8(0).u16(2).u32(a);
        EXPECT_EQ(ask(w.take()), std::make_pair(0, int(XCB_LENGTH)));
    }
    {
        WireWriter w(false);
        w.u8(XCB_CHANGE_WINDOW_ATTRIBUTES)
            .u8(0)
            .u16(4)
            .u32(a)
            .u32(XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL)
            .u32(0);
        EXPECT_EQ(ask(w.take()), std::make_pair(0, int(XCB_LENGTH)));
    }
    for (auto [major, words] :
         std::vector<std::pair<uint8_t, uint16_t>>{{XCB_REPARENT_WINDOW, 3},
                                                   {XCB_TRANSLATE_COORDINATES, 5},
                                                   {XCB_CIRCULATE_WINDOW, 3},
                                                   {XCB_CHANGE_SAVE_SET, 1}}) {
        SCOPED_TRACE(int(major));
        WireWriter w(false);
        w.u8(major).u8(0).u16(words);
        for (int i = 1; i < words; i++)
            w.u32(a);
        EXPECT_EQ(ask(w.take()), std::make_pair(0, int(XCB_LENGTH)));
    }
    EXPECT_EQ(snapshot(), before);
    Image screenAfter = Screen();
    EXPECT_EQ(screenAfter.pixels, screenBefore.pixels);
}

TEST_F(WindowConfigTest, AByteSwappedClientConfiguresAndTranslates)
{
    uint32_t a = Shown(root_, 10, 10, 40, 40, kRed);
    RawClient raw(server_.display());
    ASSERT_TRUE(raw.connected());
    auto setup = raw.setUp('B');
    ASSERT_TRUE(setup && setup->success == 1);
    WireWriter w(true);
    w.u8(XCB_CONFIGURE_WINDOW).u8(0).u16(6).u32(a);
    w.u16(XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH).u16(0);
    w.u32(uint32_t(-4)).u32(7).u32(33);
    ASSERT_TRUE(raw.send(w.take()));
    WireWriter t(true);
    t.u8(XCB_TRANSLATE_COORDINATES).u8(0).u16(4).u32(root_).u32(root_).u16(0).u16(10);
    ASSERT_TRUE(raw.send(t.take()));
    Bytes reply;
    ASSERT_TRUE(raw.read(32, reply));
    WireReader r(reply, true);
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(r.u8(), 1);  // same screen
    EXPECT_EQ(r.u16(), 2);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.u32(), a);  // the child at (0, 10)
    EXPECT_EQ(r.u16(), 0);
    EXPECT_EQ(r.u16(), 10);
    EXPECT_EQ(Geom(a), (Geometry{-4, 7, 33, 40, 0}));
}

TEST_F(WindowConfigTest, AByteSwappedManagerReceivesConfigureRequestsInItsOrder)
{
    RawClient raw(server_.display());
    ASSERT_TRUE(raw.connected());
    auto setup = raw.setUp('B');
    ASSERT_TRUE(setup && setup->success == 1);
    WireWriter w(true);
    w.u8(XCB_CHANGE_WINDOW_ATTRIBUTES).u8(0).u16(4).u32(root_).u32(XCB_CW_EVENT_MASK);
    w.u32(XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    ASSERT_TRUE(raw.send(w.take()));
    // A round trip, so that the selection is in place.
    WireWriter g(true);
    g.u8(XCB_GET_INPUT_FOCUS).u8(0).u16(1);
    ASSERT_TRUE(raw.send(g.take()));
    Bytes focus;
    ASSERT_TRUE(raw.read(32, focus));
    ASSERT_EQ(focus[0], 1);

    uint32_t a = Create(root_, 10, 20, 30, 40, 2);
    ASSERT_EQ(
        Configure(a, XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                  {uint32_t(-7), 300, XCB_STACK_MODE_OPPOSITE}),
        0);
    Bytes event;
    ASSERT_TRUE(raw.read(32, event));
    WireReader r(event, true);
    EXPECT_EQ(r.u8(), XCB_CONFIGURE_REQUEST);
    EXPECT_EQ(r.u8(), XCB_STACK_MODE_OPPOSITE);
    r.u16();
    EXPECT_EQ(r.u32(), root_);
    EXPECT_EQ(r.u32(), a);
    EXPECT_EQ(r.u32(), 0u);  // no sibling
    EXPECT_EQ(int16_t(r.u16()), 10);
    EXPECT_EQ(int16_t(r.u16()), -7);
    EXPECT_EQ(r.u16(), 30);
    EXPECT_EQ(r.u16(), 300);
    EXPECT_EQ(r.u16(), 2);
    EXPECT_EQ(r.u16(),
              XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE);
    EXPECT_EQ(Geom(a), (Geometry{10, 20, 30, 40, 2}));
}

TEST_F(WindowConfigTest, SeededRandomConfigurationsKeepTheServerSound)
{
    xcb_connection_t *c = c_.get();
    for (uint32_t seed : {12345u, 777u, 31337u, 4242u, 99u, 2026u}) {
        SCOPED_TRACE(seed);
        std::vector<uint32_t> wins;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        auto any = [&] { return wins.empty() || next(6) == 0 ? root_ : wins[next(wins.size())]; };
        for (int i = 0; i < 14; i++) {
            uint32_t parent = any();
            uint32_t wid = Create(parent, int(next(120)) - 10, int(next(90)) - 10,
                                  5 + int(next(60)), 5 + int(next(50)), int(next(4)),
                                  XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY |
                                      XCB_CW_WIN_GRAVITY,
                                  {next(0x1000000), next(0x1000000), next(11), next(11)});
            xcb_map_window(c, wid);
            wins.push_back(wid);
        }
        for (int step = 0; step < 600; step++) {
            uint32_t w = wins[next(wins.size())];
            switch (next(7)) {
            case 0:
            case 1:
            case 2: {
                uint16_t mask = uint16_t(next(0x80));
                std::vector<uint32_t> values;
                if (mask & XCB_CONFIG_WINDOW_X)
                    values.push_back(uint32_t(int(next(200)) - 40));
                if (mask & XCB_CONFIG_WINDOW_Y)
                    values.push_back(uint32_t(int(next(160)) - 40));
                if (mask & XCB_CONFIG_WINDOW_WIDTH)
                    values.push_back(next(90));
                if (mask & XCB_CONFIG_WINDOW_HEIGHT)
                    values.push_back(next(70));
                if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH)
                    values.push_back(next(6));
                if (mask & XCB_CONFIG_WINDOW_SIBLING)
                    values.push_back(any());
                if (mask & XCB_CONFIG_WINDOW_STACK_MODE)
                    values.push_back(next(6));
                xcb_configure_window(c, w, mask, values.data());
                break;
            }
            case 3:
                xcb_reparent_window(c, w, any(), int16_t(int(next(100)) - 20),
                                    int16_t(int(next(80)) - 20));
                break;
            case 4:
                xcb_circulate_window(c, uint8_t(next(2)), any());
                break;
            case 5:
                if (next(2))
                    xcb_unmap_window(c, w);
                else
                    xcb_map_window(c, w);
                break;
            case 6: {
                uint32_t values[2] = {next(11), next(11)};
                xcb_change_window_attributes(c, w, XCB_CW_BIT_GRAVITY | XCB_CW_WIN_GRAVITY, values);
                break;
            }
            }
            if (step % 50 == 49)
                Drain(c);
        }
        Drain(c);
        // Every window is where QueryTree says: each listed child names its
        // parent, and each window is listed once.
        std::map<uint32_t, int> listed;
        std::vector<uint32_t> todo = {root_};
        while (!todo.empty()) {
            uint32_t p = todo.back();
            todo.pop_back();
            for (uint32_t kid : Children(p)) {
                listed[kid]++;
                auto *r = xcb_query_tree_reply(c, xcb_query_tree(c, kid), nullptr);
                ASSERT_TRUE(r);
                EXPECT_EQ(r->parent, p);
                free(r);
                todo.push_back(kid);
            }
        }
        for (uint32_t w : wins)
            EXPECT_EQ(listed[w], 1) << w;
        EXPECT_GT(Screen().width, 0);
        xcb_destroy_subwindows(c, root_);
        Drain(c);
    }
}

TEST(WindowConfigScreens, TranslateCoordinatesBetweenScreensReportsAnotherScreen)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "64x48x24", "-screen", "1", "32x32x8"}))
        << server.stderrText();
    Xcb c(server.connect());
    ASSERT_TRUE(c && !xcb_connection_has_error(c.get()));
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    ASSERT_EQ(it.rem, 2);
    uint32_t first = it.data->root;
    xcb_screen_next(&it);
    uint32_t second = it.data->root;
    auto *r = xcb_translate_coordinates_reply(
        c.get(), xcb_translate_coordinates(c.get(), first, second, 5, 6), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->same_screen, 0);
    EXPECT_EQ(r->child, 0u);
    EXPECT_EQ(r->dst_x, 0);
    EXPECT_EQ(r->dst_y, 0);
    free(r);
    // Reparenting across screens is BadMatch.
    uint32_t w = xcb_generate_id(c.get());
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, w, first, 0, 0, 5, 5, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    EXPECT_EQ(ErrorOf(c.get(), xcb_reparent_window_checked(c.get(), w, second, 0, 0)), XCB_MATCH);
    c.reset();
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

}  // namespace
