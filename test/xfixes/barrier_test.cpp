// Pointer barriers over the wire: made with XFIXES CreatePointerBarrier,
// met by relative XTEST motion, reported as XI 2.3 BarrierHit and
// BarrierLeave events to a client that selected them on the root, released
// with XIBarrierReleasePointer; their errors; and the same requests and
// events for a client of either byte order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/extensions/XI.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/xfixeswire.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "../Xext/wire_ext.h"
#include "../Xi/xi_wire_fixture.h"
#include "server.h"
#include "xcbfixture.h"

namespace tarn::test {
namespace {

template <class T>
std::unique_ptr<T, decltype(&free)> Own(T *p)
{
    return std::unique_ptr<T, decltype(&free)>(p, &free);
}

using Barrier = xcb_input_barrier_hit_event_t;

class BarrierXcbTest : public ServerTest {
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        xcb_connection_t *c = c_.get();
        auto fx = Own(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        ASSERT_TRUE(fx);
        ASSERT_EQ(fx->major_version, 5u);
        auto xi = Own(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 3),
                                                       nullptr));
        ASSERT_TRUE(xi);
        ASSERT_EQ(xi->major_version, 2);
        ASSERT_GE(xi->minor_version, 3);
        xiOp_ = xcb_get_extension_data(c, &xcb_input_id)->major_opcode;
        xiError_ = xcb_get_extension_data(c, &xcb_input_id)->first_error;
        fixesError_ = xcb_get_extension_data(c, &xcb_xfixes_id)->first_error;
        ASSERT_EQ(Select(c, root_), 0);
        FindDevices();
    }

    // Selects BarrierHit and BarrierLeave of every master on window.
    static int Select(xcb_connection_t *c, xcb_window_t window)
    {
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } m{{XIAllMasterDevices, 1}, XI_BarrierHitMask | XI_BarrierLeaveMask};
        auto e = Own(xcb_request_check(c, xcb_input_xi_select_events_checked(c, window, 1, &m.head)));
        return e ? e->error_code : 0;
    }

    // The ids of the master pointer and of the XTEST pointer.
    void FindDevices()
    {
        xcb_connection_t *c = c_.get();
        auto rep = Own(xcb_input_xi_query_device_reply(
            c, xcb_input_xi_query_device(c, XIAllDevices), nullptr));
        ASSERT_TRUE(rep);
        for (auto it = xcb_input_xi_query_device_infos_iterator(rep.get()); it.rem;
             xcb_input_xi_device_info_next(&it)) {
            const std::string name(xcb_input_xi_device_info_name(it.data),
                                   xcb_input_xi_device_info_name_length(it.data));
            if (it.data->type == XIMasterPointer && master_ == 0)
                master_ = it.data->deviceid;
            if (name == "Virtual core XTEST pointer")
                xtest_ = it.data->deviceid;
            if (name == "Virtual core XTEST keyboard")
                slaveKeyboard_ = it.data->deviceid;
        }
        ASSERT_NE(master_, 0);
        ASSERT_NE(xtest_, 0);
        ASSERT_NE(slaveKeyboard_, 0);
    }

    int Create(xcb_xfixes_barrier_t id, int x1, int y1, int x2, int y2, uint32_t dirs,
               std::vector<uint16_t> devices = {}, xcb_window_t win = 0, uint32_t *value = nullptr)
    {
        return ErrorOf(xcb_xfixes_create_pointer_barrier_checked(
                           c_.get(), id, win ? win : root_, (uint16_t)x1, (uint16_t)y1,
                           (uint16_t)x2, (uint16_t)y2, dirs, (uint16_t)devices.size(),
                           devices.data()),
                       value);
    }
    int Release(xcb_xfixes_barrier_t id, uint32_t eventid, int device = 0, uint32_t *value = nullptr)
    {
        xcb_input_barrier_release_pointer_info_t info{};
        info.deviceid = (xcb_input_device_id_t)(device ? device : master_);
        info.barrier = id;
        info.eventid = eventid;
        return ErrorOf(xcb_input_xi_barrier_release_pointer_checked(c_.get(), 1, &info), value);
    }
    int ErrorOf(xcb_void_cookie_t ck, uint32_t *value = nullptr)
    {
        auto e = Own(xcb_request_check(c_.get(), ck));
        if (e && value)
            *value = reinterpret_cast<xcb_value_error_t *>(e.get())->bad_value;
        return e ? e->error_code : 0;
    }

    // An absolute warp, which no barrier constrains; events it makes are
    // dropped.
    void Warp(int x, int y)
    {
        xcb_warp_pointer(c_.get(), XCB_NONE, root_, 0, 0, 0, 0, (int16_t)x, (int16_t)y);
        Events();
    }
    // A relative XTEST motion, the kind barriers constrain.
    void Move(int dx, int dy)
    {
        xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE,
                            (int16_t)dx, (int16_t)dy, 0);
    }
    std::pair<int, int> Pos()
    {
        auto p = Own(xcb_query_pointer_reply(c_.get(), xcb_query_pointer(c_.get(), root_), nullptr));
        return p ? std::make_pair((int)p->root_x, (int)p->root_y) : std::make_pair(-1, -1);
    }
    // The barrier events received before a round trip on connection c.
    std::vector<Barrier> Events(xcb_connection_t *c = nullptr)
    {
        c = c ? c : c_.get();
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::vector<Barrier> out;
        while (auto e = Own(xcb_poll_for_queued_event(c))) {
            if ((e->response_type & 0x7f) != XCB_GE_GENERIC)
                continue;
            auto *ge = reinterpret_cast<xcb_ge_generic_event_t *>(e.get());
            if (ge->extension != xiOp_ ||
                (ge->event_type != XCB_INPUT_BARRIER_HIT && ge->event_type != XCB_INPUT_BARRIER_LEAVE))
                continue;
            Barrier b;
            memcpy(&b, e.get(), sizeof b);
            out.push_back(b);
        }
        return out;
    }

    uint8_t xiOp_ = 0, xiError_ = 0, fixesError_ = 0;
    int master_ = 0, xtest_ = 0, slaveKeyboard_ = 0;
};

// The wall of the issue: at x = 500, blocking motion to the right.
TEST_F(BarrierXcbTest, WallStopsHitsReleasesAndLeaves)
{
    const xcb_xfixes_barrier_t wall = xcb_generate_id(c_.get());
    Warp(400, 300);
    ASSERT_EQ(Create(wall, 500, 0, 500, 1023, XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_X), 0);
    Move(200, 0);
    EXPECT_EQ(Pos(), std::make_pair(499, 300));
    auto ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    const Barrier first = ev[0];
    EXPECT_EQ(first.event_type, XCB_INPUT_BARRIER_HIT);
    EXPECT_EQ(first.deviceid, master_);
    EXPECT_EQ(first.sourceid, xtest_);
    EXPECT_EQ(first.barrier, wall);
    EXPECT_EQ(first.eventid, 1u);
    EXPECT_EQ(first.root, root_);
    EXPECT_EQ(first.event, root_);
    EXPECT_EQ(first.dtime, 0u);
    EXPECT_EQ(first.flags, 0u);
    EXPECT_EQ(first.root_x, 499 << 16);
    EXPECT_EQ(first.root_y, 300 << 16);
    // dx and dy are the motion asked for, not the motion allowed.
    EXPECT_EQ(first.dx.integral, 200);
    EXPECT_EQ(first.dx.frac, 0u);
    EXPECT_EQ(first.dy.integral, 0);
    EXPECT_NE(first.time, 0u);

    // Pressing on: the same event id, dtime since the last hit. A release
    // naming a stale event id changes nothing.
    Move(30, 5);
    EXPECT_EQ(Pos(), std::make_pair(499, 305));
    ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].eventid, 1u);
    EXPECT_EQ(ev[0].dtime, ev[0].time - first.time);
    EXPECT_EQ(ev[0].dx.integral, 30);
    EXPECT_EQ(ev[0].dy.integral, 5);
    EXPECT_EQ(Release(wall, 2), 0);
    Move(30, 0);
    EXPECT_EQ(Pos(), std::make_pair(499, 305));
    ASSERT_EQ(Events().size(), 1u);

    // Released: the next motion passes, and leaving the hit box says the
    // pointer was released.
    EXPECT_EQ(Release(wall, 1), 0);
    Move(100, 0);
    EXPECT_EQ(Pos(), std::make_pair(599, 305));
    ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].event_type, XCB_INPUT_BARRIER_LEAVE);
    EXPECT_EQ(ev[0].eventid, 1u);
    EXPECT_EQ(ev[0].flags, (uint32_t)XCB_INPUT_BARRIER_FLAGS_POINTER_RELEASED);
    EXPECT_EQ(ev[0].barrier, wall);
    EXPECT_EQ(ev[0].root_x, 599 << 16);

    // Leftward passes; the wall blocks again under a new event id, and
    // leaving it without a release carries no flag.
    Move(-150, 0);
    EXPECT_EQ(Pos(), std::make_pair(449, 305));
    EXPECT_TRUE(Events().empty());
    Move(200, 0);
    EXPECT_EQ(Pos(), std::make_pair(499, 305));
    ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].event_type, XCB_INPUT_BARRIER_HIT);
    EXPECT_EQ(ev[0].eventid, 2u);
    EXPECT_EQ(ev[0].dtime, 0u);
    // 498 is the edge of the hit box, 497 outside it.
    Move(-1, 0);
    EXPECT_TRUE(Events().empty());
    Move(-1, 0);
    ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].event_type, XCB_INPUT_BARRIER_LEAVE);
    EXPECT_EQ(ev[0].eventid, 2u);
    EXPECT_EQ(ev[0].flags, 0u);
    EXPECT_EQ(ev[0].root_x, 497 << 16);

    // Destroying the wall while it holds the pointer: a released leave.
    Move(10, 0);
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(ErrorOf(xcb_xfixes_delete_pointer_barrier_checked(c_.get(), wall)), 0);
    ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].event_type, XCB_INPUT_BARRIER_LEAVE);
    EXPECT_EQ(ev[0].flags, (uint32_t)XCB_INPUT_BARRIER_FLAGS_POINTER_RELEASED);
    Move(10, 0);
    EXPECT_EQ(Pos(), std::make_pair(509, 305));
}

TEST_F(BarrierXcbTest, CreateDestroyAndReleaseErrors)
{
    xcb_connection_t *c = c_.get();
    const xcb_xfixes_barrier_t used = xcb_generate_id(c);
    ASSERT_EQ(Create(used, 100, 0, 100, 50, 0), 0);
    const uint32_t bogusWindow = xcb_generate_id(c);
    const uint8_t badDevice = xiError_ + XI_BadDevice;
    const uint8_t badBarrier = fixesError_ + BadBarrier;
    const struct {
        const char *what;
        int x1, y1, x2, y2;
        std::vector<uint16_t> devices;
        uint32_t window;
        int error;
        uint32_t value;  // checked when not ~0
        bool freshId = true;
    } cases[] = {
        {"zero length", 500, 500, 500, 500, {}, 0, XCB_VALUE, ~0u},
        {"neither vertical nor horizontal", 0, 0, 10, 10, {}, 0, XCB_VALUE, ~0u},
        {"vertical at a negative x", -1, 0, -1, 100, {}, 0, XCB_VALUE, ~0u},
        {"horizontal at a negative y", 0, -1, 100, -1, {}, 0, XCB_VALUE, ~0u},
        {"unknown window", 100, 0, 100, 50, {}, bogusWindow, XCB_WINDOW, bogusWindow},
        {"unknown device", 100, 0, 100, 50, {77}, 0, badDevice, 77},
        {"a slave device", 100, 0, 100, 50, {(uint16_t)xtest_}, 0, badDevice, (uint32_t)xtest_},
        {"a good device, then an unknown one",
         100,
         0,
         100,
         50,
         {(uint16_t)master_, 78},
         0,
         badDevice,
         78},
        {"an id in use", 100, 0, 100, 50, {}, 0, XCB_ID_CHOICE, used, false},
        {"a ray, for the master", 600, -1, 600, 50, {(uint16_t)master_}, 0, 0, ~0u},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        const xcb_xfixes_barrier_t id = k.freshId ? xcb_generate_id(c) : used;
        uint32_t value = 0;
        EXPECT_EQ(Create(id, k.x1, k.y1, k.x2, k.y2, 0, k.devices, k.window, &value), k.error);
        if (k.value != ~0u) {
            EXPECT_EQ(value, k.value);
        }
        // A refused barrier leaves nothing to destroy.
        if (k.freshId) {
            EXPECT_EQ(ErrorOf(xcb_xfixes_delete_pointer_barrier_checked(c, id)),
                      k.error ? badBarrier : 0);
        }
    }

    // Unknown barriers; another client's barrier.
    const xcb_xfixes_barrier_t unknown = xcb_generate_id(c);
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(xcb_xfixes_delete_pointer_barrier_checked(c, unknown), &value), badBarrier);
    EXPECT_EQ(value, unknown);
    EXPECT_EQ(Release(unknown, 1, 0, &value), badBarrier);
    EXPECT_EQ(value, unknown);
    EXPECT_EQ(Release(used, 1, 77, &value), badDevice);
    EXPECT_EQ(value, 77u);
    Xcb other(server_.connect());
    auto ov = Own(xcb_xfixes_query_version_reply(other.get(),
                                                 xcb_xfixes_query_version(other.get(), 5, 0), nullptr));
    ASSERT_TRUE(ov);
    auto e = Own(xcb_request_check(other.get(),
                                   xcb_xfixes_delete_pointer_barrier_checked(other.get(), used)));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->error_code, XCB_ACCESS);
    EXPECT_EQ(ErrorOf(xcb_xfixes_delete_pointer_barrier_checked(c, used)), 0);
}

// Directions outside the four known bits, and those across a barrier's
// own line, mean nothing: such a barrier blocks both ways.
TEST_F(BarrierXcbTest, DirectionsThatMeanNothingAreDropped)
{
    const struct {
        const char *what;
        int x1, y1, x2, y2;
        uint32_t dirs;
        int sx, sy, dx, dy, ex, ey;
    } cases[] = {
        {"unknown bits on a wall, rightward", 500, 0, 500, 1023, 0xfffffff0u, 400, 300, 200, 0, 499,
         300},
        {"unknown bits on a wall, leftward", 500, 0, 500, 1023, 0xfffffff0u, 600, 300, -200, 0, 500,
         300},
        {"X bits on a floor, downward", 0, 500, 1279, 500,
         XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_X | XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_X, 300,
         400, 0, 200, 300, 499},
        {"Y bits on a wall, rightward", 500, 0, 500, 1023,
         XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_Y | XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_Y, 400,
         300, 200, 0, 499, 300},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        const xcb_xfixes_barrier_t id = xcb_generate_id(c_.get());
        Warp(k.sx, k.sy);
        ASSERT_EQ(Create(id, k.x1, k.y1, k.x2, k.y2, k.dirs), 0);
        Move(k.dx, k.dy);
        EXPECT_EQ(Pos(), std::make_pair(k.ex, k.ey));
        auto ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].barrier, id);
        EXPECT_EQ(ErrorOf(xcb_xfixes_delete_pointer_barrier_checked(c_.get(), id)), 0);
    }
}

// While the barrier's own client grabs the pointer on the barrier's window
// the events come through the grab and say the device is grabbed.
TEST_F(BarrierXcbTest, GrabbedPointerHitsThroughTheGrab)
{
    xcb_connection_t *c = c_.get();
    uint32_t mask = XI_BarrierHitMask | XI_BarrierLeaveMask;
    auto grab = Own(xcb_input_xi_grab_device_reply(
        c,
        xcb_input_xi_grab_device(c, root_, XCB_CURRENT_TIME, XCB_NONE,
                                 (xcb_input_device_id_t)master_, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                 XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_OWNER_NO_OWNER, 1,
                                 &mask),
        nullptr));
    ASSERT_TRUE(grab);
    ASSERT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
    const xcb_xfixes_barrier_t id = xcb_generate_id(c);
    Warp(400, 300);
    ASSERT_EQ(Create(id, 500, 0, 500, 1023, 0), 0);
    Move(200, 0);
    EXPECT_EQ(Pos(), std::make_pair(499, 300));
    auto ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].event_type, XCB_INPUT_BARRIER_HIT);
    EXPECT_EQ(ev[0].flags, (uint32_t)XCB_INPUT_BARRIER_FLAGS_DEVICE_IS_GRABBED);
    ASSERT_EQ(Release(id, 1), 0);
    Move(100, 0);
    ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].event_type, XCB_INPUT_BARRIER_LEAVE);
    EXPECT_EQ(ev[0].flags, (uint32_t)(XCB_INPUT_BARRIER_FLAGS_POINTER_RELEASED |
                                      XCB_INPUT_BARRIER_FLAGS_DEVICE_IS_GRABBED));
    xcb_input_xi_ungrab_device(c, XCB_CURRENT_TIME, (xcb_input_device_id_t)master_);
    Warp(400, 300);
    Move(200, 0);
    ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].flags, 0u);
}

// A barrier on a window goes with the window; its events go to that window.
TEST_F(BarrierXcbTest, BarrierOnAWindowGoesWithIt)
{
    xcb_connection_t *c = c_.get();
    const xcb_window_t win = xcb_generate_id(c);
    xcb_create_window(c, 0, win, root_, 0, 0, 1280, 1024, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0, 0,
                      nullptr);
    ASSERT_EQ(Select(c, win), 0);
    const xcb_xfixes_barrier_t id = xcb_generate_id(c);
    Warp(400, 300);
    ASSERT_EQ(Create(id, 500, 0, 500, 1023, 0, {}, win), 0);
    Move(200, 0);
    EXPECT_EQ(Pos(), std::make_pair(499, 300));
    auto ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].event, win);
    EXPECT_EQ(ev[0].root, root_);

    xcb_destroy_window(c, win);
    EXPECT_EQ(ErrorOf(xcb_xfixes_delete_pointer_barrier_checked(c, id)),
              fixesError_ + BadBarrier);
    Move(200, 0);
    EXPECT_EQ(Pos(), std::make_pair(699, 300));
    EXPECT_TRUE(Events().empty());
}

// The same requests from a raw client of each byte order: the device list
// of CreatePointerBarrier, the entries of XIBarrierReleasePointer and the
// barrier events come out in the client's order.
class BarrierWireTest : public XIWireFixture {
  protected:
    // The next reply or error, with the barrier events read on the way.
    std::optional<Packet> Answer(ExtWire &w)
    {
        for (;;) {
            auto p = w.read();
            if (!p || p->type <= 1)
                return p;
            if ((p->type & 0x7f) == 35 && p->bytes[1] == xiOp_)
                events_.push_back(*p);
        }
    }
    // A request without a reply, then a round trip: its error code or 0.
    int Send(ExtWire &w, const Bytes &req)
    {
        EXPECT_TRUE(w.send(req));
        const uint16_t seq = w.sequence();
        EXPECT_TRUE(w.send(w.writer().u8(43).u8(0).u16(1).take()));
        int error = 0;
        for (;;) {
            auto p = Answer(w);
            if (!p)
                return -1;
            if (p->type == 0 && p->sequence == seq)
                error = p->code;
            if (p->type == 1)
                return error;
        }
    }
    uint8_t xiOp_ = 0;
    std::vector<Packet> events_;
};

TEST_P(BarrierWireTest, RequestsAndEventsInTheClientsOrder)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    uint8_t fixesError = 0, xiError = 0;
    const uint8_t fixes = w.queryExtension("XFIXES", nullptr, &fixesError);
    xiOp_ = w.queryExtension("XInputExtension", nullptr, &xiError);
    const uint8_t xtest = w.queryExtension("XTEST");
    ASSERT_TRUE(fixes && xiOp_ && xtest);
    const uint32_t root = w.root();

    ASSERT_TRUE(w.send(w.writer().u8(fixes).u8(0).u16(3).u32(5).u32(0).take()));
    auto p = Answer(w);
    ASSERT_TRUE(p && p->type == 1);
    ASSERT_TRUE(w.send(w.writer().u8(xiOp_).u8(47).u16(2).u16(2).u16(3).take()));
    p = Answer(w);
    ASSERT_TRUE(p && p->type == 1);
    // XISelectEvents on the root: all masters, BarrierHit and BarrierLeave
    // (a mask is bytes, bit n in byte n / 8, whatever the byte order).
    ASSERT_EQ(Send(w, w.writer()
                          .u8(xiOp_).u8(46).u16(5)
                          .u32(root).u16(1).u16(0)
                          .u16(XIAllMasterDevices).u16(1)
                          .u8(0).u8(0).u8(0).u8((1 << (XI_BarrierHit - 24)) | (1 << (XI_BarrierLeave - 24)))
                          .take()),
              0);
    auto warp = [&](int x, int y) {
        return Send(w, w.writer().u8(41).u8(0).u16(6).u32(0).u32(root).u32(0).u32(0)
                           .u16((uint16_t)x).u16((uint16_t)y).take());
    };
    auto move = [&](int dx) {
        return Send(w, w.writer().u8(xtest).u8(2).u16(9)
                           .u8(MotionNotify).u8(1).u16(0).u32(0).u32(0).u32(0).u32(0)
                           .u16((uint16_t)dx).u16(0).u32(0).u16(0).u8(0).u8(0).take());
    };
    auto barrier = [&](uint32_t id, uint16_t device) {
        // Two device ids: the second is the master again, so a list that
        // was swapped wrongly names an unknown device.
        return Send(w, w.writer().u8(fixes).u8(31).u16(8)
                           .u32(id).u32(root)
                           .u16(500).u16(0).u16(500).u16(1023)
                           .u32(BarrierNegativeX).u16(0).u16(2)
                           .u16(device).u16(device).take());
    };
    auto release = [&](uint32_t id, uint16_t device, uint32_t eventid) {
        return Send(w, w.writer().u8(xiOp_).u8(61).u16(5).u32(1)
                           .u16(device).u16(0).u32(id).u32(eventid).take());
    };

    const uint16_t master = 2;
    const uint32_t id = w.idBase() | 0x10;
    ASSERT_EQ(warp(400, 300), 0);
    events_.clear();
    ASSERT_EQ(barrier(id, master), 0);
    EXPECT_EQ(barrier(w.idBase() | 0x11, 77), xiError + XI_BadDevice);
    ASSERT_EQ(move(200), 0);
    ASSERT_EQ(events_.size(), 1u);
    const Packet &hit = events_[0];
    EXPECT_EQ(w.u16At(hit, 8), XI_BarrierHit);
    EXPECT_EQ(w.u16At(hit, 10), master);
    EXPECT_EQ(w.u32At(hit, 16), 1u);           // eventid
    EXPECT_EQ(w.u32At(hit, 20), root);         // root
    EXPECT_EQ(w.u32At(hit, 24), root);         // event
    EXPECT_EQ(w.u32At(hit, 28), id);           // barrier
    EXPECT_EQ(w.u32At(hit, 36), 0u);           // flags
    EXPECT_EQ(w.u32At(hit, 44), 499u << 16);   // root_x
    EXPECT_EQ(w.u32At(hit, 48), 300u << 16);   // root_y
    EXPECT_EQ(w.u32At(hit, 52), 200u);         // dx, integral part
    events_.clear();

    ASSERT_EQ(release(id, master, 1), 0);
    ASSERT_EQ(move(100), 0);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(w.u16At(events_[0], 8), XI_BarrierLeave);
    EXPECT_EQ(w.u32At(events_[0], 28), id);
    EXPECT_EQ(w.u32At(events_[0], 36), (uint32_t)XIBarrierPointerReleased);
    EXPECT_EQ(w.u32At(events_[0], 44), 599u << 16);

    // DestroyPointerBarrier, then the id is unknown.
    ASSERT_EQ(Send(w, w.writer().u8(fixes).u8(32).u16(2).u32(id).take()), 0);
    EXPECT_EQ(Send(w, w.writer().u8(fixes).u8(32).u16(2).u32(id).take()),
              fixesError + BadBarrier);
    EXPECT_EQ(release(id, master, 1), fixesError + BadBarrier);
    EXPECT_TRUE(w.roundTrip());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, BarrierWireTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Msb" : "Lsb"; });

}  // namespace
}  // namespace tarn::test
