// Touch ownership and delivery in process: the master pointer gets a
// direct-touch class, touch events go through touch processing, and an
// event callback records what each client would receive. Covers the
// hand-over between a touch grab and a selection, ownership events, the
// held-back end, pointer emulation for core and XInput 2 pointer
// listeners, early acceptance by an asynchronous pointer grab, and the end
// of a touch when a listening client goes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>

#include "../input/input_fixture.h"
#include "dixevents.h"
#include "extension.h"
#include "extinit.h"
#include "grabs.h"
#include "inpututils.h"
#include "resource.h"
#include "windowstr.h"
#include "xiext.h"
#include "Xi/xitouch.h"

namespace tarn::test {
namespace {

// What one client received: a core event or an XInput 2 event.
struct Got {
    int type;    // core type, or GenericEvent
    int evtype;  // XInput 2 type, 0 for core events
    uint32_t detail;
    uint32_t flags;
    Window event;
    int x, y;  // event coordinates (whole pixels)
};

class XITouchTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        CloseDownExtensions();
        for (int i = 1; i <= 3; i++) {
            SetUpTestClient(recs_[i], i);
            ASSERT_TRUE(InitClientResources(&recs_[i]));
        }
        currentMaxClients = 4;
        XInputExtensionInit();
        ASSERT_NE(IReqCode, 0);
        dev_ = inputInfo.pointer;
        ASSERT_TRUE(InitTouchClassDeviceStruct(dev_, 4, XIDirectTouch, 2));
        root_ = screenInfo.screens[0]->root;
        // A child window of client 2 over the left half of the screen.
        child_ = Make(2, root_, 0, 0, 32, 32);
        ASSERT_TRUE(AddCallback(&EventCallback, Record, this));
    }

    void TearDown() override
    {
        DeleteCallback(&EventCallback, Record, this);
        for (int i = 1; i <= 3; i++) {
            FreeClientResources(&recs_[i]);
            clients[i] = nullptr;
        }
        currentMaxClients = 1;
        CloseDownExtensions();
        InputFixture::TearDown();
    }

    static void Record(CallbackListPtr *, void *data, void *call)
    {
        auto *self = static_cast<XITouchTest *>(data);
        auto *info = static_cast<EventInfoRec *>(call);
        for (int i = 0; i < info->count; i++) {
            const xEvent &e = info->events[i];
            Got g{};
            g.type = e.u.u.type;
            if (g.type == GenericEvent) {
                auto *ge = reinterpret_cast<const xGenericEvent *>(&e);
                g.evtype = ge->evtype;
                if (g.evtype == XI_TouchOwnership) {
                    auto *o = reinterpret_cast<const xXITouchOwnershipEvent *>(&e);
                    g.detail = o->touchid;
                    g.flags = o->flags;
                    g.event = o->event;
                } else {
                    auto *d = reinterpret_cast<const xXIDeviceEvent *>(&e);
                    g.detail = d->detail;
                    g.flags = d->flags;
                    g.event = d->event;
                    g.x = d->event_x >> 16;
                    g.y = d->event_y >> 16;
                }
            } else {
                g.detail = e.u.u.detail;
                g.event = e.u.keyButtonPointer.event;
                g.x = e.u.keyButtonPointer.eventX;
                g.y = e.u.keyButtonPointer.eventY;
            }
            self->got_[info->client->index].push_back(g);
        }
    }

    WindowPtr Make(int client, WindowPtr parent, int x, int y, int w, int h)
    {
        XID id = ((XID)client << CLIENTOFFSET) | (XID)(++next_);
        int error = -1;
        WindowPtr pWin = CreateWindow(id, parent, x, y, (unsigned)w, (unsigned)h, 0, InputOutput, 0,
                                      nullptr, 0, &recs_[client], 0, &error);
        EXPECT_EQ(error, Success);
        EXPECT_TRUE(AddResource(id, RESTYPE_WINDOW, pWin));
        MapWindow(pWin, &recs_[client]);
        return pWin;
    }

    void SelectXI2(int client, WindowPtr win, std::vector<int> types)
    {
        unsigned char bits[4] = {0, 0, 0, 0};
        for (int t : types)
            SetBit(bits, t);
        ASSERT_EQ(XISetEventMask(dev_, win, &recs_[client], 4, bits), Success);
    }

    // A passive XInput 2 touch grab of the client on the window.
    void TouchGrab(int client, WindowPtr win, bool ownership)
    {
        GrabParameters p{};
        p.grabtype = XI2;
        p.this_device_mode = XIGrabModeTouch;
        p.other_devices_mode = GrabModeAsync;
        p.grabWindow = win->drawable.id;
        p.modifiers = XIAnyModifier;
        GrabMask m{};
        m.xi2mask = xi2mask_new();
        xi2mask_set(m.xi2mask, dev_->id, XI_TouchBegin);
        xi2mask_set(m.xi2mask, dev_->id, XI_TouchUpdate);
        xi2mask_set(m.xi2mask, dev_->id, XI_TouchEnd);
        if (ownership)
            xi2mask_set(m.xi2mask, dev_->id, XI_TouchOwnership);
        EXPECT_EQ(GrabTouch(&recs_[client], dev_, inputInfo.keyboard, &p, &m), Success);
        xi2mask_free(&m.xi2mask);
    }

    void Touch(int type, uint32_t id, int x, int y, bool emulating = false)
    {
        TouchOn(dev_, type, id, x, y, emulating);
    }

    void TouchOn(DeviceIntPtr dev, int type, uint32_t id, int x, int y, bool emulating)
    {
        InternalEvent ev;
        memset(&ev, 0, sizeof(ev));
        ev.device_event.header = ET_Internal;
        ev.device_event.type = type;
        ev.device_event.length = sizeof(DeviceEvent);
        ev.device_event.time = GetTimeInMillis();
        ev.device_event.deviceid = dev->id;
        ev.device_event.sourceid = dev->id;
        ev.device_event.touchid = id;
        ev.device_event.root_x = (int16_t)x;
        ev.device_event.root_y = (int16_t)y;
        ev.device_event.root = root_->drawable.id;
        SetBit(ev.device_event.valuators.mask, 0);
        SetBit(ev.device_event.valuators.mask, 1);
        ev.device_event.valuators.data[0] = x;
        ev.device_event.valuators.data[1] = y;
        if (emulating) {
            ev.device_event.flags = TOUCHEV_POINTER_EMULATED;
            if (type != ET_TouchUpdate)
                ev.device_event.detail.button = 1;
        }
        ProcessTouchEvent(&ev, dev);
    }

    int Decide(int client, uint32_t id, int mode, WindowPtr grabWin)
    {
        XID error = 0;
        return TouchAcceptReject(&recs_[client], dev_, mode, id, grabWin->drawable.id, &error);
    }

    // The XInput 2 types a client received, in order; the record is cleared.
    std::vector<int> Types(int client)
    {
        std::vector<int> t;
        for (const Got &g : got_[client])
            t.push_back(g.evtype ? g.evtype : g.type);
        got_[client].clear();
        return t;
    }

    ClientRec recs_[4];
    std::map<int, std::vector<Got>> got_;
    DeviceIntPtr dev_ = nullptr;
    WindowPtr root_ = nullptr;
    WindowPtr child_ = nullptr;
    int next_ = 0;
};

constexpr int B = XI_TouchBegin, U = XI_TouchUpdate, E = XI_TouchEnd, O = XI_TouchOwnership;

// Client 1 holds a touch grab on the root, client 2 selects touches on its
// child; the touch starts in the child and the grab decides.
TEST_F(XITouchTest, OwnershipPassesFromTheGrabToTheSelection)
{
    enum Action {
        kAccept,
        kReject,
        kEndThenAccept,
        kEndThenReject
    };
    struct Case {
        const char *name;
        bool grabOwnership, selOwnership;
        Action action;
        std::vector<int> grab, sel;
    } cases[] = {
        {"accept: a selection without ownership events sees nothing",
         false,
         false,
         kAccept,
         {B, U, E},
         {}},
        {"accept: a selection with ownership events ends with the accept",
         false,
         true,
         kAccept,
         {B, U, E},
         {B, U, E}},
        {"a grab that selected ownership is told it owns the touch",
         true,
         false,
         kAccept,
         {B, O, U, E},
         {}},
        {"reject: the selection gets the history replayed, then the end",
         false,
         false,
         kReject,
         {B, U, E},
         {B, U, E}},
        {"reject: a selection with ownership events gets the ownership",
         false,
         true,
         kReject,
         {B, U, E},
         {B, U, O, E}},
        {"end before the accept: both see a pending end, then the end",
         false,
         true,
         kEndThenAccept,
         {B, U, U, E},
         {B, U, U, E}},
        {"end before the reject: the selection takes over and ends",
         false,
         false,
         kEndThenReject,
         {B, U, U, E},
         {B, U, E}},
    };
    uint32_t id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        TouchGrab(1, root_, c.grabOwnership);
        std::vector<int> selTypes = {B, U, E};
        if (c.selOwnership)
            selTypes.push_back(O);
        SelectXI2(2, child_, selTypes);

        Touch(ET_TouchBegin, id, 10, 10);
        TouchPointInfoPtr ti = TouchFindByClientID(dev_, id);
        ASSERT_NE(ti, nullptr);
        ASSERT_EQ(ti->num_listeners, 2);
        EXPECT_EQ(ti->listeners[0].type, LISTENER_GRAB);
        EXPECT_EQ(ti->listeners[1].type, LISTENER_REGULAR);
        Touch(ET_TouchUpdate, id, 12, 10);
        switch (c.action) {
        case kAccept:
        case kReject:
            EXPECT_EQ(Decide(1, id, c.action == kAccept ? XIAcceptTouch : XIRejectTouch, root_),
                      Success);
            EXPECT_EQ(ti->num_listeners, 1) << "one listener left";
            Touch(ET_TouchEnd, id, 12, 10);
            break;
        case kEndThenAccept:
        case kEndThenReject:
            Touch(ET_TouchEnd, id, 12, 10);
            EXPECT_NE(TouchFindByClientID(dev_, id), nullptr) << "the end waits for the owner";
            EXPECT_TRUE(ti->pending_finish);
            EXPECT_EQ(
                Decide(1, id, c.action == kEndThenAccept ? XIAcceptTouch : XIRejectTouch, root_),
                Success);
            break;
        }
        EXPECT_EQ(TouchFindByClientID(dev_, id), nullptr) << "the touch has ended";
        // The touch id is in every event.
        for (int client : {1, 2})
            for (const Got &g : got_[client])
                EXPECT_EQ(g.detail, id);
        // A held-back end is an update with the pending-end flag.
        if (c.action >= kEndThenAccept && got_[1].size() > 2) {
            EXPECT_TRUE(got_[1][2].flags & XITouchPendingEnd);
            EXPECT_FALSE(got_[1][1].flags & XITouchPendingEnd);
        }
        // Events for the selection carry its window; the grab's the root.
        for (const Got &g : got_[2])
            EXPECT_EQ(g.event, child_->drawable.id);
        for (const Got &g : got_[1])
            EXPECT_EQ(g.event, root_->drawable.id);
        EXPECT_EQ(Types(1), c.grab);
        EXPECT_EQ(Types(2), c.sel);

        // Clean up for the next row.
        SelectXI2(2, child_, {});
        GrabPtr g = wPassiveGrabs(root_);
        ASSERT_NE(g, nullptr);
        FreeResource(g->resource, RESTYPE_NONE);
        EXPECT_EQ(wPassiveGrabs(root_), nullptr);
    }
}

TEST_F(XITouchTest, HeldBackEndCarriesThePendingFlagAndTheEndFollows)
{
    TouchGrab(1, root_, false);
    SelectXI2(2, child_, {B, U, E, O});
    Touch(ET_TouchBegin, 7, 5, 6);
    Touch(ET_TouchEnd, 7, 5, 6);
    ASSERT_EQ(got_[1].size(), 2u);
    EXPECT_EQ(got_[1][1].evtype, U);
    EXPECT_TRUE(got_[1][1].flags & XITouchPendingEnd);
    got_[1].clear();
    got_[2].clear();
    // The second listener rejecting does not end the owner's touch.
    EXPECT_EQ(Decide(2, 7, XIRejectTouch, child_), Success);
    EXPECT_EQ(Types(2), std::vector<int>{E});
    EXPECT_EQ(Types(1), std::vector<int>{});
    EXPECT_NE(TouchFindByClientID(dev_, 7), nullptr);
    // Accepting now ends it for the owner at once.
    EXPECT_EQ(Decide(1, 7, XIAcceptTouch, root_), Success);
    ASSERT_EQ(got_[1].size(), 1u);
    EXPECT_EQ(got_[1][0].evtype, E);
    EXPECT_FALSE(got_[1][0].flags & XITouchPendingEnd);
    EXPECT_EQ(TouchFindByClientID(dev_, 7), nullptr);
}

TEST_F(XITouchTest, AListenerThatGoesIsRejectedAndTheNextOneTakesOver)
{
    TouchGrab(1, root_, true);
    SelectXI2(2, child_, {B, U, E, O});
    Touch(ET_TouchBegin, 9, 5, 6);
    Touch(ET_TouchUpdate, 9, 6, 6);
    EXPECT_EQ(Types(1), (std::vector<int>{B, O, U}));
    EXPECT_EQ(Types(2), (std::vector<int>{B, U}));
    // Client 1 goes: its grab listener gets the end, the selection owns
    // the touch and gets its end when the touch ends.
    TouchListenerGone(recs_[1].clientAsMask);
    EXPECT_EQ(Types(1), std::vector<int>{E});
    EXPECT_EQ(Types(2), std::vector<int>{O});
    TouchPointInfoPtr ti = TouchFindByClientID(dev_, 9);
    ASSERT_NE(ti, nullptr);
    ASSERT_EQ(ti->num_listeners, 1);
    EXPECT_EQ(ti->num_grabs, 0);
    Touch(ET_TouchEnd, 9, 6, 6);
    EXPECT_EQ(Types(2), std::vector<int>{E});
    EXPECT_EQ(TouchFindByClientID(dev_, 9), nullptr);

    // The last listener going ends the touch (client 1's grab is gone, as
    // its resources go with it).
    ASSERT_NE(wPassiveGrabs(root_), nullptr);
    FreeResource(wPassiveGrabs(root_)->resource, RESTYPE_NONE);
    Touch(ET_TouchBegin, 10, 5, 6);
    EXPECT_EQ(Types(2), (std::vector<int>{B, O})) << "the sole listener owns the touch";
    TouchListenerGone(recs_[2].clientAsMask);
    EXPECT_EQ(Types(2), std::vector<int>{E});
    EXPECT_EQ(TouchFindByClientID(dev_, 10), nullptr);
}

// A pointer-emulating touch gives a core or an XInput 2 pointer selection
// motion, press, motion and release events at the touch's positions.
TEST_F(XITouchTest, PointerEmulationForPointerListeners)
{
    struct Case {
        const char *name;
        bool core;
    } cases[] = {{"core selection", true}, {"XI2 pointer selection", false}};
    uint32_t id = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        if (c.core)
            ASSERT_EQ(EventSelectForWindow(child_, &recs_[2],
                                           ButtonPressMask | ButtonReleaseMask | PointerMotionMask),
                      Success);
        else
            SelectXI2(3, child_, {XI_ButtonPress, XI_ButtonRelease, XI_Motion});
        int client = c.core ? 2 : 3;
        const int press = c.core ? ButtonPress : XI_ButtonPress;
        const int release = c.core ? ButtonRelease : XI_ButtonRelease;
        const int motion = c.core ? MotionNotify : XI_Motion;

        Touch(ET_TouchBegin, id, 10, 11, true);
        TouchPointInfoPtr ti = TouchFindByClientID(dev_, id);
        ASSERT_NE(ti, nullptr);
        ASSERT_EQ(ti->num_listeners, 1);
        // The press made an implicit grab, which the listener now holds.
        EXPECT_EQ(ti->listeners[0].type, LISTENER_POINTER_GRAB);
        EXPECT_NE(ti->listeners[0].grab, nullptr);
        EXPECT_NE(dev_->deviceGrab.grab, nullptr);
        Touch(ET_TouchUpdate, id, 20, 15, true);
        Touch(ET_TouchEnd, id, 21, 16, true);
        EXPECT_EQ(TouchFindByClientID(dev_, id), nullptr);
        EXPECT_EQ(dev_->deviceGrab.grab, nullptr) << "the implicit grab ended with the touch";

        std::vector<Got> g = got_[client];
        ASSERT_EQ(Types(client), (std::vector<int>{motion, press, motion, motion, release}));
        // Coordinates relative to the child (at the root's origin); the
        // buttons are button 1.
        const int want[5][2] = {{10, 11}, {10, 11}, {20, 15}, {21, 16}, {21, 16}};
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(g[i].event, child_->drawable.id) << i;
            EXPECT_EQ(g[i].x, want[i][0]) << i;
            EXPECT_EQ(g[i].y, want[i][1]) << i;
        }
        EXPECT_EQ(g[1].detail, 1u);
        EXPECT_EQ(g[4].detail, 1u);
        if (!c.core) {
            EXPECT_TRUE(g[1].flags & XIPointerEmulated) << "emulated events are flagged";
        }
        if (c.core)
            ASSERT_EQ(EventSelectForWindow(child_, &recs_[2], 0), Success);
        else
            SelectXI2(3, child_, {});
        EXPECT_EQ(Types(1), std::vector<int>{}) << "no one else hears the touch";
    }
}

// A passive core button grab that activates from a touch: in
// asynchronous pointer mode it accepts the touch at once; in synchronous
// mode the touch waits until AllowEvents thaws the device.
TEST_F(XITouchTest, PassivePointerGrabAcceptsEarlyOrOnAllowEvents)
{
    ASSERT_EQ(EventSelectForWindow(child_, &recs_[2], ButtonPressMask | ButtonReleaseMask),
              Success);
    for (int mode : {GrabModeAsync, GrabModeSync}) {
        SCOPED_TRACE(mode == GrabModeAsync ? "asynchronous" : "synchronous");
        uint32_t id = mode == GrabModeAsync ? 300 : 301;
        GrabParameters param{};
        param.grabtype = CORE;
        param.this_device_mode = GrabModeAsync;
        param.other_devices_mode = (unsigned)mode;  // the pointer mode of a core grab
        param.modifiers = AnyModifier;
        GrabMask mask;
        mask.core = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        GrabPtr passive = CreateGrab(1, dev_, inputInfo.keyboard, root_, CORE, &mask, &param,
                                     ButtonPress, AnyButton, nullptr, nullptr);
        ASSERT_EQ(AddPassiveGrabToList(&recs_[1], passive), Success);

        Touch(ET_TouchBegin, id, 10, 10, true);
        TouchPointInfoPtr ti = TouchFindByClientID(dev_, id);
        ASSERT_NE(ti, nullptr);
        ASSERT_NE(dev_->deviceGrab.grab, nullptr) << "the passive grab is active";
        EXPECT_EQ(Types(1), std::vector<int>{ButtonPress});
        if (mode == GrabModeAsync) {
            // Accepted on the grab's behalf: the selection is gone.
            ASSERT_EQ(ti->num_listeners, 1);
            EXPECT_EQ(ti->listeners[0].state, LISTENER_HAS_ACCEPTED);
            Touch(ET_TouchUpdate, id, 12, 10, true);
            Touch(ET_TouchEnd, id, 12, 10, true);
            EXPECT_EQ(Types(1), (std::vector<int>{MotionNotify, MotionNotify, ButtonRelease}));
            EXPECT_EQ(TouchFindByClientID(dev_, id), nullptr);
        } else {
            EXPECT_EQ(ti->num_listeners, 2) << "nothing decided while frozen";
            EXPECT_EQ(dev_->deviceGrab.sync.state, GRAB_SYNC_FROZEN_WITH_EVENT);
            UpdateCurrentTime();
            AllowSome(&recs_[1], currentTime, dev_, GRAB_SYNC_THAWED);
            // The frozen touch is accepted for the grab and its record ends.
            EXPECT_EQ(TouchFindByClientID(dev_, id), nullptr);
        }
        EXPECT_EQ(Types(2), std::vector<int>{}) << "the selection never hears the touch";
        if (dev_->deviceGrab.grab)
            dev_->deviceGrab.DeactivateGrab(dev_);
        FreeResource(passive->resource, RESTYPE_NONE);
        got_.clear();
    }
}

// An explicit pointer grab of the client that owns a touch takes the touch
// over; when the grab ends, a pointer grab accepts it and a touch grab
// rejects it, and either way the touch is done.
TEST_F(XITouchTest, ExplicitPointerGrabTakesOverAndSettlesOwnedTouches)
{
    SelectXI2(2, child_, {B, U, E});
    struct Case {
        const char *name;
        enum InputLevel level;
        TouchListenerType type;
        std::vector<int> atUngrab;  // what client 2 hears when it ungrabs
    } cases[] = {
        {"core grab: accepted", CORE, LISTENER_POINTER_GRAB, {}},
        {"XI2 touch grab: rejected with an end", XI2, LISTENER_GRAB, {E}},
    };
    uint32_t id = 400;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        Touch(ET_TouchBegin, id, 10, 10);
        EXPECT_EQ(Types(2), std::vector<int>{B});
        TouchPointInfoPtr ti = TouchFindByClientID(dev_, id);
        ASSERT_NE(ti, nullptr);
        ASSERT_EQ(ti->num_listeners, 1);
        EXPECT_EQ(ti->num_grabs, 0);

        GrabParameters param{};
        param.grabtype = c.level;
        param.this_device_mode = GrabModeAsync;
        param.other_devices_mode = GrabModeAsync;
        GrabMask mask{};
        if (c.level == XI2) {
            mask.xi2mask = xi2mask_new();
            xi2mask_set(mask.xi2mask, dev_->id, XI_TouchBegin);
            xi2mask_set(mask.xi2mask, dev_->id, XI_TouchUpdate);
            xi2mask_set(mask.xi2mask, dev_->id, XI_TouchEnd);
        } else {
            mask.core = ButtonPressMask;
        }
        GrabPtr grab = CreateGrab(2, dev_, inputInfo.keyboard, root_, c.level, &mask, &param,
                                  ButtonPress, 0, nullptr, nullptr);
        if (c.level == XI2)
            xi2mask_free(&mask.xi2mask);
        ASSERT_NE(grab, nullptr);
        UpdateCurrentTime();
        dev_->deviceGrab.ActivateGrab(dev_, grab, currentTime, FALSE);
        FreeGrab(grab);
        ASSERT_EQ(ti->num_listeners, 1);
        EXPECT_EQ(ti->listeners[0].type, c.type);
        EXPECT_EQ(ti->listeners[0].state, LISTENER_IS_OWNER);
        EXPECT_EQ(ti->listeners[0].window, root_);
        ASSERT_NE(ti->listeners[0].grab, nullptr);
        EXPECT_NE(ti->listeners[0].grab, dev_->deviceGrab.grab) << "a copy";
        EXPECT_EQ(ti->num_grabs, 1);

        dev_->deviceGrab.DeactivateGrab(dev_);
        EXPECT_EQ(dev_->deviceGrab.grab, nullptr);
        EXPECT_EQ(TouchFindByClientID(dev_, id), nullptr);
        EXPECT_EQ(Types(2), c.atUngrab);
    }
}

// A pointer listener that is not yet the owner of a second emulating touch
// waits until the older one is done, then gets its history.
TEST_F(XITouchTest, PointerListenerWaitsForTheOldestEmulatingTouch)
{
    ASSERT_EQ(EventSelectForWindow(child_, &recs_[2], ButtonPressMask | ButtonReleaseMask),
              Success);
    Touch(ET_TouchBegin, 500, 10, 10, true);
    ASSERT_NE(dev_->deviceGrab.grab, nullptr);
    TouchPointInfoPtr first = TouchFindByClientID(dev_, 500);
    ASSERT_NE(first, nullptr);
    // A second emulating touch whose pointer listener comes after a touch
    // grab that rejects it: the hand-over waits for the first touch.
    TouchGrab(1, root_, false);
    Touch(ET_TouchBegin, 501, 12, 10, true);
    TouchPointInfoPtr second = TouchFindByClientID(dev_, 501);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->num_listeners, 2);
    EXPECT_EQ(second->listeners[1].type, LISTENER_POINTER_REGULAR);
    got_.clear();
    EXPECT_EQ(Decide(1, 501, XIRejectTouch, root_), Success);
    ASSERT_EQ(second->num_listeners, 1);
    EXPECT_EQ(second->listeners[0].state, LISTENER_AWAITING_BEGIN) << "waits";
    EXPECT_EQ(Types(2), std::vector<int>{});
    // The first touch ends: the second one's listener gets its press.
    Touch(ET_TouchEnd, 500, 10, 10, true);
    EXPECT_EQ(TouchFindByClientID(dev_, 500), nullptr);
    std::vector<int> t = Types(2);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), ButtonPress);
    EXPECT_NE(second->listeners[0].state, LISTENER_AWAITING_BEGIN);
}

// An XInput 1 selection of a touch slave gets the device button and
// motion events of a pointer-emulating touch.
TEST_F(XITouchTest, PointerEmulationForAnXInput1Listener)
{
    DeviceIntPtr slave = AddInputDevice(serverClient, DirectTouchDeviceProc, TRUE);
    ASSERT_NE(slave, nullptr);
    slave->type = DEVTYPE_SLAVE;
    slave->name = strdup("touchscreen");
    ASSERT_EQ(ActivateDevice(slave, FALSE), Success);
    ASSERT_TRUE(EnableDevice(slave, FALSE));
    ASSERT_EQ(SelectForWindow(
                  slave, child_, &recs_[3],
                  DeviceButtonPressMask | DeviceButtonReleaseMask | DevicePointerMotionMask, 0),
              Success);
    TouchOn(slave, ET_TouchBegin, 600, 10, 11, true);
    TouchPointInfoPtr ti = TouchFindByClientID(slave, 600);
    ASSERT_NE(ti, nullptr);
    ASSERT_EQ(ti->num_listeners, 1);
    EXPECT_EQ(ti->listeners[0].level, XI);
    TouchOn(slave, ET_TouchUpdate, 600, 20, 15, true);
    TouchOn(slave, ET_TouchEnd, 600, 20, 15, true);
    EXPECT_EQ(TouchFindByClientID(slave, 600), nullptr);
    std::vector<int> t;
    for (int type : Types(3))
        if (type == DeviceButtonPress || type == DeviceButtonRelease || type == DeviceMotionNotify)
            t.push_back(type);
    EXPECT_EQ(t, (std::vector<int>{DeviceButtonPress, DeviceMotionNotify, DeviceMotionNotify,
                                   DeviceButtonRelease}));
}

// An explicit core pointer grab is the first listener of an emulating
// touch: it gets the pointer events, accepts the touch with its first
// event past the press, and stays active after the touch.
TEST_F(XITouchTest, ExplicitCoreGrabGetsThePointerEventsOfATouch)
{
    ASSERT_EQ(EventSelectForWindow(child_, &recs_[2], ButtonPressMask | ButtonReleaseMask),
              Success);
    GrabParameters param{};
    param.grabtype = CORE;
    param.this_device_mode = GrabModeAsync;
    param.other_devices_mode = GrabModeAsync;
    GrabMask mask{};
    mask.core = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    GrabPtr grab = CreateGrab(1, dev_, inputInfo.keyboard, root_, CORE, &mask, &param, ButtonPress,
                              0, nullptr, nullptr);
    ASSERT_NE(grab, nullptr);
    UpdateCurrentTime();
    dev_->deviceGrab.ActivateGrab(dev_, grab, currentTime, FALSE);
    FreeGrab(grab);

    Touch(ET_TouchBegin, 700, 10, 10, true);
    TouchPointInfoPtr ti = TouchFindByClientID(dev_, 700);
    ASSERT_NE(ti, nullptr);
    ASSERT_EQ(ti->num_listeners, 2);
    EXPECT_EQ(ti->listeners[0].type, LISTENER_POINTER_GRAB);
    EXPECT_EQ(ti->listeners[1].type, LISTENER_POINTER_REGULAR);
    Touch(ET_TouchUpdate, 700, 14, 12, true);
    EXPECT_EQ(ti->num_listeners, 1) << "accepted with the motion";
    Touch(ET_TouchEnd, 700, 14, 12, true);
    EXPECT_EQ(TouchFindByClientID(dev_, 700), nullptr);
    std::vector<Got> g = got_[1];
    ASSERT_EQ(Types(1), (std::vector<int>{MotionNotify, ButtonPress, MotionNotify, MotionNotify,
                                          ButtonRelease}));
    // Grabbed events are reported on the grab window, the root.
    EXPECT_EQ(g[1].event, root_->drawable.id);
    EXPECT_EQ(g[1].x, 10);
    EXPECT_EQ(g[4].x, 14);
    EXPECT_EQ(Types(2), std::vector<int>{});
    EXPECT_NE(dev_->deviceGrab.grab, nullptr) << "the explicit grab outlives the touch";
    dev_->deviceGrab.DeactivateGrab(dev_);
}

// The whole road from the driver: touches of an attached slave go through
// the event queue's processing to the slave and its master; a core client
// hears the first touch as button 1 through the master, an XI2 touch
// selection of the slave hears both touches.
TEST_F(XITouchTest, DriverTouchesReachCoreAndXI2ClientsThroughTheQueue)
{
    DeviceIntPtr slave = AddInputDevice(serverClient, DirectTouchDeviceProc, TRUE);
    ASSERT_NE(slave, nullptr);
    slave->type = DEVTYPE_SLAVE;
    slave->name = strdup("touchscreen");
    ASSERT_EQ(ActivateDevice(slave, FALSE), Success);
    ASSERT_TRUE(EnableDevice(slave, FALSE));
    ASSERT_EQ(GetMaster(slave, PICK_MASTER_PTR), dev_);
    ASSERT_EQ(EventSelectForWindow(child_, &recs_[2], ButtonPressMask | ButtonReleaseMask),
              Success);
    unsigned char bits[4] = {0, 0, 0, 0};
    SetBit(bits, XI_TouchBegin);
    SetBit(bits, XI_TouchUpdate);
    SetBit(bits, XI_TouchEnd);
    ASSERT_EQ(XISetEventMask(slave, child_, &recs_[3], 4, bits), Success);

    InternalEvent *events = InitEventList(GetMaximumEventsNum());
    auto send = [&](uint32_t ddx, int type, int x, int y) {
        ValuatorMask mask;
        valuator_mask_zero(&mask);
        valuator_mask_set(&mask, 0, x);
        valuator_mask_set(&mask, 1, y);
        int n = GetTouchEvents(events, slave, ddx, (uint16_t)type, 0, &mask);
        for (int i = 0; i < n; i++)
            mieqProcessDeviceEvent(slave, &events[i], nullptr);
    };
    send(1, XI_TouchBegin, 10, 10);  // emulates the pointer
    send(2, XI_TouchBegin, 20, 10);  // a second touch does not
    send(1, XI_TouchUpdate, 12, 11);
    send(2, XI_TouchEnd, 20, 10);
    send(1, XI_TouchEnd, 12, 11);
    FreeEventList(events, GetMaximumEventsNum());

    std::vector<Got> core = got_[2];
    ASSERT_EQ(Types(2), (std::vector<int>{ButtonPress, ButtonRelease}));
    EXPECT_EQ(core[0].detail, 1u);
    EXPECT_EQ(core[0].x, 10);
    EXPECT_EQ(core[1].x, 12);
    std::vector<Got> xi2 = got_[3];
    ASSERT_EQ(Types(3), (std::vector<int>{B, B, U, E, E}));
    EXPECT_EQ(xi2[0].detail, xi2[2].detail) << "the update belongs to the first touch";
    EXPECT_NE(xi2[0].detail, xi2[1].detail);
    EXPECT_TRUE(xi2[0].flags & XITouchEmulatingPointer);
    EXPECT_FALSE(xi2[1].flags & XITouchEmulatingPointer);
    for (DeviceIntPtr d : {slave, dev_})
        for (int i = 0; d->touch && i < d->touch->num_touches; i++)
            EXPECT_FALSE(d->touch->touches[i].active) << d->name << " touch " << i;
}

}  // namespace
}  // namespace tarn::test
