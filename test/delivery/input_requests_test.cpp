// Core input requests through a real server: crossing events of warps,
// GrabPointer statuses, focus events and revert-to, SendEvent propagation
// and destinations, and bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>

#include "xcbfixture.h"

namespace {

using Conn = tarn::test::XcbClient;

class InputRequests : public tarn::test::TwoClientTest {
  protected:
    InputRequests() : TwoClientTest("320x200x24") {}

    xcb_window_t Window(Conn &conn, xcb_window_t parent, int x, int y, int w, int h, uint32_t mask,
                        bool map = true)
    {
        xcb_window_t id = xcb_generate_id(conn.c);
        uint32_t values[] = {mask};
        xcb_create_window(conn.c, XCB_COPY_FROM_PARENT, id, parent, (int16_t)x, (int16_t)y,
                          (uint16_t)w, (uint16_t)h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
        if (map)
            xcb_map_window(conn.c, id);
        Sync(conn);
        return id;
    }

    // Every event received so far, after a round trip.
    std::vector<xcb_generic_event_t> Drain(Conn &conn)
    {
        Sync(conn);
        std::vector<xcb_generic_event_t> out;
        while (xcb_generic_event_t *ev = xcb_poll_for_event(conn.c)) {
            out.push_back(*ev);
            free(ev);
        }
        return out;
    }

    void Warp(Conn &conn, xcb_window_t dst, int x, int y)
    {
        xcb_warp_pointer(conn.c, XCB_NONE, dst, 0, 0, 0, 0, (int16_t)x, (int16_t)y);
    }

    // The crossing or focus events received, as {type, detail, window}.
    struct Crossing {
        int type, detail;
        xcb_window_t window;
        bool operator==(const Crossing &o) const
        {
            return type == o.type && detail == o.detail && window == o.window;
        }
    };
    std::vector<Crossing> Crossings(Conn &conn)
    {
        std::vector<Crossing> out;
        for (auto &ev : Drain(conn)) {
            int type = ev.response_type & 0x7f;
            if (type == XCB_ENTER_NOTIFY || type == XCB_LEAVE_NOTIFY) {
                auto *e = reinterpret_cast<xcb_enter_notify_event_t *>(&ev);
                out.push_back({type, e->detail, e->event});
            } else if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
                auto *e = reinterpret_cast<xcb_focus_in_event_t *>(&ev);
                out.push_back({type, e->detail, e->event});
            }
        }
        return out;
    }

};

constexpr uint32_t kCross = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
constexpr int E = XCB_ENTER_NOTIFY, L = XCB_LEAVE_NOTIFY;

TEST_F(InputRequests, WarpPointerCrossingDetails)
{
    xcb_window_t top = Window(a_, a_.root, 0, 0, 320, 200, kCross);
    xcb_window_t w1 = Window(a_, top, 10, 10, 50, 50, kCross);
    xcb_window_t w2 = Window(a_, top, 100, 10, 80, 80, kCross);
    xcb_window_t w3 = Window(a_, w2, 10, 10, 20, 20, kCross);
    Warp(a_, a_.root, 300, 190);
    Drain(a_);

    struct Step {
        xcb_window_t dst;
        int x, y;
        std::vector<Crossing> expect;
    } steps[] = {
        {w1, 5, 5, {{L, XCB_NOTIFY_DETAIL_INFERIOR, top}, {E, XCB_NOTIFY_DETAIL_ANCESTOR, w1}}},
        {w2, 60, 60, {{L, XCB_NOTIFY_DETAIL_NONLINEAR, w1}, {E, XCB_NOTIFY_DETAIL_NONLINEAR, w2}}},
        {w3, 5, 5, {{L, XCB_NOTIFY_DETAIL_INFERIOR, w2}, {E, XCB_NOTIFY_DETAIL_ANCESTOR, w3}}},
        {w1,
         5,
         5,
         {{L, XCB_NOTIFY_DETAIL_NONLINEAR, w3},
          {L, XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL, w2},
          {E, XCB_NOTIFY_DETAIL_NONLINEAR, w1}}},
        {w3,
         2,
         2,
         {{L, XCB_NOTIFY_DETAIL_NONLINEAR, w1},
          {E, XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL, w2},
          {E, XCB_NOTIFY_DETAIL_NONLINEAR, w3}}},
        {a_.root,
         300,
         190,
         {{L, XCB_NOTIFY_DETAIL_ANCESTOR, w3},
          {L, XCB_NOTIFY_DETAIL_VIRTUAL, w2},
          {E, XCB_NOTIFY_DETAIL_INFERIOR, top}}},
    };
    int i = 0;
    for (const Step &s : steps) {
        Warp(a_, s.dst, s.x, s.y);
        EXPECT_EQ(Crossings(a_), s.expect) << "step " << i;
        i++;
    }
    // A warp beyond the right edge stops at width - 1.
    Warp(a_, a_.root, 1000, 5);
    auto *q = xcb_query_pointer_reply(a_.c, xcb_query_pointer(a_.c, a_.root), nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->root_x, 319);
    EXPECT_EQ(q->root_y, 5);
    free(q);
}

TEST_F(InputRequests, QueryPointerReportsTheChildAndWindowCoordinates)
{
    xcb_window_t w = Window(a_, a_.root, 40, 30, 50, 50, 0);
    Warp(a_, w, 7, 9);
    auto *q = xcb_query_pointer_reply(a_.c, xcb_query_pointer(a_.c, a_.root), nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->child, w);
    EXPECT_EQ(q->root_x, 47);
    EXPECT_EQ(q->root_y, 39);
    EXPECT_TRUE(q->same_screen);
    free(q);
    q = xcb_query_pointer_reply(a_.c, xcb_query_pointer(a_.c, w), nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->win_x, 7);
    EXPECT_EQ(q->win_y, 9);
    EXPECT_EQ(q->child, XCB_NONE);
    free(q);
}

TEST_F(InputRequests, GrabPointerStatuses)
{
    xcb_window_t mapped = Window(a_, a_.root, 0, 0, 20, 20, 0);
    xcb_window_t unmapped = Window(a_, a_.root, 0, 0, 20, 20, 0, false);
    auto grab = [](Conn &conn, xcb_window_t w, xcb_timestamp_t t, uint8_t pmode = 1) {
        auto *r = xcb_grab_pointer_reply(
            conn.c,
            xcb_grab_pointer(conn.c, 0, w, 0, pmode, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, t),
            nullptr);
        int status = r ? r->status : -1;
        free(r);
        return status;
    };
    EXPECT_EQ(grab(a_, unmapped, XCB_CURRENT_TIME), XCB_GRAB_STATUS_NOT_VIEWABLE);
    EXPECT_EQ(grab(a_, mapped, 0xfffffff0u), XCB_GRAB_STATUS_INVALID_TIME);
    EXPECT_EQ(grab(a_, mapped, XCB_CURRENT_TIME), XCB_GRAB_STATUS_SUCCESS);
    EXPECT_EQ(grab(b_, b_.root, XCB_CURRENT_TIME), XCB_GRAB_STATUS_ALREADY_GRABBED);
    // A time before the last activation loses.
    EXPECT_EQ(grab(a_, mapped, 1), XCB_GRAB_STATUS_INVALID_TIME);
    xcb_ungrab_pointer(a_.c, XCB_CURRENT_TIME);
    Sync(a_);
    EXPECT_EQ(grab(b_, b_.root, XCB_CURRENT_TIME), XCB_GRAB_STATUS_SUCCESS);
    xcb_ungrab_pointer(b_.c, XCB_CURRENT_TIME);
    Sync(b_);

    // A keyboard grab freezing the pointer leaves other clients GrabFrozen.
    auto *k = xcb_grab_keyboard_reply(a_.c,
                                      xcb_grab_keyboard(a_.c, 0, a_.root, XCB_CURRENT_TIME,
                                                        XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC),
                                      nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->status, XCB_GRAB_STATUS_SUCCESS);
    free(k);
    EXPECT_EQ(grab(b_, b_.root, XCB_CURRENT_TIME), XCB_GRAB_STATUS_FROZEN);
    xcb_ungrab_keyboard(a_.c, XCB_CURRENT_TIME);
    Sync(a_);
    EXPECT_EQ(grab(b_, b_.root, XCB_CURRENT_TIME), XCB_GRAB_STATUS_SUCCESS);
}

TEST_F(InputRequests, GrabbingGivesGrabCrossingsAndUnmappingEndsTheGrab)
{
    xcb_window_t w1 = Window(a_, a_.root, 10, 10, 50, 50, kCross);
    xcb_window_t w2 = Window(a_, a_.root, 100, 10, 50, 50, kCross);
    Warp(a_, w1, 5, 5);
    Drain(a_);
    auto *r = xcb_grab_pointer_reply(a_.c,
                                     xcb_grab_pointer(a_.c, 0, w2, kCross, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                                      XCB_CURRENT_TIME),
                                     nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, XCB_GRAB_STATUS_SUCCESS);
    free(r);
    std::vector<xcb_generic_event_t> evs = Drain(a_);
    ASSERT_EQ(evs.size(), 2u);
    auto *leave = reinterpret_cast<xcb_leave_notify_event_t *>(&evs[0]);
    auto *enter = reinterpret_cast<xcb_enter_notify_event_t *>(&evs[1]);
    EXPECT_EQ(leave->response_type, XCB_LEAVE_NOTIFY);
    EXPECT_EQ(leave->mode, XCB_NOTIFY_MODE_GRAB);
    EXPECT_EQ(leave->event, w1);
    EXPECT_EQ(enter->response_type, XCB_ENTER_NOTIFY);
    EXPECT_EQ(enter->mode, XCB_NOTIFY_MODE_GRAB);
    EXPECT_EQ(enter->event, w2);

    // The grab window going unviewable ends the grab with ungrab crossings.
    xcb_unmap_window(a_.c, w2);
    evs = Drain(a_);
    bool ungrabEnter = false;
    for (auto &ev : evs)
        if ((ev.response_type & 0x7f) == XCB_ENTER_NOTIFY &&
            reinterpret_cast<xcb_enter_notify_event_t *>(&ev)->mode == XCB_NOTIFY_MODE_UNGRAB &&
            reinterpret_cast<xcb_enter_notify_event_t *>(&ev)->event == w1)
            ungrabEnter = true;
    EXPECT_TRUE(ungrabEnter);
    auto *g = xcb_grab_pointer_reply(b_.c,
                                     xcb_grab_pointer(b_.c, 0, b_.root, 0, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                                      XCB_CURRENT_TIME),
                                     nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->status, XCB_GRAB_STATUS_SUCCESS);
    free(g);
}

TEST_F(InputRequests, FocusEventsBetweenBranches)
{
    constexpr uint32_t kFocus = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_window_t a = Window(a_, a_.root, 0, 0, 40, 40, kFocus);
    xcb_window_t a1 = Window(a_, a, 0, 0, 10, 10, kFocus);
    xcb_window_t b = Window(a_, a_.root, 50, 0, 40, 40, kFocus);
    xcb_window_t b1 = Window(a_, b, 0, 0, 10, 10, kFocus);
    constexpr int I = XCB_FOCUS_IN, O = XCB_FOCUS_OUT;
    auto focus = [&](xcb_window_t w) {
        xcb_set_input_focus(a_.c, XCB_INPUT_FOCUS_NONE, w, XCB_CURRENT_TIME);
        return Crossings(a_);
    };
    focus(a);
    EXPECT_EQ(focus(a1), (std::vector<Crossing>{{O, XCB_NOTIFY_DETAIL_INFERIOR, a},
                                                {I, XCB_NOTIFY_DETAIL_ANCESTOR, a1}}));
    EXPECT_EQ(focus(b1), (std::vector<Crossing>{{O, XCB_NOTIFY_DETAIL_NONLINEAR, a1},
                                                {O, XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL, a},
                                                {I, XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL, b},
                                                {I, XCB_NOTIFY_DETAIL_NONLINEAR, b1}}));
    EXPECT_EQ(focus(b), (std::vector<Crossing>{{O, XCB_NOTIFY_DETAIL_ANCESTOR, b1},
                                               {I, XCB_NOTIFY_DETAIL_INFERIOR, b}}));
    EXPECT_EQ(focus(b), std::vector<Crossing>{});
}

TEST_F(InputRequests, FocusRevertsByRevertTo)
{
    xcb_window_t parent = Window(a_, a_.root, 0, 0, 40, 40, 0);
    struct Case {
        uint8_t revert;
        xcb_window_t expect;
    } cases[] = {{XCB_INPUT_FOCUS_PARENT, parent},
                 {XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT},
                 {XCB_INPUT_FOCUS_NONE, XCB_NONE}};
    for (const Case &c : cases) {
        xcb_window_t w = Window(a_, parent, 0, 0, 10, 10, 0);
        xcb_set_input_focus(a_.c, c.revert, w, XCB_CURRENT_TIME);
        auto *f = xcb_get_input_focus_reply(a_.c, xcb_get_input_focus(a_.c), nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->focus, w);
        EXPECT_EQ(f->revert_to, c.revert);
        free(f);
        xcb_destroy_window(a_.c, w);
        f = xcb_get_input_focus_reply(a_.c, xcb_get_input_focus(a_.c), nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->focus, c.expect) << (int)c.revert;
        if (c.revert == XCB_INPUT_FOCUS_PARENT) {
            EXPECT_EQ(f->revert_to, XCB_INPUT_FOCUS_NONE);
        }
        free(f);
    }
    // Unmapped windows and bad revert-to values are refused.
    xcb_window_t hidden = Window(a_, a_.root, 0, 0, 10, 10, 0, false);
    xcb_generic_error_t *e = xcb_request_check(
        a_.c, xcb_set_input_focus_checked(a_.c, XCB_INPUT_FOCUS_NONE, hidden, XCB_CURRENT_TIME));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error_code, XCB_MATCH);
    free(e);
    e = xcb_request_check(a_.c, xcb_set_input_focus_checked(a_.c, 7, parent, XCB_CURRENT_TIME));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error_code, XCB_VALUE);
    free(e);
}

TEST_F(InputRequests, SendEventPropagationAndDestinations)
{
    constexpr uint32_t kKey = XCB_EVENT_MASK_KEY_PRESS;
    xcb_window_t top = Window(b_, b_.root, 0, 0, 60, 60, kKey);
    xcb_window_t mid = Window(a_, top, 0, 0, 40, 40, 0);
    xcb_window_t leaf = Window(a_, mid, 0, 0, 20, 20, 0);
    Drain(b_);
    xcb_key_press_event_t ev{};
    ev.response_type = XCB_KEY_PRESS;
    ev.detail = 38;
    ev.event = leaf;

    // Propagation from the leaf reaches the selecting ancestor, flagged sent.
    xcb_send_event(a_.c, 1, leaf, kKey, reinterpret_cast<const char *>(&ev));
    Sync(a_);
    auto evs = Drain(b_);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].response_type, XCB_KEY_PRESS | 0x80);
    EXPECT_EQ(reinterpret_cast<xcb_key_press_event_t *>(&evs[0])->detail, 38);

    // Without propagation nothing reaches the ancestor.
    xcb_send_event(a_.c, 0, leaf, kKey, reinterpret_cast<const char *>(&ev));
    Sync(a_);
    EXPECT_TRUE(Drain(b_).empty());

    // A do-not-propagate mask on a window between stops it.
    xcb_window_t stop = xcb_generate_id(a_.c);
    uint32_t dnp[] = {kKey};
    xcb_create_window(a_.c, XCB_COPY_FROM_PARENT, stop, top, 0, 0, 30, 30, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_DONT_PROPAGATE,
                      dnp);
    xcb_window_t below = Window(a_, stop, 0, 0, 10, 10, 0);
    xcb_send_event(a_.c, 1, below, kKey, reinterpret_cast<const char *>(&ev));
    Sync(a_);
    EXPECT_TRUE(Drain(b_).empty());

    // An empty mask reaches the window's creator only.
    xcb_send_event(a_.c, 0, top, 0, reinterpret_cast<const char *>(&ev));
    Sync(a_);
    EXPECT_EQ(Drain(b_).size(), 1u);

    // PointerWindow and InputFocus name the window under the pointer and the focus.
    Warp(a_, top, 50, 50);
    xcb_send_event(a_.c, 0, XCB_SEND_EVENT_DEST_POINTER_WINDOW, kKey,
                   reinterpret_cast<const char *>(&ev));
    Sync(a_);
    EXPECT_EQ(Drain(b_).size(), 1u);
    xcb_set_input_focus(a_.c, XCB_INPUT_FOCUS_NONE, top, XCB_CURRENT_TIME);
    xcb_send_event(a_.c, 0, XCB_SEND_EVENT_DEST_ITEM_FOCUS, kKey,
                   reinterpret_cast<const char *>(&ev));
    Sync(a_);
    EXPECT_EQ(Drain(b_).size(), 1u);

    // An event code outside the core range is refused.
    ev.response_type = 40;
    xcb_generic_error_t *e = xcb_request_check(
        a_.c, xcb_send_event_checked(a_.c, 0, top, kKey, reinterpret_cast<const char *>(&ev)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error_code, XCB_VALUE);
    EXPECT_EQ(e->resource_id, 40u);
    free(e);
    EXPECT_TRUE(Drain(b_).empty());
}

TEST_F(InputRequests, PassiveGrabRequestsCheckTheirValues)
{
    struct Case {
        xcb_void_cookie_t cookie;
        uint32_t bad;
    } cases[] = {
        {xcb_grab_key_checked(a_.c, 0, a_.root, 0, 7, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), 7},
        {xcb_grab_key_checked(a_.c, 0, a_.root, 0, 38, 2, XCB_GRAB_MODE_ASYNC), 2},
        {xcb_grab_button_checked(a_.c, 0, a_.root, XCB_EVENT_MASK_BUTTON_PRESS, 3,
                                 XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, 1, 0),
         3},
        {xcb_grab_button_checked(a_.c, 0, a_.root, 0x1, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                 XCB_NONE, XCB_NONE, 1, 0),
         1},
    };
    for (const Case &c : cases) {
        xcb_generic_error_t *e = xcb_request_check(a_.c, c.cookie);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->error_code, XCB_VALUE);
        EXPECT_EQ(e->resource_id, c.bad);
        free(e);
    }
    // AnyKey and a key in range are accepted; a second client's matching grab is refused.
    EXPECT_EQ(
        xcb_request_check(a_.c, xcb_grab_key_checked(a_.c, 0, a_.root, XCB_MOD_MASK_ANY, 0,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
        nullptr);
    xcb_generic_error_t *e =
        xcb_request_check(b_.c, xcb_grab_key_checked(b_.c, 0, b_.root, 0, 38, XCB_GRAB_MODE_ASYNC,
                                                     XCB_GRAB_MODE_ASYNC));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error_code, XCB_ACCESS);
    free(e);
    xcb_ungrab_key(a_.c, 0, a_.root, XCB_MOD_MASK_ANY);
    Sync(a_);
    EXPECT_EQ(
        xcb_request_check(b_.c, xcb_grab_key_checked(b_.c, 0, b_.root, 0, 38, XCB_GRAB_MODE_ASYNC,
                                                     XCB_GRAB_MODE_ASYNC)),
        nullptr);
    e = xcb_request_check(a_.c, xcb_allow_events_checked(a_.c, 8, XCB_CURRENT_TIME));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error_code, XCB_VALUE);
    free(e);
}

TEST_F(InputRequests, PointerMappingChecksAndMappingNotify)
{
    auto *m = xcb_get_pointer_mapping_reply(a_.c, xcb_get_pointer_mapping(a_.c), nullptr);
    ASSERT_NE(m, nullptr);
    int n = xcb_get_pointer_mapping_map_length(m);
    ASSERT_GE(n, 3);
    std::vector<uint8_t> original(xcb_get_pointer_mapping_map(m),
                                  xcb_get_pointer_mapping_map(m) + n);
    free(m);
    EXPECT_EQ(original[0], 1);
    EXPECT_EQ(original[2], 3);

    std::vector<uint8_t> repeated = original;
    repeated[1] = 1;
    auto *r = xcb_set_pointer_mapping_reply(
        a_.c, xcb_set_pointer_mapping(a_.c, (uint8_t)n, repeated.data()), nullptr);
    EXPECT_EQ(r, nullptr);
    std::vector<uint8_t> shortMap(original.begin(), original.begin() + 2);
    xcb_generic_error_t *e = nullptr;
    r = xcb_set_pointer_mapping_reply(a_.c, xcb_set_pointer_mapping(a_.c, 2, shortMap.data()), &e);
    EXPECT_EQ(r, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error_code, XCB_VALUE);
    EXPECT_EQ(e->resource_id, 2u);
    free(e);
    // Nothing changed.
    m = xcb_get_pointer_mapping_reply(a_.c, xcb_get_pointer_mapping(a_.c), nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(
        std::vector<uint8_t>(xcb_get_pointer_mapping_map(m), xcb_get_pointer_mapping_map(m) + n),
        original);
    free(m);

    Drain(b_);
    std::vector<uint8_t> zeros = original;
    zeros[0] = 0;
    zeros[1] = 0;
    r = xcb_set_pointer_mapping_reply(a_.c, xcb_set_pointer_mapping(a_.c, (uint8_t)n, zeros.data()),
                                      nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, XCB_MAPPING_STATUS_SUCCESS);
    free(r);
    bool notified = false;
    for (auto &ev : Drain(b_))
        if ((ev.response_type & 0x7f) == XCB_MAPPING_NOTIFY &&
            reinterpret_cast<xcb_mapping_notify_event_t *>(&ev)->request == XCB_MAPPING_POINTER)
            notified = true;
    EXPECT_TRUE(notified);
}

TEST_F(InputRequests, PointerAndKeyboardControls)
{
    xcb_generic_error_t *e =
        xcb_request_check(a_.c, xcb_change_pointer_control_checked(a_.c, 3, 0, 0, 1, 0));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error_code, XCB_VALUE);
    free(e);
    EXPECT_EQ(xcb_request_check(a_.c, xcb_change_pointer_control_checked(a_.c, 3, 2, 7, 1, 1)),
              nullptr);
    auto *p = xcb_get_pointer_control_reply(a_.c, xcb_get_pointer_control(a_.c), nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->acceleration_numerator, 3);
    EXPECT_EQ(p->acceleration_denominator, 2);
    EXPECT_EQ(p->threshold, 7);
    free(p);
    EXPECT_EQ(xcb_request_check(a_.c, xcb_change_pointer_control_checked(a_.c, -1, -1, -1, 1, 1)),
              nullptr);
    p = xcb_get_pointer_control_reply(a_.c, xcb_get_pointer_control(a_.c), nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->acceleration_numerator, 2);
    EXPECT_EQ(p->acceleration_denominator, 1);
    EXPECT_EQ(p->threshold, 4);
    free(p);

    auto *k = xcb_get_keyboard_control_reply(a_.c, xcb_get_keyboard_control(a_.c), nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->bell_percent, 50);
    free(k);
    auto *q = xcb_query_keymap_reply(a_.c, xcb_query_keymap(a_.c), nullptr);
    ASSERT_NE(q, nullptr);
    for (uint8_t byte : q->keys)
        EXPECT_EQ(byte, 0);
    free(q);
}

TEST_F(InputRequests, GetMotionEventsAnswersAndChecksItsWindow)
{
    xcb_window_t w = Window(a_, a_.root, 0, 0, 100, 100, 0);
    Warp(a_, w, 10, 10);
    Warp(a_, w, 20, 20);
    auto *r = xcb_get_motion_events_reply(a_.c, xcb_get_motion_events(a_.c, w, 0, XCB_CURRENT_TIME),
                                          nullptr);
    ASSERT_NE(r, nullptr);
    int n = xcb_get_motion_events_events_length(r);
    xcb_timecoord_t *tc = xcb_get_motion_events_events(r);
    for (int i = 0; i < n; i++) {
        EXPECT_GE(tc[i].x, -1);
        EXPECT_LT(tc[i].x, 101);
    }
    free(r);
    xcb_generic_error_t *e = nullptr;
    r = xcb_get_motion_events_reply(a_.c, xcb_get_motion_events(a_.c, 0x7fffff, 0, 0), &e);
    EXPECT_EQ(r, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error_code, XCB_WINDOW);
    free(e);
}

TEST_F(InputRequests, StaleFocusTimesAreIgnoredAndKeyboardGrabsGiveGrabFocusEvents)
{
    constexpr uint32_t kFocus = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_window_t a = Window(a_, a_.root, 0, 0, 40, 40, kFocus);
    xcb_window_t b = Window(a_, a_.root, 50, 0, 40, 40, kFocus);
    xcb_set_input_focus(a_.c, XCB_INPUT_FOCUS_NONE, a, XCB_CURRENT_TIME);
    Sync(a_);
    // A time before the last focus change changes nothing and is no error.
    EXPECT_EQ(
        xcb_request_check(a_.c, xcb_set_input_focus_checked(a_.c, XCB_INPUT_FOCUS_NONE, b, 1)),
        nullptr);
    auto *f = xcb_get_input_focus_reply(a_.c, xcb_get_input_focus(a_.c), nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->focus, a);
    free(f);
    Drain(a_);

    auto *k = xcb_grab_keyboard_reply(
        a_.c,
        xcb_grab_keyboard(a_.c, 0, b, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->status, XCB_GRAB_STATUS_SUCCESS);
    free(k);
    auto modes = [&] {
        std::vector<std::pair<int, int>> out;
        for (auto &ev : Drain(a_)) {
            int type = ev.response_type & 0x7f;
            if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT)
                out.push_back({type, reinterpret_cast<xcb_focus_in_event_t *>(&ev)->mode});
        }
        return out;
    };
    EXPECT_EQ(modes(), (std::vector<std::pair<int, int>>{{XCB_FOCUS_OUT, XCB_NOTIFY_MODE_GRAB},
                                                         {XCB_FOCUS_IN, XCB_NOTIFY_MODE_GRAB}}));
    xcb_ungrab_keyboard(a_.c, XCB_CURRENT_TIME);
    EXPECT_EQ(modes(), (std::vector<std::pair<int, int>>{{XCB_FOCUS_OUT, XCB_NOTIFY_MODE_UNGRAB},
                                                         {XCB_FOCUS_IN, XCB_NOTIFY_MODE_UNGRAB}}));
}

}  // namespace
