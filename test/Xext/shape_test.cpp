// SHAPE over the wire: the shape operations on shaped and unshaped windows
// with their ShapeNotify events, the default shapes, selections, the bad
// requests of every kind in both byte orders, and shapes at work in the
// window tree: pixels outside a bounding shape show what lies below, a
// hole in an input shape lets a click through, and real shaped programs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <X11/X.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "framebuffer.h"
#include "server.h"
#include "ext_wire_fixture.h"
#include "wire_ext.h"
#include "xcbfixture.h"
#include "../setup/xclients.h"
#include "wait.h"

namespace {

using tarn::test::Bytes;
using tarn::test::ExpectError;
using tarn::test::ExtWire;
using tarn::test::ServerTest;

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Rect &r)
{
    return o << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

std::vector<Rect> GetRects(xcb_connection_t *c, xcb_window_t w, uint8_t kind)
{
    std::vector<Rect> out;
    auto *rep = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, kind), nullptr);
    if (!rep)
        return out;
    EXPECT_EQ(rep->ordering, XCB_CLIP_ORDERING_YX_BANDED);
    xcb_rectangle_t *r = xcb_shape_get_rectangles_rectangles(rep);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(rep); i++)
        out.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
    free(rep);
    return out;
}

class ShapeTest : public ServerTest {
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        eventBase_ = xcb_get_extension_data(c_.get(), &xcb_shape_id)->first_event;
    }
    xcb_window_t Window(int w, int h, int bw = 0, bool map = false)
    {
        xcb_window_t id = xcb_generate_id(c_.get());
        xcb_create_window(c_.get(), 0, id, root_, 10, 10, w, h, bw, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        if (map)
            xcb_map_window(c_.get(), id);
        return id;
    }
    int Rectangles(uint8_t op, uint8_t kind, xcb_window_t w, std::vector<xcb_rectangle_t> r,
                   int16_t dx = 0, int16_t dy = 0, uint8_t order = XCB_CLIP_ORDERING_UNSORTED)
    {
        xcb_generic_error_t *e = xcb_request_check(
            c_.get(), xcb_shape_rectangles_checked(c_.get(), op, kind, order, w, dx, dy,
                                                   (uint32_t)r.size(), r.data()));
        int code = e ? e->error_code : 0;
        free(e);
        return code;
    }
    bool Shaped(xcb_window_t w, uint8_t kind)
    {
        auto *rep = xcb_shape_query_extents_reply(c_.get(), xcb_shape_query_extents(c_.get(), w),
                                                  nullptr);
        if (!rep) {
            ADD_FAILURE() << "no QueryExtents reply";
            return false;
        }
        bool s = kind == XCB_SHAPE_SK_BOUNDING ? rep->bounding_shaped : rep->clip_shaped;
        free(rep);
        return s;
    }
    // The ShapeNotify events that have arrived (after a round trip).
    std::vector<xcb_shape_notify_event_t> Notifies()
    {
        tarn::test::RoundTrip(c_.get());
        std::vector<xcb_shape_notify_event_t> out;
        while (xcb_generic_event_t *ev = xcb_poll_for_event(c_.get())) {
            if ((ev->response_type & 0x7f) == eventBase_)
                out.push_back(*reinterpret_cast<xcb_shape_notify_event_t *>(ev));
            free(ev);
        }
        return out;
    }
    uint8_t eventBase_ = 0;
};

TEST_F(ShapeTest, VersionIsOneOne)
{
    auto *rep = xcb_shape_query_version_reply(c_.get(), xcb_shape_query_version(c_.get()), nullptr);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->major_version, 1);
    EXPECT_EQ(rep->minor_version, 1);
    free(rep);
}

// Each operation on a window that is not shaped yet, and then on one
// shaped to the left half: the resulting region and its ShapeNotify.
TEST_F(ShapeTest, OperationsOnUnshapedAndShapedWindows)
{
    struct Case {
        uint8_t op;
        bool preShaped;  // shaped to (0, 0, 50, 100) first
        std::vector<xcb_rectangle_t> src;
        bool shaped;
        std::vector<Rect> want;
    };
    const std::vector<xcb_rectangle_t> right = {{40, 0, 60, 100}};
    const Case cases[] = {
        {XCB_SHAPE_SO_SET, false, {}, true, {}},
        {XCB_SHAPE_SO_UNION, false, right, false, {{0, 0, 100, 100}}},
        {XCB_SHAPE_SO_INTERSECT, false, right, true, {{40, 0, 60, 100}}},
        {XCB_SHAPE_SO_SUBTRACT, false, {{0, 0, 50, 100}}, true, {{50, 0, 50, 100}}},
        {XCB_SHAPE_SO_INVERT, false, right, true, {}},
        {XCB_SHAPE_SO_SET, true, right, true, {{40, 0, 60, 100}}},
        {XCB_SHAPE_SO_UNION, true, right, true, {{0, 0, 100, 100}}},
        {XCB_SHAPE_SO_INTERSECT, true, right, true, {{40, 0, 10, 100}}},
        {XCB_SHAPE_SO_SUBTRACT, true, right, true, {{0, 0, 40, 100}}},
        {XCB_SHAPE_SO_INVERT, true, right, true, {{50, 0, 50, 100}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << "op " << int(k.op) << " preShaped " << k.preShaped);
        xcb_window_t w = Window(100, 100, 0, true);
        if (k.preShaped) {
            ASSERT_EQ(Rectangles(XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w, {{0, 0, 50, 100}}), 0);
        }
        xcb_shape_select_input(c_.get(), w, 1);
        Notifies();
        ASSERT_EQ(Rectangles(k.op, XCB_SHAPE_SK_BOUNDING, w, k.src), 0);
        EXPECT_EQ(Shaped(w, XCB_SHAPE_SK_BOUNDING), k.shaped);
        EXPECT_EQ(GetRects(c_.get(), w, XCB_SHAPE_SK_BOUNDING), k.want);
        auto ev = Notifies();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].shape_kind, XCB_SHAPE_SK_BOUNDING);
        EXPECT_EQ(ev[0].affected_window, w);
        EXPECT_EQ(ev[0].shaped, k.shaped);
        xcb_destroy_window(c_.get(), w);
    }
}

// Offsets move the source; ShapeOffset moves the shape itself.
TEST_F(ShapeTest, OffsetsMoveTheRegion)
{
    xcb_window_t w = Window(100, 100);
    ASSERT_EQ(Rectangles(XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, w, {{0, 0, 10, 10}}, 5, 7), 0);
    EXPECT_EQ(GetRects(c_.get(), w, XCB_SHAPE_SK_INPUT), (std::vector<Rect>{{5, 7, 10, 10}}));
    xcb_shape_offset(c_.get(), XCB_SHAPE_SK_INPUT, w, -5, 3);
    EXPECT_EQ(GetRects(c_.get(), w, XCB_SHAPE_SK_INPUT), (std::vector<Rect>{{0, 10, 10, 10}}));
    // The other kinds are untouched.
    EXPECT_EQ(GetRects(c_.get(), w, XCB_SHAPE_SK_BOUNDING), (std::vector<Rect>{{0, 0, 100, 100}}));
}

// Default shapes of a 100x50 window with border 3, as GetRectangles,
// QueryExtents and ShapeNotify (ShapeOffset on no shape) report them.
TEST_F(ShapeTest, DefaultShapesAgreeEverywhere)
{
    xcb_window_t w = Window(100, 50, 3);
    EXPECT_EQ(GetRects(c_.get(), w, XCB_SHAPE_SK_BOUNDING), (std::vector<Rect>{{-3, -3, 106, 56}}));
    EXPECT_EQ(GetRects(c_.get(), w, XCB_SHAPE_SK_INPUT), (std::vector<Rect>{{-3, -3, 106, 56}}));
    EXPECT_EQ(GetRects(c_.get(), w, XCB_SHAPE_SK_CLIP), (std::vector<Rect>{{0, 0, 100, 50}}));
    auto *ext = xcb_shape_query_extents_reply(c_.get(), xcb_shape_query_extents(c_.get(), w),
                                              nullptr);
    ASSERT_NE(ext, nullptr);
    EXPECT_FALSE(ext->bounding_shaped);
    EXPECT_FALSE(ext->clip_shaped);
    EXPECT_EQ((Rect{ext->bounding_shape_extents_x, ext->bounding_shape_extents_y,
                    ext->bounding_shape_extents_width, ext->bounding_shape_extents_height}),
              (Rect{-3, -3, 106, 56}));
    EXPECT_EQ((Rect{ext->clip_shape_extents_x, ext->clip_shape_extents_y,
                    ext->clip_shape_extents_width, ext->clip_shape_extents_height}),
              (Rect{0, 0, 100, 50}));
    free(ext);

    xcb_shape_select_input(c_.get(), w, 1);
    xcb_shape_offset(c_.get(), XCB_SHAPE_SK_CLIP, w, 4, 4);
    xcb_shape_offset(c_.get(), XCB_SHAPE_SK_BOUNDING, w, 4, 4);
    auto ev = Notifies();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].shape_kind, XCB_SHAPE_SK_CLIP);
    EXPECT_EQ(ev[0].shaped, 0);
    EXPECT_EQ((Rect{ev[0].extents_x, ev[0].extents_y, ev[0].extents_width, ev[0].extents_height}),
              (Rect{0, 0, 100, 50}));
    EXPECT_EQ((Rect{ev[1].extents_x, ev[1].extents_y, ev[1].extents_width, ev[1].extents_height}),
              (Rect{-3, -3, 106, 56}));
}

// Combine copies another window's shape (or its default); the root window
// takes no shape and sends nothing.
TEST_F(ShapeTest, CombineAndRootWindow)
{
    xcb_window_t a = Window(60, 40, 2), b = Window(100, 100);
    xcb_shape_combine(c_.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_BOUNDING, b,
                      10, 0, a);
    EXPECT_EQ(GetRects(c_.get(), b, XCB_SHAPE_SK_BOUNDING), (std::vector<Rect>{{8, -2, 64, 44}}));
    xcb_shape_combine(c_.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_SHAPE_SK_CLIP, b, 0, 0,
                      a);
    EXPECT_EQ(GetRects(c_.get(), b, XCB_SHAPE_SK_INPUT), (std::vector<Rect>{{0, 0, 60, 40}}));

    xcb_shape_select_input(c_.get(), root_, 1);
    Notifies();
    EXPECT_EQ(Rectangles(XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, root_, {{0, 0, 5, 5}}), 0);
    xcb_shape_combine(c_.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_BOUNDING,
                      root_, 0, 0, b);
    xcb_pixmap_t bitmap = xcb_generate_id(c_.get());
    xcb_create_pixmap(c_.get(), 1, bitmap, root_, 8, 8);
    xcb_shape_mask(c_.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, root_, 0, 0, bitmap);
    EXPECT_FALSE(Shaped(root_, XCB_SHAPE_SK_BOUNDING));
    EXPECT_TRUE(Notifies().empty());
}

// A bitmap sets the shape to its set bits; None removes the shape (with an
// event) and on an unshaped window does nothing (without one).
TEST_F(ShapeTest, MaskFromBitmapAndNone)
{
    xcb_window_t w = Window(50, 50);
    xcb_pixmap_t bitmap = xcb_generate_id(c_.get());
    xcb_create_pixmap(c_.get(), 1, bitmap, root_, 20, 20);
    xcb_gcontext_t gc = xcb_generate_id(c_.get());
    uint32_t fg = 0;
    xcb_create_gc(c_.get(), gc, bitmap, XCB_GC_FOREGROUND, &fg);
    xcb_rectangle_t all = {0, 0, 20, 20}, part = {4, 6, 8, 3};
    xcb_poly_fill_rectangle(c_.get(), bitmap, gc, 1, &all);
    fg = 1;
    xcb_change_gc(c_.get(), gc, XCB_GC_FOREGROUND, &fg);
    xcb_poly_fill_rectangle(c_.get(), bitmap, gc, 1, &part);
    xcb_shape_select_input(c_.get(), w, 1);

    xcb_shape_mask(c_.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_CLIP, w, 1, 1, bitmap);
    EXPECT_EQ(GetRects(c_.get(), w, XCB_SHAPE_SK_CLIP), (std::vector<Rect>{{5, 7, 8, 3}}));
    EXPECT_EQ(Notifies().size(), 1u);
    xcb_shape_mask(c_.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_CLIP, w, 0, 0, XCB_NONE);
    EXPECT_FALSE(Shaped(w, XCB_SHAPE_SK_CLIP));
    auto ev = Notifies();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].shaped, 0);
    xcb_shape_mask(c_.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_CLIP, w, 0, 0, XCB_NONE);
    EXPECT_TRUE(Notifies().empty());
}

// Selections: enabling twice keeps one record, disabling stops the events,
// and selections go cleanly with their window or their client.
TEST_F(ShapeTest, SelectionsComeAndGo)
{
    xcb_window_t w = Window(30, 30);
    auto selected = [&](xcb_connection_t *c) {
        auto *rep = xcb_shape_input_selected_reply(c, xcb_shape_input_selected(c, w), nullptr);
        bool on = rep && rep->enabled;
        free(rep);
        return on;
    };
    EXPECT_FALSE(selected(c_.get()));
    xcb_shape_select_input(c_.get(), w, 1);
    xcb_shape_select_input(c_.get(), w, 1);
    EXPECT_TRUE(selected(c_.get()));
    xcb_shape_offset(c_.get(), XCB_SHAPE_SK_BOUNDING, w, 0, 0);
    EXPECT_EQ(Notifies().size(), 1u);
    xcb_shape_select_input(c_.get(), w, 0);
    EXPECT_FALSE(selected(c_.get()));
    xcb_shape_offset(c_.get(), XCB_SHAPE_SK_BOUNDING, w, 0, 0);
    EXPECT_TRUE(Notifies().empty());

    // Another client selects and leaves; then the window goes with a
    // selection of ours on it.
    tarn::test::Xcb other(server_.connect());
    xcb_shape_select_input(other.get(), w, 1);
    EXPECT_TRUE(selected(other.get()));
    other.reset();
    xcb_shape_select_input(c_.get(), w, 1);
    xcb_shape_offset(c_.get(), XCB_SHAPE_SK_BOUNDING, w, 0, 0);
    EXPECT_EQ(Notifies().size(), 1u);
    xcb_destroy_window(c_.get(), w);
    EXPECT_TRUE(tarn::test::RoundTrip(c_.get()));
}

// ---- bad requests, both byte orders -----------------------------------------------

class ShapeWireTest : public tarn::test::ExtWireFixture {
  protected:
    void SetUp() override { Start("SHAPE"); }
    // A window (id base + n) of 20x20 and depth of the root, or a pixmap.
    uint32_t MakeWindow(uint32_t n)
    {
        uint32_t id = w_->idBase() + n;
        w_->send(W().u8(1).u8(0).u16(8).u32(id).u32(w_->root()).u16(0).u16(0).u16(20).u16(20)
                     .u16(0).u16(1).u32(0).u32(0).take());
        return id;
    }
    uint32_t MakePixmap(uint32_t n, uint8_t depth)
    {
        uint32_t id = w_->idBase() + n;
        w_->send(W().u8(53).u8(depth).u16(4).u32(id).u32(w_->root()).u16(8).u16(8).take());
        return id;
    }
};

TEST_P(ShapeWireTest, BadRequestsGetTheirErrors)
{
    uint32_t win = MakeWindow(1), deep = MakePixmap(2, 8), bitmap = MakePixmap(3, 1);
    ASSERT_TRUE(w_->roundTrip());
    struct Case {
        const char *what;
        uint8_t minor;
        Bytes body;  // after the 4-byte header; the length counts it
        uint8_t error;
        int64_t errorValue;  // -1: not checked
        int lengthAdjust = 0;
    };
    auto rectsHead = [&](uint8_t op, uint8_t kind, uint8_t order) -> tarn::test::WireWriter {
        return W().u8(op).u8(kind).u8(order).u8(0).u32(win).u16(0).u16(0);
    };
    const Case cases[] = {
        // Lengths of every request: one word short and one word over, where
        // the request has a fixed size.
        {"QueryVersion long", 0, W().u32(0).take(), BadLength, -1},
        {"Rectangles short", 1, W().u32(0).u32(win).take(), BadLength, -1},
        {"Rectangles partial rectangle", 1, rectsHead(0, 0, 0).u32(0).take(), BadLength, -1},
        {"Mask short", 2, W().u32(0).u32(win).u32(0).take(), BadLength, -1},
        {"Mask long", 2, W().u32(0).u32(win).u32(0).u32(0).u32(0).take(), BadLength, -1},
        {"Combine short", 3, W().u32(0).u32(win).u32(0).take(), BadLength, -1},
        {"Combine long", 3, W().u32(0).u32(win).u32(0).u32(win).u32(0).take(), BadLength, -1},
        {"Offset short", 4, W().u32(0).u32(win).take(), BadLength, -1},
        {"Offset long", 4, W().u32(0).u32(win).u32(0).u32(0).take(), BadLength, -1},
        {"QueryExtents short", 5, {}, BadLength, -1},
        {"QueryExtents long", 5, W().u32(win).u32(0).take(), BadLength, -1},
        {"SelectInput short", 6, W().u32(win).take(), BadLength, -1},
        {"SelectInput long", 6, W().u32(win).u32(1).u32(0).take(), BadLength, -1},
        {"InputSelected long", 7, W().u32(win).u32(0).take(), BadLength, -1},
        {"GetRectangles short", 8, W().u32(win).take(), BadLength, -1},
        {"GetRectangles long", 8, W().u32(win).u32(0).u32(0).take(), BadLength, -1},
        {"unknown minor", 9, {}, BadRequest, -1},
        // Values, matches and ids.
        {"Rectangles kind 3", 1, rectsHead(0, 3, 0).take(), BadValue, 3},
        {"Rectangles ordering 4", 1, rectsHead(0, 0, 4).take(), BadValue, 4},
        {"Rectangles op 5", 1, rectsHead(5, 0, 0).take(), BadValue, 5},
        {"Rectangles out of claimed order", 1,
         rectsHead(0, 0, 2).u16(10).u16(10).u16(5).u16(5).u16(0).u16(0).u16(5).u16(5).take(),
         BadMatch, -1},
        {"Rectangles unknown window", 1,
         W().u32(0).u32(w_->idBase() + 99).u16(0).u16(0).take(), BadWindow, w_->idBase() + 99},
        {"Mask depth 8", 2, W().u32(0).u32(win).u16(0).u16(0).u32(deep).take(), BadMatch, -1},
        {"Mask not a pixmap", 2, W().u32(0).u32(win).u16(0).u16(0).u32(win).take(), BadPixmap,
         win},
        {"Mask kind 3", 2, W().u8(0).u8(3).u16(0).u32(win).u16(0).u16(0).u32(bitmap).take(),
         BadValue, 3},
        {"Combine source kind 3", 3,
         W().u8(0).u8(0).u8(3).u8(0).u32(win).u16(0).u16(0).u32(win).take(), BadValue, 3},
        {"Combine op 5", 3, W().u8(5).u8(0).u8(0).u8(0).u32(win).u16(0).u16(0).u32(win).take(),
         BadValue, 5},
        {"Offset kind 3", 4, W().u8(3).u8(0).u16(0).u32(win).u16(0).u16(0).take(), BadValue, 3},
        {"SelectInput enable 2", 6, W().u32(win).u8(2).u8(0).u16(0).take(), BadValue, 2},
        {"GetRectangles kind 3", 8, W().u32(win).u8(3).u8(0).u16(0).take(), BadValue, 3},
        {"QueryExtents of a pixmap", 5, W().u32(deep).take(), BadWindow, deep},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Bytes req = W().u8(major_).u8(k.minor).u16(uint16_t(1 + k.body.size() / 4)).take();
        req.insert(req.end(), k.body.begin(), k.body.end());
        ASSERT_TRUE(w_->send(req));
        auto p = w_->read();
        ExpectError(p, *w_, k.error, major_, k.minor);
        if (p && k.errorValue >= 0) {
            EXPECT_EQ(w_->u32At(*p, 4), (uint32_t)k.errorValue);
        }
        ASSERT_TRUE(w_->roundTrip());
    }
}

// A swapped ShapeRectangles carries its rectangles swapped too, and
// GetRectangles answers in the client's order.
TEST_P(ShapeWireTest, RectanglesRoundTripInTheClientsOrder)
{
    uint32_t win = MakeWindow(1);
    Bytes req = W().u8(major_).u8(1).u16(6).u8(0).u8(0).u8(0).u8(0).u32(win).u16(3).u16(4)
                    .u16(1).u16(2).u16(300).u16(5).take();
    ASSERT_TRUE(w_->send(req));
    ASSERT_TRUE(w_->send(W().u8(major_).u8(8).u16(3).u32(win).u8(0).u8(0).u16(0).take()));
    auto p = w_->read();
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->type, 1);
    EXPECT_EQ(p->code, 3);  // YXBanded
    ASSERT_EQ(w_->u32At(*p, 8), 1u);
    ASSERT_EQ(p->bytes.size(), 40u);
    EXPECT_EQ(w_->u16At(*p, 32), 4);
    EXPECT_EQ(w_->u16At(*p, 34), 6);
    EXPECT_EQ(w_->u16At(*p, 36), 300);
    EXPECT_EQ(w_->u16At(*p, 38), 5);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ShapeWireTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MSBFirst" : "LSBFirst"; });

}  // namespace

// ---- shapes in the window tree --------------------------------------------------

namespace {

class ShapeScreen : public tarn::test::FramebufferServer {
  public:
    ShapeScreen() : FramebufferServer("shape", {"-screen", "0", "320x240x24"}) {}
    std::string display() const { return server_.displayName(); }
    xcb_window_t window(int x, int y, int w, int h, uint32_t pixel, uint32_t events = 0)
    {
        xcb_window_t id = xcb_generate_id(conn_);
        uint32_t v[] = {pixel, events};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, id, root_, (int16_t)x, (int16_t)y,
                          (uint16_t)w, (uint16_t)h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, v);
        xcb_map_window(conn_, id);
        return id;
    }
    // Moves the pointer (and so the software cursor) to (x, y).
    void pointerTo(int x, int y)
    {
        xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, (int16_t)x,
                            (int16_t)y, 0);
        sync();
    }
    void click()
    {
        xcb_test_fake_input(conn_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(conn_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
};

constexpr int kW = 320, kH = 240;

}  // namespace

// A window shaped to its left half and a clip-shaped border-less window:
// outside the shapes the window below shows, inside the window's own
// background; subtracting from a mapped window's shape exposes what lies
// below.
TEST(ShapePixels, BoundingShapeShowsWhatLiesBelow)
{
    ShapeScreen s;
    ASSERT_TRUE(s.ok());
    s.pointerTo(kW - 1, kH - 1);
    s.window(0, 0, 200, 200, 0x0000ff);
    xcb_window_t top = s.window(20, 20, 100, 100, 0xff0000);
    xcb_rectangle_t left = {0, 0, 50, 100};
    xcb_shape_rectangles(s.conn(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_UNSORTED, top, 0, 0, 1, &left);
    auto px = s.pixels(kW, kH);
    ASSERT_FALSE(px.empty());
    for (auto [x, y, want] : {std::tuple{25, 25, 0xff0000u}, {69, 119, 0xff0000u},
                              {70, 25, 0x0000ffu}, {119, 119, 0x0000ffu}, {150, 150, 0x0000ffu}})
        EXPECT_EQ(px[y * kW + x] & 0xffffff, want) << x << ", " << y;

    xcb_rectangle_t hole = {10, 10, 20, 20};
    xcb_shape_rectangles(s.conn(), XCB_SHAPE_SO_SUBTRACT, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_UNSORTED, top, 0, 0, 1, &hole);
    px = s.pixels(kW, kH);
    EXPECT_EQ(px[40 * kW + 40] & 0xffffff, 0x0000ffu);
    EXPECT_EQ(px[55 * kW + 55] & 0xffffff, 0xff0000u);
    // Taking the shape away paints the whole window again.
    xcb_shape_mask(s.conn(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, top, 0, 0, XCB_NONE);
    px = s.pixels(kW, kH);
    EXPECT_EQ(px[40 * kW + 40] & 0xffffff, 0xff0000u);
    EXPECT_EQ(px[119 * kW + 119] & 0xffffff, 0xff0000u);
}

// A hole in the upper window's input shape sends a click in it to the
// window below; a click beside the hole reaches the upper window.
TEST(ShapePixels, InputShapeHoleLetsAClickThrough)
{
    ShapeScreen s;
    ASSERT_TRUE(s.ok());
    xcb_window_t lower = s.window(0, 0, 200, 200, 0x0000ff, XCB_EVENT_MASK_BUTTON_PRESS);
    xcb_window_t upper = s.window(50, 50, 100, 100, 0xff0000, XCB_EVENT_MASK_BUTTON_PRESS);
    xcb_rectangle_t hole = {25, 25, 50, 50};
    xcb_shape_rectangles(s.conn(), XCB_SHAPE_SO_SUBTRACT, XCB_SHAPE_SK_INPUT,
                         XCB_CLIP_ORDERING_UNSORTED, upper, 0, 0, 1, &hole);
    auto pressed = [&]() {
        s.sync();
        xcb_window_t got = XCB_NONE;
        while (xcb_generic_event_t *ev = xcb_poll_for_event(s.conn())) {
            if ((ev->response_type & 0x7f) == XCB_BUTTON_PRESS)
                got = reinterpret_cast<xcb_button_press_event_t *>(ev)->event;
            free(ev);
        }
        return got;
    };
    pressed();
    s.pointerTo(100, 100);
    s.click();
    EXPECT_EQ(pressed(), lower);
    s.pointerTo(60, 60);
    s.click();
    EXPECT_EQ(pressed(), upper);
    // The hole is input only: the upper window still paints over it.
    auto px = s.pixels(kW, kH);
    EXPECT_EQ(px[100 * kW + 110] & 0xffffff, 0xff0000u);
}

// Shaped programs: each maps a shaped top-level window; within its border
// box the pixels outside the bounding shape are the screen as it was
// before, and the shape's inside holds the program's drawing (xlogo in
// red, as its black would match the root's pattern).
TEST(ShapePixels, ShapedProgramsShowTheRootOutsideTheirShape)
{
    for (const char *cmd : {"xeyes", "oclock", "xlogo -shape -fg red"}) {
        SCOPED_TRACE(cmd);
        ShapeScreen s;
        ASSERT_TRUE(s.ok());
        s.pointerTo(kW - 1, kH - 1);
        std::vector<uint32_t> before = s.pixels(kW, kH);
        ASSERT_FALSE(before.empty());
        std::string line = "DISPLAY=" + s.display() + " exec " + cmd +
                           " -geometry 150x150+10+10 >/dev/null 2>&1";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", line.c_str(), (char *)nullptr);
            _exit(127);
        }
        // Waits for the program's shaped, mapped window and for its drawing.
        xcb_window_t win = XCB_NONE;
        std::vector<Rect> shape;
        int outsideWrong = -1, insideDrawn = 0, insideTotal = 0;
        for (const auto end = std::chrono::steady_clock::now() + tarn::test::kPatience;
             std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            auto *tree = xcb_query_tree_reply(s.conn(), xcb_query_tree(s.conn(), s.root()), nullptr);
            if (!tree)
                break;
            win = XCB_NONE;
            xcb_window_t *kids = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); i++) {
                auto *ext = xcb_shape_query_extents_reply(
                    s.conn(), xcb_shape_query_extents(s.conn(), kids[i]), nullptr);
                auto *attr = xcb_get_window_attributes_reply(
                    s.conn(), xcb_get_window_attributes(s.conn(), kids[i]), nullptr);
                if (ext && attr && ext->bounding_shaped &&
                    attr->map_state == XCB_MAP_STATE_VIEWABLE)
                    win = kids[i];
                free(ext);
                free(attr);
            }
            free(tree);
            if (!win)
                continue;
            auto *geo = xcb_get_geometry_reply(s.conn(), xcb_get_geometry(s.conn(), win), nullptr);
            if (!geo)
                continue;
            int ox = geo->x + geo->border_width, oy = geo->y + geo->border_width;
            int bw = geo->border_width, w = geo->width, h = geo->height;
            free(geo);
            shape = GetRects(s.conn(), win, XCB_SHAPE_SK_BOUNDING);
            auto inShape = [&](int x, int y) {
                for (const Rect &r : shape)
                    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
                        return true;
                return false;
            };
            std::vector<uint32_t> px = s.pixels(kW, kH);
            outsideWrong = insideDrawn = insideTotal = 0;
            for (int y = -bw; y < h + bw; y++)
                for (int x = -bw; x < w + bw; x++) {
                    int sx = ox + x, sy = oy + y;
                    if (sx < 0 || sy < 0 || sx >= kW || sy >= kH)
                        continue;
                    size_t i = size_t(sy) * kW + sx;
                    if (!inShape(x, y)) {
                        outsideWrong += px[i] != before[i];
                    } else {
                        insideTotal++;
                        insideDrawn += px[i] != before[i];
                    }
                }
            if (outsideWrong == 0 && insideTotal > 0 && insideDrawn > insideTotal / 10)
                break;
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        ASSERT_NE(win, (xcb_window_t)XCB_NONE) << "no shaped window appeared";
        EXPECT_GT(shape.size(), 1u);
        EXPECT_EQ(outsideWrong, 0);
        EXPECT_GT(insideTotal, 0);
        EXPECT_GT(insideDrawn, insideTotal / 10);
        EXPECT_EQ(s.stderrText().find("Sanitizer"), std::string::npos) << s.stderrText();
    }
}

// Windows and bitmaps of another screen do not combine: Match.
TEST(ShapeScreens, SourcesOnAnotherScreenAnswerMatch)
{
    tarn::test::TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "200x200x24", "-screen", "1",
                                           "200x200x24"}));
    {
        tarn::test::Xcb c(server.connect());
        ASSERT_TRUE(c && !xcb_connection_has_error(c.get()));
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
        ASSERT_EQ(it.rem, 2);
        xcb_window_t root0 = it.data->root;
        xcb_screen_next(&it);
        xcb_window_t root1 = it.data->root;
        xcb_window_t w0 = xcb_generate_id(c.get()), w1 = xcb_generate_id(c.get());
        for (auto [w, root] : {std::pair{w0, root0}, {w1, root1}})
            xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, w, root, 0, 0, 20, 20, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_pixmap_t bitmap1 = xcb_generate_id(c.get());
        xcb_create_pixmap(c.get(), 1, bitmap1, root1, 8, 8);
        auto code = [&](xcb_void_cookie_t ck) {
            xcb_generic_error_t *e = xcb_request_check(c.get(), ck);
            int v = e ? e->error_code : 0;
            free(e);
            return v;
        };
        EXPECT_EQ(code(xcb_shape_combine_checked(c.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                                 XCB_SHAPE_SK_BOUNDING, w0, 0, 0, w1)),
                  XCB_MATCH);
        EXPECT_EQ(code(xcb_shape_mask_checked(c.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w0,
                                              0, 0, bitmap1)),
                  XCB_MATCH);
        EXPECT_EQ(code(xcb_shape_mask_checked(c.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w1,
                                              0, 0, bitmap1)),
                  0);
    }
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}
