// Windows through the real server: creating, describing and destroying a
// tree, mapping with redirection, structure events and their order, Expose
// rectangles, VisibilityNotify, selections by several clients, and bad
// requests that leave the tree as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <xcb/xcb.h>

#include "xcbutil.h"
#include "server.h"
#include "../setup/wire.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::AddRect;
using tarn::test::Bytes;
using tarn::test::Drain;
using tarn::test::ErrorOf;
using tarn::test::Event;
using tarn::test::OfType;
using tarn::test::Pixels;
using tarn::test::RawClient;
using tarn::test::TarnServer;
using tarn::test::WireReader;
using tarn::test::WireWriter;
using tarn::test::Xcb;

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "320x240x24"}));
        c_.reset(server_.connect());
        ASSERT_TRUE(c_ && !xcb_connection_has_error(c_.get()));
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
        root_ = screen_->root;
    }

    // The server ends cleanly, without a memory error or leak report.
    void TearDown() override
    {
        c_.reset();
        auto status = server_.stop();
        ASSERT_TRUE(status);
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

    // Creates an InputOutput window with the parent's depth and visual.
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

    std::vector<uint32_t> Children(xcb_connection_t *c, uint32_t wid, uint32_t *parent = nullptr)
    {
        std::vector<uint32_t> out;
        xcb_query_tree_reply_t *r = xcb_query_tree_reply(c, xcb_query_tree(c, wid), nullptr);
        if (!r)
            return out;
        xcb_window_t *kids = xcb_query_tree_children(r);
        out.assign(kids, kids + xcb_query_tree_children_length(r));
        if (parent)
            *parent = r->parent;
        EXPECT_EQ(r->root, root_);
        free(r);
        return out;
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

    TarnServer server_;
    Xcb c_;
    const xcb_screen_t *screen_ = nullptr;
    uint32_t root_ = 0;
};

TEST_F(WindowTest, TreeGeometryAndAttributesAnswerAsCreated)
{
    xcb_connection_t *c = c_.get();
    uint32_t p = Create(root_, 10, 20, 100, 80, 5, XCB_CW_EVENT_MASK | XCB_CW_OVERRIDE_REDIRECT,
                        {0 /* override */, XCB_EVENT_MASK_EXPOSURE});
    uint32_t a = Create(p, 0, 0, 10, 10);
    uint32_t b = Create(p, 5, 5, 10, 10, 1);
    uint32_t d = Create(p, 20, 0, 10, 10);

    // Children from the bottom of the stack up: creation order.
    uint32_t parent = 0;
    EXPECT_EQ(Children(c, p, &parent), (std::vector<uint32_t>{a, b, d}));
    EXPECT_EQ(parent, root_);
    EXPECT_TRUE(Children(c, a, &parent).empty());
    EXPECT_EQ(parent, p);
    auto rootKids = Children(c, root_, &parent);
    EXPECT_EQ(parent, 0u);
    EXPECT_EQ(std::count(rootKids.begin(), rootKids.end(), p), 1);

    // The outer corner relative to the parent, and the border.
    auto *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, p), nullptr);
    ASSERT_TRUE(g);
    EXPECT_EQ(std::tie(g->x, g->y, g->width, g->height, g->border_width, g->depth, g->root),
              std::make_tuple(int16_t(10), int16_t(20), uint16_t(100), uint16_t(80), uint16_t(5),
                              uint8_t(24), root_));
    free(g);
    g = xcb_get_geometry_reply(c, xcb_get_geometry(c, b), nullptr);
    ASSERT_TRUE(g);
    EXPECT_EQ(std::tie(g->x, g->y, g->border_width),
              std::make_tuple(int16_t(5), int16_t(5), uint16_t(1)));
    free(g);

    auto *wa = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, p), nullptr);
    ASSERT_TRUE(wa);
    EXPECT_EQ(wa->_class, XCB_WINDOW_CLASS_INPUT_OUTPUT);
    EXPECT_EQ(wa->visual, screen_->root_visual);
    EXPECT_EQ(wa->colormap, screen_->default_colormap);
    EXPECT_EQ(wa->bit_gravity, XCB_GRAVITY_BIT_FORGET);
    EXPECT_EQ(wa->win_gravity, XCB_GRAVITY_NORTH_WEST);
    EXPECT_EQ(wa->map_state, XCB_MAP_STATE_UNMAPPED);
    EXPECT_EQ(wa->your_event_mask, XCB_EVENT_MASK_EXPOSURE);
    EXPECT_EQ(wa->all_event_masks, XCB_EVENT_MASK_EXPOSURE);
    EXPECT_EQ(wa->override_redirect, 0);
    EXPECT_EQ(wa->backing_planes, 0xffffffffu);
    EXPECT_EQ(wa->do_not_propagate_mask, 0);
    free(wa);

    // Mapped under an unmapped parent: mapped but not viewable.
    xcb_map_window(c, a);
    EXPECT_EQ(MapState(a), XCB_MAP_STATE_UNVIEWABLE);
    xcb_map_window(c, p);
    EXPECT_EQ(MapState(a), XCB_MAP_STATE_VIEWABLE);
    EXPECT_EQ(MapState(p), XCB_MAP_STATE_VIEWABLE);
    EXPECT_EQ(MapState(b), XCB_MAP_STATE_UNMAPPED);
    xcb_unmap_window(c, p);
    EXPECT_EQ(MapState(a), XCB_MAP_STATE_UNVIEWABLE);

    // An InputOnly window: class, no colormap, depth 0, never viewable.
    uint32_t io = xcb_generate_id(c);
    ASSERT_EQ(ErrorOf(c, xcb_create_window_checked(c, 0, io, root_, 0, 0, 5, 5, 0,
                                                   XCB_WINDOW_CLASS_INPUT_ONLY, 0, 0, nullptr)),
              0);
    xcb_map_window(c, io);
    wa = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, io), nullptr);
    ASSERT_TRUE(wa);
    EXPECT_EQ(wa->_class, XCB_WINDOW_CLASS_INPUT_ONLY);
    EXPECT_EQ(wa->colormap, 0u);
    EXPECT_EQ(wa->map_state, XCB_MAP_STATE_VIEWABLE);  // realized
    free(wa);
    g = xcb_get_geometry_reply(c, xcb_get_geometry(c, io), nullptr);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->depth, 0);
    free(g);

    // Destroying the root does nothing; destroying p takes its subtree.
    EXPECT_EQ(ErrorOf(c, xcb_destroy_window_checked(c, root_)), 0);
    EXPECT_EQ(ErrorOf(c, xcb_destroy_window_checked(c, p)), 0);
    uint32_t bad = 0;
    EXPECT_EQ(ErrorOf(c, xcb_map_window_checked(c, b), &bad), XCB_WINDOW);
    EXPECT_EQ(bad, b);
    rootKids = Children(c, root_);
    EXPECT_EQ(std::count(rootKids.begin(), rootKids.end(), p), 0);
}

TEST_F(WindowTest, DestroyNotifyComesBottomUpAfterTheUnmap)
{
    xcb_connection_t *c = c_.get();
    const uint32_t sn = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    uint32_t p = Create(root_, 0, 0, 50, 50, 0, XCB_CW_EVENT_MASK, {sn});
    uint32_t a = Create(p, 0, 0, 20, 20, 0, XCB_CW_EVENT_MASK, {sn});
    uint32_t b = Create(p, 25, 0, 20, 20, 0, XCB_CW_EVENT_MASK, {sn});
    uint32_t a1 = Create(a, 0, 0, 5, 5, 0, XCB_CW_EVENT_MASK, {sn});
    uint32_t a2 = Create(a, 5, 5, 5, 5, 0, XCB_CW_EVENT_MASK, {sn});
    xcb_map_subwindows(c, a);
    xcb_map_subwindows(c, p);
    xcb_map_window(c, p);
    Drain(c);

    xcb_destroy_window(c, p);
    auto events = Drain(c);
    std::vector<std::pair<int, uint32_t>> got;
    for (const Event &e : events)
        got.push_back({e.type, e.as<xcb_destroy_notify_event_t>().window});
    // The unmap of p alone, then each window's children from the top of
    // the stack before the window, p last.
    const std::vector<std::pair<int, uint32_t>> want = {
        {XCB_UNMAP_NOTIFY, p},    {XCB_DESTROY_NOTIFY, b}, {XCB_DESTROY_NOTIFY, a2},
        {XCB_DESTROY_NOTIFY, a1}, {XCB_DESTROY_NOTIFY, a}, {XCB_DESTROY_NOTIFY, p}};
    EXPECT_EQ(got, want);
}

TEST_F(WindowTest, DestroySubwindowsUnmapsAllBeforeDestroyingAny)
{
    xcb_connection_t *c = c_.get();
    uint32_t p =
        Create(root_, 0, 0, 50, 50, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY});
    uint32_t a = Create(p, 0, 0, 10, 10);
    uint32_t b = Create(p, 10, 0, 10, 10);
    uint32_t d = Create(p, 20, 0, 10, 10);
    xcb_map_window(c, p);
    xcb_map_subwindows(c, p);
    auto mapped = OfType(Drain(c), XCB_MAP_NOTIFY);
    ASSERT_EQ(mapped.size(), 3u);
    // MapSubwindows works from the top of the stack down.
    EXPECT_EQ(mapped[0].as<xcb_map_notify_event_t>().window, d);
    EXPECT_EQ(mapped[2].as<xcb_map_notify_event_t>().window, a);
    EXPECT_EQ(mapped[0].as<xcb_map_notify_event_t>().event, p);

    xcb_destroy_subwindows(c, p);
    std::vector<std::pair<int, uint32_t>> got;
    for (const Event &e : Drain(c))
        got.push_back({e.type, e.as<xcb_unmap_notify_event_t>().window});
    const std::vector<std::pair<int, uint32_t>> want = {
        {XCB_UNMAP_NOTIFY, a},   {XCB_UNMAP_NOTIFY, b},   {XCB_UNMAP_NOTIFY, d},
        {XCB_DESTROY_NOTIFY, a}, {XCB_DESTROY_NOTIFY, b}, {XCB_DESTROY_NOTIFY, d}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(Children(c, p).empty());
}

TEST_F(WindowTest, CreateNotifyCarriesTheRequestedCorner)
{
    xcb_connection_t *c = c_.get();
    uint32_t p =
        Create(root_, 0, 0, 50, 50, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY});
    uint32_t w = Create(p, 7, 9, 11, 13, 2, XCB_CW_OVERRIDE_REDIRECT, {1});
    auto events = OfType(Drain(c), XCB_CREATE_NOTIFY);
    ASSERT_EQ(events.size(), 1u);
    const auto &e = events[0].as<xcb_create_notify_event_t>();
    EXPECT_EQ(std::tie(e.parent, e.window, e.x, e.y, e.width, e.height, e.border_width,
                       e.override_redirect),
              std::make_tuple(p, w, int16_t(7), int16_t(9), uint16_t(11), uint16_t(13), uint16_t(2),
                              uint8_t(1)));
}

TEST_F(WindowTest, RedirectedMapsBecomeMapRequestsForTheManager)
{
    Xcb wm = Connect();
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The manager selects on a parent window of its own (its creator's
    // selection), which the application's windows go into.
    uint32_t frame = Create(wm.get(), root_, 0, 0, 200, 200, 0, XCB_CW_EVENT_MASK, {mask});
    xcb_map_window(wm.get(), frame);
    Drain(wm.get());

    xcb_connection_t *app = c_.get();
    uint32_t w = Create(app, frame, 10, 10, 30, 30);
    uint32_t o = Create(app, frame, 50, 10, 30, 30, 0, XCB_CW_OVERRIDE_REDIRECT, {1});
    xcb_map_window(app, w);
    xcb_map_window(app, o);
    Drain(app);
    EXPECT_EQ(MapState(w), XCB_MAP_STATE_UNMAPPED);
    EXPECT_EQ(MapState(o), XCB_MAP_STATE_VIEWABLE);

    auto events = Drain(wm.get());
    std::vector<std::pair<int, uint32_t>> got;
    for (const Event &e : events)
        if (e.type == XCB_MAP_REQUEST)
            got.push_back({e.type, e.as<xcb_map_request_event_t>().window});
        else if (e.type == XCB_MAP_NOTIFY)
            got.push_back({e.type, e.as<xcb_map_notify_event_t>().window});
    EXPECT_EQ(got,
              (std::vector<std::pair<int, uint32_t>>{{XCB_MAP_REQUEST, w}, {XCB_MAP_NOTIFY, o}}));
    ASSERT_FALSE(OfType(events, XCB_MAP_REQUEST).empty());
    EXPECT_EQ(OfType(events, XCB_MAP_REQUEST)[0].as<xcb_map_request_event_t>().parent, frame);

    // The manager's own map is done, not redirected.
    xcb_map_window(wm.get(), w);
    auto after = Drain(wm.get());
    ASSERT_EQ(OfType(after, XCB_MAP_NOTIFY).size(), 1u);
    EXPECT_TRUE(OfType(after, XCB_MAP_REQUEST).empty());
    EXPECT_EQ(MapState(w), XCB_MAP_STATE_VIEWABLE);

    // MapSubwindows redirects each child that is not override-redirect.
    uint32_t x1 = Create(app, frame, 100, 100, 5, 5);
    uint32_t x2 = Create(app, frame, 110, 100, 5, 5, 0, XCB_CW_OVERRIDE_REDIRECT, {1});
    xcb_map_subwindows(app, frame);
    Drain(app);
    auto sub = Drain(wm.get());
    auto requests = OfType(sub, XCB_MAP_REQUEST);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].as<xcb_map_request_event_t>().window, x1);
    auto notifies = OfType(sub, XCB_MAP_NOTIFY);
    ASSERT_EQ(notifies.size(), 1u);
    EXPECT_EQ(notifies[0].as<xcb_map_notify_event_t>().window, x2);
}

TEST_F(WindowTest, ExposeRectanglesCoverExactlyTheUncoveredArea)
{
    xcb_connection_t *c = c_.get();
    uint32_t y = Create(root_, 20, 20, 100, 100, 0, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                        {screen_->white_pixel, XCB_EVENT_MASK_EXPOSURE});
    xcb_map_window(c, y);
    auto first = OfType(Drain(c), XCB_EXPOSE);
    ASSERT_EQ(first.size(), 1u);
    const auto &e0 = first[0].as<xcb_expose_event_t>();
    EXPECT_EQ(
        std::tie(e0.window, e0.x, e0.y, e0.width, e0.height, e0.count),
        std::make_tuple(y, uint16_t(0), uint16_t(0), uint16_t(100), uint16_t(100), uint16_t(0)));

    // x covers y's lower right corner, z a band on its left.
    uint32_t x = Create(root_, 60, 60, 100, 100, 3);
    uint32_t z = Create(root_, 10, 50, 40, 20);
    xcb_map_window(c, x);
    xcb_map_window(c, z);
    EXPECT_TRUE(OfType(Drain(c), XCB_EXPOSE).empty());

    struct Step {
        uint32_t unmap;
        Pixels want;  // in y's coordinates
    };
    Pixels xArea, zArea;
    AddRect(xArea, 40, 40, 60, 60);  // the corner given is the border's
    AddRect(zArea, 0, 30, 30, 20);
    Pixels xOnly;
    std::set_difference(xArea.begin(), xArea.end(), zArea.begin(), zArea.end(),
                        std::inserter(xOnly, xOnly.begin()));
    for (const Step &step : {Step{x, xOnly}, Step{z, zArea}}) {
        xcb_unmap_window(c, step.unmap);
        auto exposes = OfType(Drain(c), XCB_EXPOSE);
        ASSERT_FALSE(exposes.empty());
        Pixels got;
        size_t total = 0;
        for (size_t i = 0; i < exposes.size(); i++) {
            const auto &e = exposes[i].as<xcb_expose_event_t>();
            EXPECT_EQ(e.window, y);
            EXPECT_EQ(e.count, exposes.size() - 1 - i);
            AddRect(got, e.x, e.y, e.width, e.height);
            total += size_t(e.width) * e.height;
        }
        EXPECT_EQ(got, step.want);
        EXPECT_EQ(total, step.want.size());  // no rectangle overlaps another
    }

    // A window with background None still gets its Expose events.
    uint32_t n = Create(root_, 200, 10, 30, 30, 0, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK,
                        {XCB_NONE, XCB_EVENT_MASK_EXPOSURE});
    xcb_map_window(c, n);
    auto none = OfType(Drain(c), XCB_EXPOSE);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].as<xcb_expose_event_t>().width, 30);
}

TEST_F(WindowTest, VisibilityFollowsTheOverlap)
{
    xcb_connection_t *c = c_.get();
    uint32_t y =
        Create(root_, 20, 20, 50, 50, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_VISIBILITY_CHANGE});
    uint32_t part = Create(root_, 40, 40, 50, 50);
    uint32_t all = Create(root_, 0, 0, 100, 100);
    auto states = [&] {
        std::vector<int> out;
        for (const Event &e : OfType(Drain(c), XCB_VISIBILITY_NOTIFY)) {
            EXPECT_EQ(e.as<xcb_visibility_notify_event_t>().window, y);
            out.push_back(e.as<xcb_visibility_notify_event_t>().state);
        }
        return out;
    };
    xcb_map_window(c, y);
    EXPECT_EQ(states(), std::vector<int>{XCB_VISIBILITY_UNOBSCURED});
    xcb_map_window(c, part);
    EXPECT_EQ(states(), std::vector<int>{XCB_VISIBILITY_PARTIALLY_OBSCURED});
    xcb_map_window(c, all);
    EXPECT_EQ(states(), std::vector<int>{XCB_VISIBILITY_FULLY_OBSCURED});
    xcb_unmap_window(c, part);
    EXPECT_TRUE(states().empty());  // still hidden by the other
    xcb_unmap_window(c, all);
    EXPECT_EQ(states(), std::vector<int>{XCB_VISIBILITY_UNOBSCURED});

    // A child newly mapped under a hidden parent is fully obscured at once.
    xcb_map_window(c, all);
    states();
    uint32_t kid =
        Create(y, 0, 0, 10, 10, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_VISIBILITY_CHANGE});
    xcb_map_window(c, kid);
    auto events = OfType(Drain(c), XCB_VISIBILITY_NOTIFY);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].as<xcb_visibility_notify_event_t>().window, kid);
    EXPECT_EQ(events[0].as<xcb_visibility_notify_event_t>().state, XCB_VISIBILITY_FULLY_OBSCURED);
}

TEST_F(WindowTest, StructureEventsReachTheSelectingClientsOnly)
{
    Xcb b = Connect(), d = Connect();
    const uint32_t both = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    uint32_t w = Create(root_, 0, 0, 100, 100, 0, XCB_CW_EVENT_MASK, {both});
    uint32_t kid =
        Create(b.get(), w, 10, 10, 20, 20, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_STRUCTURE_NOTIFY});
    uint32_t other = Create(d.get(), root_, 200, 0, 20, 20, 0, XCB_CW_EVENT_MASK,
                            {XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE});
    (void)other;
    Drain(c_.get());
    Drain(b.get());
    Drain(d.get());

    xcb_map_window(c_.get(), kid);
    auto mine = OfType(Drain(c_.get()), XCB_MAP_NOTIFY);
    auto theirs = OfType(Drain(b.get()), XCB_MAP_NOTIFY);
    ASSERT_EQ(mine.size(), 1u);
    ASSERT_EQ(theirs.size(), 1u);
    // The event window is the selecting window: the parent for
    // SubstructureNotify, the window itself for StructureNotify.
    EXPECT_EQ(mine[0].as<xcb_map_notify_event_t>().event, w);
    EXPECT_EQ(mine[0].as<xcb_map_notify_event_t>().window, kid);
    EXPECT_EQ(theirs[0].as<xcb_map_notify_event_t>().event, kid);
    EXPECT_TRUE(Drain(d.get()).empty());

    // A client that closes takes its window and its selection with it:
    // the parent's selector hears of the destruction.
    ASSERT_TRUE(tarn::test::CloseKnown(std::move(b), c_.get()));
    std::vector<std::pair<int, uint32_t>> gone;
    for (const Event &e : Drain(c_.get()))
        gone.push_back({e.type, e.as<xcb_destroy_notify_event_t>().window});
    EXPECT_EQ(gone, (std::vector<std::pair<int, uint32_t>>{{XCB_UNMAP_NOTIFY, kid},
                                                           {XCB_DESTROY_NOTIFY, kid}}));
    EXPECT_TRUE(Children(c_.get(), w).empty());
    EXPECT_TRUE(Drain(d.get()).empty());
}

TEST_F(WindowTest, BadCreateWindowRequestsChangeNothing)
{
    xcb_connection_t *c = c_.get();
    Xcb other = Connect();
    uint32_t mine = Create(root_, 0, 0, 10, 10);
    uint32_t inputOnly = xcb_generate_id(c);
    ASSERT_EQ(ErrorOf(c, xcb_create_window_checked(c, 0, inputOnly, root_, 0, 0, 5, 5, 0,
                                                   XCB_WINDOW_CLASS_INPUT_ONLY, 0, 0, nullptr)),
              0);
    const auto before = Children(c, root_);

    struct Case {
        const char *what;
        uint32_t wid, parent;
        uint16_t w, bw, cls;
        uint8_t depth;
        int error;
        uint32_t value;  // checked when not ~0
    };
    uint32_t fresh = xcb_generate_id(c);
    uint32_t foreign = xcb_get_setup(other.get())->resource_id_base;
    const Case cases[] = {
        {"id of another client", foreign, root_, 5, 0, 1, 0, XCB_ID_CHOICE, foreign},
        {"id in use", mine, root_, 5, 0, 1, 0, XCB_ID_CHOICE, mine},
        {"no such parent", fresh, 0x1234567, 5, 0, 1, 0, XCB_WINDOW, 0x1234567},
        {"InputOnly with a border", fresh, root_, 5, 1, 2, 0, XCB_MATCH, ~0u},
        {"InputOnly with a depth", fresh, root_, 5, 0, 2, 24, XCB_MATCH, ~0u},
        {"InputOutput child of InputOnly", fresh, inputOnly, 5, 0, 1, 0, XCB_MATCH, ~0u},
        {"a depth the screen lacks", fresh, root_, 5, 0, 1, 7, XCB_MATCH, ~0u},
        {"a bad class", fresh, root_, 5, 0, 5, 0, XCB_VALUE, 5},
        {"zero width", fresh, root_, 0, 0, 1, 0, XCB_VALUE, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        uint32_t value = 0;
        EXPECT_EQ(ErrorOf(c,
                          xcb_create_window_checked(c, k.depth, k.wid, k.parent, 0, 0, k.w, 5, k.bw,
                                                    k.cls, 0, 0, nullptr),
                          &value),
                  k.error);
        if (k.value != ~0u) {
            EXPECT_EQ(value, k.value);
        }
    }
    // A value list that the mask does not match, and requests of the
    // wrong size, sent as raw bytes.
    RawClient raw(server_.display());
    ASSERT_TRUE(raw.connected());
    auto setup = raw.setUp('l');
    ASSERT_TRUE(setup && setup->success == 1);
    uint32_t rawId = setup->ridBase | 1;
    auto ask = [&](const Bytes &request) -> std::pair<int, int> {
        Bytes answer;
        if (!raw.send(request) || !raw.read(32, answer))
            return {-1, -1};
        return {answer[0], answer[1]};
    };
    auto createReq = [&](uint16_t words, uint32_t mask, int values) {
        WireWriter w(false);
        w.u8(1).u8(0).u16(words).u32(rawId).u32(root_).u16(0).u16(0).u16(5).u16(5).u16(0).u16(1);
        w.u32(0).u32(mask);
        for (int i = 0; i < values; i++)
            w.u32(0);
        return w.take();
    };
    auto resourceReq = [](uint8_t major, uint16_t words, uint32_t id) {
        WireWriter w(false);
        w.u8(major).u8(0).u16(words).u32(id);
        for (int i = 2; i < words; i++)
            w.u32(0);
        return w.take();
    };
    // Two mask bits but one value; one bit but two values; too short.
    EXPECT_EQ(ask(createReq(9, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, 1)),
              std::make_pair(0, int(XCB_LENGTH)));
    EXPECT_EQ(ask(createReq(10, XCB_CW_BACK_PIXEL, 2)), std::make_pair(0, int(XCB_LENGTH)));
    // An undefined bit (which libxcb would send no value for) is BadValue.
    EXPECT_EQ(ask(createReq(10, XCB_CW_BACK_PIXEL | 0x8000, 2)), std::make_pair(0, int(XCB_VALUE)));
    {
        WireWriter w(false);
        w.u8(1).u8(0).u16(7).u32(rawId).u32(root_).u32(0).u32(0).u32(0).u32(0);
        EXPECT_EQ(ask(w.take()), std::make_pair(0, int(XCB_LENGTH)));
    }
    for (uint8_t major :
         {XCB_DESTROY_WINDOW, XCB_MAP_WINDOW, XCB_UNMAP_WINDOW, XCB_MAP_SUBWINDOWS,
          XCB_GET_GEOMETRY, XCB_QUERY_TREE, XCB_GET_WINDOW_ATTRIBUTES, XCB_DESTROY_SUBWINDOWS}) {
        SCOPED_TRACE(int(major));
        EXPECT_EQ(ask(resourceReq(major, 3, mine)), std::make_pair(0, int(XCB_LENGTH)));
    }
    // Still served: a well-formed QueryTree.
    auto answer = ask(resourceReq(XCB_QUERY_TREE, 2, root_));
    EXPECT_EQ(answer.first, 1);

    EXPECT_EQ(Children(c, root_), before);
    EXPECT_EQ(MapState(mine), XCB_MAP_STATE_UNMAPPED);
    EXPECT_TRUE(server_.running());
}

TEST_F(WindowTest, AttributeErrorsOfCreateWindowLeaveNoWindow)
{
    xcb_connection_t *c = c_.get();
    uint32_t depth8 = xcb_generate_id(c);
    ASSERT_EQ(ErrorOf(c, xcb_create_pixmap_checked(c, 8, depth8, root_, 2, 2)), 0);
    uint32_t depth24 = xcb_generate_id(c);
    ASSERT_EQ(ErrorOf(c, xcb_create_pixmap_checked(c, 24, depth24, root_, 2, 2)), 0);
    const auto before = Children(c, root_);
    struct Case {
        const char *what;
        uint32_t mask;
        std::vector<uint32_t> values;
        int error;
        uint32_t value;  // checked when not ~0
    };
    const Case cases[] = {
        {"bit gravity 11", XCB_CW_BIT_GRAVITY, {11}, XCB_VALUE, 11},
        {"window gravity 11", XCB_CW_WIN_GRAVITY, {11}, XCB_VALUE, 11},
        {"backing store 3", XCB_CW_BACKING_STORE, {3}, XCB_VALUE, 3},
        {"override-redirect 2", XCB_CW_OVERRIDE_REDIRECT, {2}, XCB_VALUE, 2},
        {"no such background pixmap", XCB_CW_BACK_PIXMAP, {0x7654321}, XCB_PIXMAP, 0x7654321},
        {"background of another depth", XCB_CW_BACK_PIXMAP, {depth8}, XCB_MATCH, ~0u},
        {"border of another depth", XCB_CW_BORDER_PIXMAP, {depth8}, XCB_MATCH, ~0u},
        {"no such cursor", XCB_CW_CURSOR, {0x7654321}, XCB_CURSOR, 0x7654321},
        {"event mask bit 25", XCB_CW_EVENT_MASK, {1u << 25}, XCB_VALUE, 1u << 25},
        {"do-not-propagate Exposure",
         XCB_CW_DONT_PROPAGATE,
         {XCB_EVENT_MASK_EXPOSURE},
         XCB_VALUE,
         XCB_EVENT_MASK_EXPOSURE},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        uint32_t value = 0;
        uint32_t wid = xcb_generate_id(c);
        EXPECT_EQ(ErrorOf(c,
                          xcb_create_window_checked(c, 0, wid, root_, 0, 0, 5, 5, 0,
                                                    XCB_WINDOW_CLASS_INPUT_OUTPUT, 0, k.mask,
                                                    k.values.data()),
                          &value),
                  k.error);
        if (k.value != ~0u) {
            EXPECT_EQ(value, k.value);
        }
    }
    EXPECT_EQ(Children(c, root_), before);
    // The 8-bit fields take the low byte only; a matching pixmap is taken.
    uint32_t ok =
        Create(root_, 0, 0, 5, 5, 0, XCB_CW_BACK_PIXMAP | XCB_CW_SAVE_UNDER, {depth24, 0x100});
    auto *wa = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, ok), nullptr);
    ASSERT_TRUE(wa);
    EXPECT_EQ(wa->save_under, 0);
    free(wa);
    // InputOnly windows take only some attributes.
    uint32_t io = xcb_generate_id(c);
    uint32_t pixel = 0;
    EXPECT_EQ(ErrorOf(c, xcb_create_window_checked(c, 0, io, root_, 0, 0, 5, 5, 0,
                                                   XCB_WINDOW_CLASS_INPUT_ONLY, 0,
                                                   XCB_CW_BACK_PIXEL, &pixel)),
              XCB_MATCH);
}

// Value lists of random masks and values (seeded, so every run is the
// same): each request either makes a window or fails with an error, and the
// server keeps serving and ends cleanly (TearDown).
TEST_F(WindowTest, RandomAttributeListsNeverHurtTheServer)
{
    RawClient raw(server_.display());
    ASSERT_TRUE(raw.connected());
    auto setup = raw.setUp('l');
    ASSERT_TRUE(setup && setup->success == 1);
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    uint32_t parent = root_;
    for (int i = 1; i <= 300; i++) {
        uint32_t mask = next() & 0x7fff;
        std::vector<uint32_t> values;
        for (uint32_t m = mask; m; m &= m - 1) {
            uint32_t v = next();
            // Small values and existing ids make the interesting cases.
            switch (next() % 4) {
            case 0:
                v %= 4;
                break;
            case 1:
                v = parent;
                break;
            case 2:
                v %= 12;
                break;
            }
            values.push_back(v);
        }
        WireWriter w(false);
        uint32_t wid = setup->ridBase | (uint32_t)i;
        w.u8(1).u8(uint8_t(next() % 3 ? 0 : 24)).u16(uint16_t(8 + values.size()));
        w.u32(wid).u32(parent).u16(uint16_t(next() % 50)).u16(uint16_t(next() % 50));
        w.u16(uint16_t(1 + next() % 30)).u16(uint16_t(1 + next() % 30)).u16(uint16_t(next() % 3));
        w.u16(uint16_t(next() % 3)).u32(0).u32(mask);
        for (uint32_t v : values)
            w.u32(v);
        // Map it (or fail to find it) and ask for its geometry; the answer
        // is a reply or an error, 32 bytes, possibly after events.
        ASSERT_TRUE(raw.send(w.take()));
        WireWriter map(false);
        map.u8(XCB_MAP_WINDOW).u8(0).u16(2).u32(wid);
        ASSERT_TRUE(raw.send(map.take()));
        if (i % 7 == 0)
            parent = wid;  // sometimes nest deeper
    }
    // Everything was handled: a round trip on this client still answers.
    WireWriter q(false);
    q.u8(XCB_GET_INPUT_FOCUS).u8(0).u16(1);
    ASSERT_TRUE(raw.send(q.take()));
    for (;;) {
        Bytes answer;
        ASSERT_TRUE(raw.read(32, answer));
        if (answer[0] == 1) {
            EXPECT_EQ(answer[2] | answer[3] << 8, 601);  // the last request's sequence
            break;
        }
    }
    EXPECT_TRUE(tarn::test::RoundTrip(c_.get()));
}

TEST_F(WindowTest, GetInputFocusAnswersPointerRoot)
{
    auto *r = xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->focus, uint32_t(XCB_INPUT_FOCUS_POINTER_ROOT));
    EXPECT_EQ(r->revert_to, XCB_INPUT_FOCUS_NONE);
    free(r);
}

TEST_F(WindowTest, ByteSwappedClientCreatesMapsAndListsWindows)
{
    RawClient raw(server_.display());
    ASSERT_TRUE(raw.connected());
    auto setup = raw.setUp('B');
    ASSERT_TRUE(setup && setup->success == 1);
    const uint32_t a = setup->ridBase | 1, b = setup->ridBase | 2;
    auto create = [&](uint32_t wid, int16_t x, std::vector<uint32_t> values, uint32_t mask) {
        WireWriter w(true);
        w.u8(1).u8(0).u16(uint16_t(8 + values.size())).u32(wid).u32(root_);
        w.u16(uint16_t(x)).u16(4).u16(20).u16(10).u16(1).u16(1).u32(0).u32(mask);
        for (uint32_t v : values)
            w.u32(v);
        return w.take();
    };
    auto resource = [](uint8_t major, uint32_t id) {
        WireWriter w(true);
        w.u8(major).u8(0).u16(2).u32(id);
        return w.take();
    };
    ASSERT_TRUE(raw.send(create(a, -3, {0x123456, XCB_EVENT_MASK_STRUCTURE_NOTIFY},
                                XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK)));
    ASSERT_TRUE(raw.send(create(b, 30, {}, 0)));
    ASSERT_TRUE(raw.send(resource(XCB_MAP_WINDOW, a)));
    ASSERT_TRUE(raw.send(resource(XCB_GET_GEOMETRY, a)));

    Bytes event, reply;
    ASSERT_TRUE(raw.read(32, event));
    WireReader ev(event, true);
    EXPECT_EQ(ev.u8(), XCB_MAP_NOTIFY);
    ev.u8();
    EXPECT_EQ(ev.u16(), 3);  // sequence number of the MapWindow
    EXPECT_EQ(ev.u32(), a);  // event window
    EXPECT_EQ(ev.u32(), a);

    ASSERT_TRUE(raw.read(32, reply));
    WireReader geo(reply, true);
    EXPECT_EQ(geo.u8(), 1);
    EXPECT_EQ(geo.u8(), 24);  // depth
    EXPECT_EQ(geo.u16(), 4);
    EXPECT_EQ(geo.u32(), 0u);
    EXPECT_EQ(geo.u32(), root_);
    EXPECT_EQ(int16_t(geo.u16()), -3);
    EXPECT_EQ(geo.u16(), 4);
    EXPECT_EQ(geo.u16(), 20);
    EXPECT_EQ(geo.u16(), 10);
    EXPECT_EQ(geo.u16(), 1);

    ASSERT_TRUE(raw.send(resource(XCB_QUERY_TREE, root_)));
    Bytes treeReply;
    ASSERT_TRUE(raw.read(40, treeReply));
    WireReader tree(treeReply, true);
    EXPECT_EQ(tree.u8(), 1);
    tree.u8();
    EXPECT_EQ(tree.u16(), 5);
    EXPECT_EQ(tree.u32(), 2u);  // reply length: the two ids
    EXPECT_EQ(tree.u32(), root_);
    EXPECT_EQ(tree.u32(), 0u);
    EXPECT_EQ(tree.u16(), 2);
    tree.pad(14);
    EXPECT_EQ(tree.u32(), a);  // bottom of the stack first
    EXPECT_EQ(tree.u32(), b);
}

}  // namespace
