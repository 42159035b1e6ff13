// Server-side touch records in an in-process generation: beginning and
// ending touches, the history kept for replay, listeners from grabs and
// selections along the window trace (with pointer emulation for core
// clients), accepting and rejecting, and the end of touches still held by
// the driver when the device goes.
#include <gtest/gtest.h>

#include <X11/extensions/XI2.h>

#include <vector>

#include "../input/input_fixture.h"
#include "dixevents.h"
#include "exglobals.h"
#include "grabs.h"
#include "resource.h"
#include "windowstr.h"

namespace tarn::test {
namespace {

class TouchRecords : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        for (int i = 1; i <= 2; i++) {
            SetUpTestClient(recs_[i], i);
            ASSERT_TRUE(InitClientResources(&recs_[i]));
        }
        currentMaxClients = 3;
        dev_ = AddInputDevice(serverClient, DirectTouchDeviceProc, TRUE);
        ASSERT_NE(dev_, nullptr);
        dev_->type = DEVTYPE_SLAVE;
        dev_->name = strdup("touchscreen");
        ASSERT_EQ(ActivateDevice(dev_, FALSE), Success);
        ASSERT_TRUE(EnableDevice(dev_, FALSE));
        ASSERT_NE(dev_->touch, nullptr);
        root_ = screenInfo.screens[0]->root;
    }

    void TearDown() override
    {
        for (int i = 1; i <= 2; i++) {
            FreeClientResources(&recs_[i]);
            clients[i] = nullptr;
        }
        currentMaxClients = 1;
        InputFixture::TearDown();
    }

    WindowPtr Make(int client, WindowPtr parent, int x, int y, int w, int h, Mask mask)
    {
        XID id = ((XID)client << CLIENTOFFSET) | (XID)(++next_);
        int error = -1;
        WindowPtr pWin = CreateWindow(id, parent, x, y, (unsigned)w, (unsigned)h, 0, InputOutput, 0,
                                      nullptr, 0, &recs_[client], 0, &error);
        EXPECT_EQ(error, Success);
        EXPECT_TRUE(AddResource(id, RESTYPE_WINDOW, pWin));
        if (mask) {
            EXPECT_EQ(EventSelectForWindow(pWin, &recs_[client], mask), Success);
        }
        MapWindow(pWin, &recs_[client]);
        return pWin;
    }

    static InternalEvent TouchEvent(int type, uint32_t touchid, int x, int y, bool emulating)
    {
        InternalEvent ev;
        memset(&ev, 0, sizeof(ev));
        ev.device_event.header = ET_Internal;
        ev.device_event.type = type;
        ev.device_event.length = sizeof(DeviceEvent);
        ev.device_event.touchid = touchid;
        ev.device_event.root_x = (int16_t)x;
        ev.device_event.root_y = (int16_t)y;
        ev.device_event.flags = emulating ? TOUCHEV_POINTER_EMULATED : 0;
        return ev;
    }

    ClientRec recs_[3];
    DeviceIntPtr dev_ = nullptr;
    WindowPtr root_ = nullptr;
    int next_ = 0;
};

TEST_F(TouchRecords, BeginFindEndAndGrowth)
{
    TouchClassPtr t = dev_->touch;
    ASSERT_EQ(t->num_touches, 2);
    EXPECT_EQ(t->touches[0].client_id, (uint32_t)-1);
    EXPECT_EQ(t->touches[0].sprite.spriteTrace[0], root_);
    TouchPointInfoPtr a = TouchBeginTouch(dev_, dev_->id, 7, TRUE);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(TouchBeginTouch(dev_, dev_->id, 7, FALSE), nullptr) << "id in use";
    ASSERT_NE(TouchBeginTouch(dev_, dev_->id, 8, FALSE), nullptr);
    // A third touch grows the records by one.
    TouchPointInfoPtr c = TouchBeginTouch(dev_, dev_->id, 9, FALSE);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(t->num_touches, 3);
    EXPECT_EQ(TouchFindByClientID(dev_, 9), c);
    a = TouchFindByClientID(dev_, 7);  // the array moved
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->emulate_pointer);
    EXPECT_EQ(a->sourceid, dev_->id);
    TouchEndTouch(dev_, a);
    EXPECT_FALSE(a->active);
    EXPECT_EQ(a->client_id, 0u);
    EXPECT_EQ(TouchFindByClientID(dev_, 7), nullptr);
    EXPECT_EQ(TouchFindByClientID(inputInfo.keyboard, 8), nullptr) << "no touch class";
}

TEST_F(TouchRecords, HistoryKeepsOneBeginAndUpdatesAndStopsGrowing)
{
    TouchPointInfoPtr ti = TouchBeginTouch(dev_, dev_->id, 1, FALSE);
    ASSERT_NE(ti, nullptr);
    DeviceEvent ev = TouchEvent(ET_TouchBegin, 1, 5, 5, false).device_event;
    TouchEventHistoryPush(ti, &ev);  // no history yet: nothing kept
    ASSERT_TRUE(TouchEventHistoryAllocate(ti));
    EXPECT_EQ(ti->history_size, 100u);
    TouchEventHistoryPush(ti, &ev);
    TouchEventHistoryPush(ti, &ev);  // a second begin is ignored
    EXPECT_EQ(ti->history_elements, 1u);
    struct Case {
        int type;
        uint32_t flags;
    } ignored[] = {{ET_TouchEnd, 0},
                   {ET_TouchUpdate, TOUCHEV_REPLAYING},
                   {ET_TouchUpdate, TOUCHEV_CLIENT_ID},
                   {ET_Motion, 0}};
    for (const Case &c : ignored) {
        DeviceEvent e = ev;
        e.type = c.type;
        e.flags = c.flags;
        TouchEventHistoryPush(ti, &e);
    }
    EXPECT_EQ(ti->history_elements, 1u);

    // Updates double the buffer as it fills, up to 6400 entries; then the
    // last entry is overwritten by each new event.
    DeviceEvent up = ev;
    up.type = ET_TouchUpdate;
    std::vector<size_t> sizes;
    for (int i = 0; i < 7000; i++) {
        up.time = (Time)i;
        TouchEventHistoryPush(ti, &up);
        if (sizes.empty() || sizes.back() != ti->history_size)
            sizes.push_back(ti->history_size);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{100, 200, 400, 800, 1600, 3200, 6400}));
    EXPECT_EQ(ti->history_elements, 6399u);
    EXPECT_EQ(ti->history[6399].time, 6999u);
    EXPECT_EQ(ti->history[6398].time, 6397u);
    EXPECT_EQ(ti->history[0].type, ET_TouchBegin);
    TouchEndTouch(dev_, ti);
    EXPECT_EQ(ti->history, nullptr);
}

TEST_F(TouchRecords, ListenersOwnGrabCopiesAndAreRemovedInOrder)
{
    TouchPointInfoPtr ti = TouchBeginTouch(dev_, dev_->id, 3, TRUE);
    InternalEvent ev = TouchEvent(ET_TouchBegin, 3, 10, 10, true);
    ASSERT_TRUE(TouchBuildSprite(dev_, ti, &ev));
    ASSERT_EQ(ti->sprite.spriteTraceGood, 1);  // the root only: room for 3 listeners
    GrabParameters param{};
    param.grabtype = CORE;
    param.modifiers = AnyModifier;
    GrabMask mask;
    mask.core = ButtonPressMask;
    GrabPtr grabs[3];
    for (int i = 0; i < 3; i++) {
        grabs[i] = CreateGrab(1, inputInfo.pointer, inputInfo.keyboard, root_, CORE, &mask, &param,
                              ButtonPress, AnyButton, nullptr, nullptr);
        ASSERT_NE(grabs[i], nullptr);
        grabs[i]->resource = ((XID)1 << CLIENTOFFSET) | (XID)(100 + i);
        TouchAddListener(ti, grabs[i]->resource, RESTYPE_NONE, CORE, LISTENER_POINTER_GRAB,
                         LISTENER_AWAITING_BEGIN, root_, grabs[i]);
    }
    // A fourth would not fit the trace's room and is not added.
    TouchAddListener(ti, 999, RESTYPE_NONE, CORE, LISTENER_POINTER_GRAB, LISTENER_AWAITING_BEGIN,
                     root_, grabs[0]);
    EXPECT_EQ(ti->num_listeners, 3);
    EXPECT_EQ(ti->num_grabs, 3);
    // The listeners hold copies: the client's grabs can go.
    for (GrabPtr g : grabs)
        FreeGrab(g);
    EXPECT_TRUE(TouchResourceIsOwner(ti, ((XID)1 << CLIENTOFFSET) | 100));
    EXPECT_TRUE(TouchRemoveListener(ti, ((XID)1 << CLIENTOFFSET) | 100));
    EXPECT_FALSE(TouchRemoveListener(ti, 12345));
    EXPECT_EQ(ti->num_listeners, 2);
    EXPECT_EQ(ti->num_grabs, 2);
    EXPECT_TRUE(TouchResourceIsOwner(ti, ((XID)1 << CLIENTOFFSET) | 101));
    EXPECT_EQ(ti->listeners[2].listener, 0u);
    // Ending frees the remaining copies (the sanitizer sees any leak).
    TouchEndTouch(dev_, ti);
    EXPECT_EQ(ti->num_listeners, 0);
    EXPECT_EQ(ti->num_grabs, 0);
    EXPECT_EQ(ti->listeners, nullptr);
}

TEST_F(TouchRecords, ListenersFromPassiveGrabsAndCoreSelections)
{
    // Client 1 selects buttons on its left window; on its right window only
    // client 2 does. Client 2 also holds a passive button grab on the root.
    WindowPtr left = Make(1, root_, 0, 0, 32, 32, ButtonPressMask | ButtonReleaseMask);
    WindowPtr right = Make(1, root_, 32, 0, 32, 32, 0);
    ASSERT_EQ(EventSelectForWindow(right, &recs_[2], ButtonPressMask | ButtonReleaseMask), Success);
    GrabParameters param{};
    param.grabtype = CORE;
    param.this_device_mode = GrabModeAsync;
    param.other_devices_mode = GrabModeAsync;
    param.modifiers = AnyModifier;
    GrabMask mask;
    mask.core = ButtonPressMask | ButtonReleaseMask;
    GrabPtr passive = CreateGrab(2, inputInfo.pointer, inputInfo.keyboard, root_, CORE, &mask,
                                 &param, ButtonPress, AnyButton, nullptr, nullptr);
    ASSERT_EQ(AddPassiveGrabToList(&recs_[2], passive), Success);

    const int kWin = (int)RESTYPE_WINDOW, kOther = (int)RESTYPE_OTHERCLIENT;
    struct Case {
        const char *name;
        DeviceIntPtr listenerDev;  // the device whose grabs and selections apply
        bool emulating;
        int x;
        std::vector<int> resourceTypes;
        std::vector<TouchListenerType> types;
        WindowPtr window;  // of the selection
    } cases[] = {
        {"master, emulating, owner's selection",
         inputInfo.pointer,
         true,
         10,
         {RESTYPE_NONE, kWin},
         {LISTENER_POINTER_GRAB, LISTENER_POINTER_REGULAR},
         left},
        {"master, emulating, another client's selection",
         inputInfo.pointer,
         true,
         50,
         {RESTYPE_NONE, kOther},
         {LISTENER_POINTER_GRAB, LISTENER_POINTER_REGULAR},
         right},
        {"slave, emulating: no core grab, the owner's selection is the master's",
         dev_,
         true,
         10,
         {},
         {},
         nullptr},
        {"slave, emulating, another client's selection",
         dev_,
         true,
         50,
         {kOther},
         {LISTENER_POINTER_REGULAR},
         right},
        {"master, not emulating: core clients see nothing",
         inputInfo.pointer,
         false,
         10,
         {},
         {},
         nullptr},
    };
    uint32_t id = 20;
    for (const Case &c : cases) {
        TouchPointInfoPtr ti = TouchBeginTouch(dev_, dev_->id, ++id, c.emulating);
        ASSERT_NE(ti, nullptr) << c.name;
        InternalEvent ev = TouchEvent(ET_TouchBegin, id, c.x, 10, c.emulating);
        ASSERT_TRUE(TouchBuildSprite(dev_, ti, &ev)) << c.name;
        TouchSetupListeners(c.listenerDev, ti, &ev);
        ASSERT_EQ(ti->num_listeners, (int)c.resourceTypes.size()) << c.name;
        for (int i = 0; i < ti->num_listeners; i++) {
            EXPECT_EQ(ti->listeners[i].resource_type, c.resourceTypes[i]) << c.name << " " << i;
            EXPECT_EQ(ti->listeners[i].type, c.types[i]) << c.name << " " << i;
            EXPECT_EQ(ti->listeners[i].level, CORE) << c.name;
            EXPECT_EQ(ti->listeners[i].state, LISTENER_AWAITING_BEGIN) << c.name;
        }
        if (!c.resourceTypes.empty()) {
            // Core listeners may need a replay: a history is kept.
            EXPECT_NE(ti->history, nullptr) << c.name;
            EXPECT_EQ(ti->listeners[ti->num_listeners - 1].window, c.window) << c.name;
        }
        if (ti->num_listeners && ti->listeners[0].resource_type == RESTYPE_NONE) {
            EXPECT_EQ(ti->listeners[0].listener, passive->resource);
            EXPECT_NE(ti->listeners[0].grab, passive) << "a copy";
        }
        int last = ti->num_listeners - 1;
        if (last >= 0 && ti->listeners[last].resource_type == (int)RESTYPE_OTHERCLIENT) {
            EXPECT_EQ(CLIENT_ID(ti->listeners[last].listener), 2u);
        }
        TouchEndTouch(dev_, ti);
    }
}

TEST_F(TouchRecords, AcceptAndRejectByListenerAndClient)
{
    TouchPointInfoPtr ti = TouchBeginTouch(dev_, dev_->id, 40, FALSE);
    InternalEvent ev = TouchEvent(ET_TouchBegin, 40, 10, 10, false);
    ASSERT_TRUE(TouchBuildSprite(dev_, ti, &ev));
    XID owner = ((XID)1 << CLIENTOFFSET) | 5, second = ((XID)2 << CLIENTOFFSET) | 6,
        third = ((XID)2 << CLIENTOFFSET) | 7;
    for (XID id : {owner, second, third})
        TouchAddListener(ti, id, RESTYPE_WINDOW, XI2, LISTENER_REGULAR, LISTENER_AWAITING_BEGIN,
                         root_, nullptr);
    // A listener after the owner that accepts is marked; one that rejects
    // is taken off.
    EXPECT_EQ(TouchListenerAcceptReject(dev_, ti, 2, XIAcceptTouch), Success);
    EXPECT_EQ(ti->listeners[2].state, LISTENER_EARLY_ACCEPT);
    EXPECT_EQ(TouchListenerAcceptReject(dev_, ti, 1, XIRejectTouch), Success);
    ASSERT_EQ(ti->num_listeners, 2);
    EXPECT_EQ(ti->listeners[1].listener, third);
    EXPECT_EQ(TouchListenerAcceptReject(dev_, ti, 2, XIAcceptTouch), BadMatch);
    EXPECT_EQ(TouchListenerAcceptReject(dev_, ti, -1, XIAcceptTouch), BadMatch);

    // By client: the device needs touches, the id must be active, and the
    // client must listen on that window.
    XID error = 0;
    int saved = BadDevice;
    BadDevice = 150;  // the input extension's error base is not registered here
    EXPECT_EQ(TouchAcceptReject(&recs_[2], inputInfo.pointer, XIAcceptTouch, 40, root_->drawable.id,
                                &error),
              150);
    EXPECT_EQ(error, (XID)inputInfo.pointer->id);
    BadDevice = saved;
    EXPECT_EQ(TouchAcceptReject(&recs_[2], dev_, XIAcceptTouch, 41, root_->drawable.id, &error),
              BadValue);
    EXPECT_EQ(error, 41u);
    EXPECT_EQ(TouchAcceptReject(&recs_[2], dev_, XIAcceptTouch, 40, 0x1234, &error), BadAccess);
    ti->listeners[1].state = LISTENER_AWAITING_OWNER;
    EXPECT_EQ(TouchAcceptReject(&recs_[2], dev_, XIAcceptTouch, 40, root_->drawable.id, &error),
              Success);
    EXPECT_EQ(ti->listeners[1].state, LISTENER_EARLY_ACCEPT);
    // The owner's answer becomes an ownership event processed at once.
    EXPECT_EQ(TouchListenerAcceptReject(dev_, ti, 0, XIAcceptTouch), Success);
    TouchEndTouch(dev_, ti);
}

struct Replayed {
    static inline std::vector<DeviceEvent> got;
    static void Proc(InternalEvent *ev, DeviceIntPtr) { got.push_back(ev->device_event); }
};

TEST_F(TouchRecords, ReplayHandsTheStoredEventsToTheListener)
{
    TouchPointInfoPtr ti = TouchBeginTouch(dev_, dev_->id, 60, FALSE);
    ASSERT_TRUE(TouchEventHistoryAllocate(ti));
    for (int type : {ET_TouchBegin, ET_TouchUpdate, ET_TouchUpdate}) {
        DeviceEvent e = TouchEvent(type, 60, 3, 3, false).device_event;
        e.time = (Time)(100 + Replayed::got.size());
        TouchEventHistoryPush(ti, &e);
    }
    ProcessInputProc saved = dev_->public_.processInputProc;
    dev_->public_.processInputProc = Replayed::Proc;
    Replayed::got.clear();
    TouchEventHistoryReplay(ti, dev_, 0x2a00005);
    dev_->public_.processInputProc = saved;
    std::vector<int> types;
    for (const DeviceEvent &e : Replayed::got) {
        if (e.type != ET_TouchBegin && e.type != ET_TouchUpdate)
            continue;  // a class change of the slave may come first
        types.push_back(e.type);
        EXPECT_TRUE(e.flags & TOUCHEV_REPLAYING);
        EXPECT_EQ(e.resource, 0x2a00005u);
    }
    EXPECT_EQ(types, (std::vector<int>{ET_TouchBegin, ET_TouchUpdate, ET_TouchUpdate}));
    // The replayed events stay stored, and are not stored again.
    EXPECT_EQ(ti->history_elements, 3u);
    TouchEventHistoryPush(ti, &ti->history[1]);
    EXPECT_EQ(ti->history_elements, 3u);
    TouchEndTouch(dev_, ti);
}

TEST_F(TouchRecords, DriverTouchesEndWhenTheDeviceIsDisabled)
{
    InternalEvent *events = InitEventList(GetMaximumEventsNum());
    ValuatorMask mask;
    valuator_mask_zero(&mask);
    valuator_mask_set(&mask, 0, 10);
    valuator_mask_set(&mask, 1, 10);
    // The touch event among the generated ones (after raw and class events).
    auto touchEvent = [&](int n, int type) -> InternalEvent * {
        for (int i = 0; i < n; i++)
            if (events[i].any.type == type)
                return &events[i];
        return nullptr;
    };
    // Two driver touches: the first emulates the pointer, the second not.
    int n = GetTouchEvents(events, dev_, 500, XI_TouchBegin, 0, &mask);
    InternalEvent *ev = touchEvent(n, ET_TouchBegin);
    ASSERT_NE(ev, nullptr);
    EXPECT_TRUE(ev->device_event.flags & TOUCHEV_POINTER_EMULATED);
    // The emulating touch's begin becomes a motion and a press.
    InternalEvent motion, button;
    ASSERT_EQ(TouchConvertToPointerEvent(ev, &motion, &button), 2);
    EXPECT_EQ(motion.any.type, ET_Motion);
    EXPECT_EQ(motion.device_event.flags, (uint32_t)XIPointerEmulated);
    EXPECT_EQ(button.any.type, ET_ButtonPress);
    n = GetTouchEvents(events, dev_, 501, XI_TouchBegin, 0, &mask);
    ev = touchEvent(n, ET_TouchBegin);
    ASSERT_NE(ev, nullptr);
    EXPECT_FALSE(ev->device_event.flags & TOUCHEV_POINTER_EMULATED);
    FreeEventList(events, GetMaximumEventsNum());
    EXPECT_NE(TouchFindByDDXID(dev_, 500, FALSE), nullptr);
    EXPECT_NE(TouchFindByDDXID(dev_, 501, FALSE), nullptr);
    TouchEndPhysicallyActiveTouches(dev_);
    EXPECT_EQ(TouchFindByDDXID(dev_, 500, FALSE), nullptr);
    EXPECT_EQ(TouchFindByDDXID(dev_, 501, FALSE), nullptr);
    // Disabling the device ends them too.
    events = InitEventList(GetMaximumEventsNum());
    ASSERT_GT(GetTouchEvents(events, dev_, 502, XI_TouchBegin, 0, &mask), 0);
    FreeEventList(events, GetMaximumEventsNum());
    ASSERT_TRUE(DisableDevice(dev_, FALSE));
    EXPECT_EQ(TouchFindByDDXID(dev_, 502, FALSE), nullptr);
}

}  // namespace
}  // namespace tarn::test
