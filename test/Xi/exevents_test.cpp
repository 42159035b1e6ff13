// Extension event processing in process: the device state kept from
// events (keys, buttons, valuators, the motion filters), a master's
// buttons held by several slaves, the master's classes following the slave
// in use (and not following a slave that has left), and XInput 2 raw and
// device events reaching XInput 2 selections beside core delivery.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>

#include "../input/input_fixture.h"
#include "Xi/exevents.h"
#include "dixevents.h"
#include "grabs.h"
#include "Xi/xiext.h"
#include "exglobals.h"
#include "extinit.h"
#include "extnsionst.h"
#include "resource.h"
#include "windowstr.h"

namespace tarn::test {
namespace {

class ExEventsTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        xptr_ = FindDevice("Virtual core XTEST pointer");
        xkbd_ = FindDevice("Virtual core XTEST keyboard");
        ASSERT_NE(xptr_, nullptr);
        ASSERT_NE(xkbd_, nullptr);
        events_ = InitEventList(GetMaximumEventsNum());
    }
    void TearDown() override
    {
        FreeEventList(events_, GetMaximumEventsNum());
        InputFixture::TearDown();
    }

    // An event of dev as the generators make it.
    static InternalEvent Event(DeviceIntPtr dev, int type, uint32_t detail)
    {
        InternalEvent ev;
        memset(&ev, 0, sizeof(ev));
        init_device_event(&ev.device_event, dev, GetTimeInMillis());
        ev.device_event.type = type;
        ev.device_event.detail.button = detail;
        return ev;
    }
    static int Update(DeviceIntPtr dev, int type, uint32_t detail, bool repeat = false)
    {
        InternalEvent ev = Event(dev, type, detail);
        ev.device_event.key_repeat = repeat;
        return UpdateDeviceState(dev, &ev.device_event);
    }

    void Button(DeviceIntPtr dev, int type, int button)
    {
        int n = GetPointerEvents(events_, dev, type, button, 0, nullptr);
        for (int i = 0; i < n; i++)
            mieqProcessDeviceEvent(dev, &events_[i], nullptr);
    }
    void Move(DeviceIntPtr dev, int dx, int dy)
    {
        ValuatorMask mask;
        valuator_mask_zero(&mask);
        valuator_mask_set(&mask, 0, dx);
        valuator_mask_set(&mask, 1, dy);
        int n = GetPointerEvents(events_, dev, ET_Motion, 0, EVGEN_RELATIVE, &mask);
        for (int i = 0; i < n; i++)
            mieqProcessDeviceEvent(dev, &events_[i], nullptr);
    }

    DeviceIntPtr xptr_ = nullptr, xkbd_ = nullptr;
    InternalEvent *events_ = nullptr;
};

TEST_F(ExEventsTest, KeysFollowPressesAndReleases)
{
    struct Step {
        int type;
        bool repeat;
        int dropped;
        bool downAfter;
    } steps[] = {
        {ET_KeyRelease, false, 1, false},                                 // a key that is up
        {ET_KeyPress, false, 0, true},    {ET_KeyPress, false, 1, true},  // already down
        {ET_KeyPress, true, 0, true},                                     // a repeat goes on
        {ET_KeyRelease, false, 0, false}, {ET_KeyRelease, false, 1, false},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(Update(xkbd_, s.type, 38, s.repeat), s.dropped);
        EXPECT_EQ((bool)key_is_down(xkbd_, 38, STATE_PROCESSED), s.downAfter);
    }
    // A device without keys drops key events.
    EXPECT_EQ(Update(xptr_, ET_KeyPress, 38), 1);
}

TEST_F(ExEventsTest, ButtonsKeepStateCountAndMotionFilter)
{
    ButtonClassPtr b = xptr_->button;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Update(xptr_, ET_ButtonPress, 1), 0);
    EXPECT_EQ(Update(xptr_, ET_ButtonPress, 3), 0);
    EXPECT_EQ(b->buttonsDown, 2);
    EXPECT_EQ(b->state, Button1Mask | Button3Mask);
    EXPECT_EQ(b->motionMask, (Mask)0x2000);
    // Button-motion selections match while buttons are down.
    EXPECT_EQ(event_filters[xptr_->id][MotionNotify],
              (Mask)(0x40 | Button1Mask | Button3Mask | 0x2000));
    EXPECT_EQ(Update(xptr_, ET_ButtonPress, 1), 1);  // already down
    EXPECT_EQ(b->buttonsDown, 2);

    EXPECT_EQ(Update(xptr_, ET_ButtonRelease, 1), 0);
    EXPECT_EQ(b->state, Button3Mask);
    EXPECT_EQ(b->motionMask, (Mask)0x2000);
    EXPECT_EQ(Update(xptr_, ET_ButtonRelease, 3), 0);
    EXPECT_EQ(b->buttonsDown, 0);
    EXPECT_EQ(b->state, 0);
    EXPECT_EQ(b->motionMask, (Mask)0);
    EXPECT_EQ(event_filters[xptr_->id][MotionNotify], (Mask)0x40);
    EXPECT_EQ(Update(xptr_, ET_ButtonRelease, 3), 1);  // already up

    // A button mapped to 0 goes down physically but counts for nothing.
    b->map[4] = 0;
    EXPECT_EQ(Update(xptr_, ET_ButtonPress, 4), 1);
    EXPECT_TRUE(button_is_down(xptr_, 4, STATE_PROCESSED));
    EXPECT_EQ(b->buttonsDown, 0);
    EXPECT_EQ(Update(xptr_, ET_ButtonRelease, 4), 1);
    EXPECT_FALSE(button_is_down(xptr_, 4, STATE_PROCESSED));
    b->map[4] = 4;
}

TEST_F(ExEventsTest, ValuatorsAreCopiedOrTheEventIsDropped)
{
    ASSERT_EQ(xptr_->valuator->numAxes, 2);
    InternalEvent ev = Event(xptr_, ET_Motion, 0);
    SetBit(ev.device_event.valuators.mask, 1);
    ev.device_event.valuators.data[1] = 17;
    EXPECT_EQ(UpdateDeviceState(xptr_, &ev.device_event), 0);
    EXPECT_EQ(xptr_->valuator->axisVal[1], 17);

    // An axis at numAxes drops the whole event: axis 1 is left alone.
    SetBit(ev.device_event.valuators.mask, 2);
    ev.device_event.valuators.data[1] = 99;
    EXPECT_EQ(UpdateDeviceState(xptr_, &ev.device_event), 1);
    EXPECT_EQ(xptr_->valuator->axisVal[1], 17);

    // So do valuators on a device without axes.
    InternalEvent key = Event(xkbd_, ET_KeyPress, 40);
    SetBit(key.device_event.valuators.mask, 0);
    EXPECT_EQ(UpdateDeviceState(xkbd_, &key.device_event), 1);
    EXPECT_FALSE(key_is_down(xkbd_, 40, STATE_PROCESSED));
}

TEST_F(ExEventsTest, MasterButtonStaysDownWhileAnySlaveHoldsIt)
{
    TestPointerProc::Reset();
    DeviceIntPtr other = AddTestPointer("second pointer");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(GetMaster(other, PICK_MASTER_PTR), inputInfo.pointer);
    DeviceIntPtr master = inputInfo.pointer;

    Button(xptr_, ET_ButtonPress, 1);
    Button(other, ET_ButtonPress, 1);
    EXPECT_TRUE(button_is_down(master, 1, STATE_PROCESSED));
    Button(xptr_, ET_ButtonRelease, 1);
    EXPECT_TRUE(button_is_down(master, 1, STATE_PROCESSED));
    EXPECT_EQ(master->button->state & Button1Mask, Button1Mask);
    Button(other, ET_ButtonRelease, 1);
    EXPECT_FALSE(button_is_down(master, 1, STATE_PROCESSED));
    EXPECT_EQ(master->button->state, 0);
    RemoveDevice(other, FALSE);
}

TEST_F(ExEventsTest, MasterClassesFollowTheSlaveInUse)
{
    TestPointerProc::Reset();
    TestPointerProc::numAxes = 3;
    DeviceIntPtr tablet = AddTestPointer("tablet");
    ASSERT_NE(tablet, nullptr);
    ASSERT_TRUE(InitProximityClassDeviceStruct(tablet));
    DeviceIntPtr master = inputInfo.pointer;
    CARD8 masterMap3 = master->button->map[3];

    Move(tablet, 1, 1);
    EXPECT_EQ(master->lastSlave, tablet);
    ASSERT_NE(master->valuator, nullptr);
    EXPECT_EQ(master->valuator->numAxes, 3);
    EXPECT_EQ(master->valuator->sourceid, tablet->id);
    EXPECT_EQ(master->button->sourceid, tablet->id);
    EXPECT_EQ(master->button->map[3], masterMap3);  // the master's own map
    ProximityClassPtr prox = master->proximity;
    ASSERT_NE(prox, nullptr);
    EXPECT_EQ(prox->sourceid, tablet->id);

    // A slave without proximity: the master's record is kept aside and
    // comes back with the tablet.
    Move(xptr_, 1, 1);
    EXPECT_EQ(master->valuator->numAxes, 2);
    EXPECT_EQ(master->valuator->sourceid, xptr_->id);
    EXPECT_EQ(master->proximity, nullptr);
    EXPECT_EQ(master->unused_classes->proximity, prox);
    Move(tablet, 1, 1);
    EXPECT_EQ(master->proximity, prox);
    EXPECT_EQ(master->unused_classes->proximity, nullptr);

    // A change for a slave that has been floated since changes nothing.
    InternalEvent dce;
    CreateClassesChangedEvent(&dce, master, xptr_, CLASSCHG_POINTER_EVENT | CLASSCHG_SLAVE_SWITCH);
    ASSERT_EQ(AttachDevice(serverClient, xptr_, nullptr), Success);
    ChangeMasterDeviceClasses(master, &dce.changed_event);
    EXPECT_EQ(master->valuator->numAxes, 3);
    EXPECT_EQ(master->valuator->sourceid, tablet->id);
    EXPECT_EQ(master->proximity, prox);
    ASSERT_EQ(AttachDevice(serverClient, xptr_, master), Success);
    RemoveDevice(tablet, FALSE);
}

// The focus set on a master keyboard stays when a slave's classes are
// copied into it: the slave's own focus record must not replace it.
TEST_F(ExEventsTest, MasterKeyboardKeepsItsFocusForItsSlaves)
{
    DeviceIntPtr master = inputInfo.keyboard;
    ASSERT_NE(master->focus, nullptr);
    ASSERT_NE(xkbd_->focus, nullptr);
    FocusClassPtr own = master->focus;
    WindowPtr root = screenInfo.screens[0]->root;
    master->focus->win = root;
    master->focus->revert = RevertToParent;
    xkbd_->focus->win = PointerRootWin;
    InternalEvent dce;
    CreateClassesChangedEvent(&dce, master, xkbd_, CLASSCHG_KEYBOARD_EVENT | CLASSCHG_SLAVE_SWITCH);
    ChangeMasterDeviceClasses(master, &dce.changed_event);
    EXPECT_EQ(master->focus, own);
    EXPECT_EQ(master->focus->win, root);
    EXPECT_EQ(master->focus->revert, RevertToParent);
    EXPECT_EQ(master->focus->sourceid, xkbd_->id);
    master->focus->win = PointerRootWin;
    master->focus->revert = RevertToNone;
}

TEST_F(ExEventsTest, MasterKeepsItsTouchClassForASlaveWithout)
{
    TestPointerProc::Reset();
    DeviceIntPtr touch = AddTestPointer("touch pad");
    ASSERT_NE(touch, nullptr);
    ASSERT_TRUE(InitTouchClassDeviceStruct(touch, 5, XIDependentTouch, 2));
    DeviceIntPtr master = inputInfo.pointer;
    InternalEvent dce;
    CreateClassesChangedEvent(&dce, master, touch, CLASSCHG_POINTER_EVENT);
    ChangeMasterDeviceClasses(master, &dce.changed_event);
    ASSERT_NE(master->touch, nullptr);
    EXPECT_EQ(master->touch->max_touches, 5);
    EXPECT_EQ(master->touch->mode, XIDependentTouch);
    TouchClassPtr kept = master->touch;
    CreateClassesChangedEvent(&dce, master, xptr_, CLASSCHG_POINTER_EVENT);
    ChangeMasterDeviceClasses(master, &dce.changed_event);
    EXPECT_EQ(master->touch, kept);
    EXPECT_EQ(master->valuator->sourceid, xptr_->id);
    RemoveDevice(touch, FALSE);
}

TEST_F(ExEventsTest, XIGetDeviceReadsTheDeviceOfDeviceEvents)
{
    // Before the extension numbers its events no event names a device.
    xEvent ev{};
    ev.u.u.type = 0;
    EXPECT_EQ(XIGetDevice(&ev), nullptr);
    ev.u.u.type = MotionNotify;
    EXPECT_EQ(XIGetDevice(&ev), nullptr);
}

// XInput 2 selections made directly on a window's records, for a client
// record without a connection whose written events are recorded.
class XI2DeliveryTest : public ExEventsTest {
  protected:
    void SetUp() override
    {
        ExEventsTest::SetUp();
        CloseDownExtensions();
        rec_ = ClientRec{};
        rec_.index = 1;
        rec_.clientAsMask = (Mask)1 << CLIENTOFFSET;
        rec_.closeDownMode = DestroyAll;
        rec_.clientState = ClientStateRunning;
        clients[1] = &rec_;
        currentMaxClients = 2;
        ASSERT_TRUE(InitClientResources(&rec_));
        XInputExtensionInit();
        ASSERT_NE(IReqCode, 0);
        ASSERT_TRUE(AddCallback(&EventCallback, Record, this));
        root_ = screenInfo.screens[0]->root;
    }
    void TearDown() override
    {
        DeleteCallback(&EventCallback, Record, this);
        FreeClientResources(&rec_);
        clients[1] = nullptr;
        currentMaxClients = 1;
        CloseDownExtensions();
        ExEventsTest::TearDown();
    }

    static void Record(CallbackListPtr *, void *data, void *call)
    {
        auto *self = static_cast<XI2DeliveryTest *>(data);
        auto *info = static_cast<EventInfoRec *>(call);
        for (int i = 0; i < info->count; i++) {
            const xEvent &e = info->events[i];
            if (e.u.u.type == GenericEvent)
                self->xi2_.push_back(e);
            else
                self->core_.push_back(e.u.u.type);
        }
    }

    void SelectXI2OnRoot(DeviceIntPtr dev, std::initializer_list<int> types)
    {
        unsigned char mask[4] = {};
        for (int t : types)
            mask[t >> 3] |= (unsigned char)(1 << (t & 7));
        ASSERT_EQ(XISetEventMask(dev, root_, &rec_, sizeof(mask), mask), Success);
    }

    std::vector<std::pair<int, int>> Xi2Got()  // (evtype, deviceid)
    {
        std::vector<std::pair<int, int>> r;
        for (const xEvent &e : xi2_) {
            xXIGenericDeviceEvent g;
            memcpy(&g, &e, sizeof(g));
            r.push_back({g.evtype, g.deviceid});
        }
        xi2_.clear();
        return r;
    }

    ClientRec rec_;
    WindowPtr root_ = nullptr;
    std::vector<xEvent> xi2_;  // the first 32 bytes
    std::vector<int> core_;
};

TEST_F(XI2DeliveryTest, RawAndDeviceEventsReachXI2Selections)
{
    SelectXI2OnRoot(inputInfo.all_master_devices,
                    {XI_RawMotion, XI_Motion, XI_ButtonPress, XI_RawButtonPress});
    Move(xptr_, 3, 2);
    int master = inputInfo.pointer->id;
    EXPECT_EQ(Xi2Got(),
              (std::vector<std::pair<int, int>>{{XI_RawMotion, master}, {XI_Motion, master}}));
    Button(xptr_, ET_ButtonPress, 1);
    EXPECT_EQ(Xi2Got(), (std::vector<std::pair<int, int>>{{XI_RawButtonPress, master},
                                                          {XI_ButtonPress, master}}));
    Button(xptr_, ET_ButtonRelease, 1);
    EXPECT_TRUE(Xi2Got().empty());  // releases were not selected
}

TEST_F(XI2DeliveryTest, SlaveSelectionsSeeTheSlaveAndCoreClientsStillGetCoreEvents)
{
    SelectXI2OnRoot(xptr_, {XI_RawButtonPress, XI_ButtonPress});
    // A core client on a child window of the root.
    XID id = FakeClientID(1);
    int error = -1;
    WindowPtr win =
        CreateWindow(id, root_, 0, 0, 64, 32, 0, InputOutput, 0, nullptr, 0, &rec_, 0, &error);
    ASSERT_EQ(error, Success);
    ASSERT_TRUE(AddResource(id, RESTYPE_WINDOW, win));
    ASSERT_EQ(EventSelectForWindow(win, &rec_, ButtonPressMask | ButtonReleaseMask), Success);
    MapWindow(win, &rec_);
    Move(xptr_, 1, 1);
    core_.clear();
    xi2_.clear();

    Button(xptr_, ET_ButtonPress, 2);
    // The slave's raw press and device press (the device press propagates
    // from the child to the root), then the master's core press.
    EXPECT_EQ(Xi2Got(), (std::vector<std::pair<int, int>>{{XI_RawButtonPress, xptr_->id},
                                                          {XI_ButtonPress, xptr_->id}}));
    EXPECT_EQ(core_, std::vector<int>{ButtonPress});
    Button(xptr_, ET_ButtonRelease, 2);
    EXPECT_EQ(core_, (std::vector<int>{ButtonPress, ButtonRelease}));
    FreeResource(id, RT_NONE);
}

TEST_F(XI2DeliveryTest, SlaveSwitchAndScrollAxesAnnounceDeviceChanged)
{
    TestPointerProc::Reset();
    TestPointerProc::numAxes = 3;
    DeviceIntPtr wheel = AddTestPointer("wheel mouse");
    ASSERT_NE(wheel, nullptr);
    int master = inputInfo.pointer->id;
    Move(xptr_, 1, 0);
    SelectXI2OnRoot(inputInfo.all_devices, {XI_DeviceChanged});
    xi2_.clear();

    // The master now follows another slave.
    Move(wheel, 1, 0);
    ASSERT_EQ(xi2_.size(), 1u);
    xXIDeviceChangedEvent dc;
    static_assert(sizeof(dc) == sizeof(xEvent));
    memcpy(&dc, &xi2_[0], sizeof(dc));
    EXPECT_EQ(dc.evtype, XI_DeviceChanged);
    EXPECT_EQ(dc.deviceid, master);
    EXPECT_EQ(dc.sourceid, wheel->id);
    EXPECT_EQ(dc.reason, XISlaveSwitch);
    xi2_.clear();
    Move(wheel, 1, 0);
    EXPECT_TRUE(Xi2Got().empty());  // the same slave: no change

    // A scroll axis of the master's current slave: the slave and the master
    // are announced, and the master takes the axis.
    EXPECT_TRUE(SetScrollValuator(wheel, 2, SCROLL_TYPE_VERTICAL, 15.0, SCROLL_FLAG_PREFERRED));
    EXPECT_EQ(Xi2Got(), (std::vector<std::pair<int, int>>{{XI_DeviceChanged, wheel->id},
                                                          {XI_DeviceChanged, master}}));
    EXPECT_EQ(wheel->valuator->v_scroll_axis, 2);
    EXPECT_EQ(inputInfo.pointer->valuator->axes[2].scroll.type, SCROLL_TYPE_VERTICAL);
    EXPECT_EQ(inputInfo.pointer->valuator->axes[2].scroll.increment, 15.0);
    RemoveDevice(wheel, FALSE);
}

TEST_F(XI2DeliveryTest, PassiveKeyGrabEndsWithTheReleaseOfItsKey)
{
    GrabParameters param{};
    param.grabtype = CORE;
    param.this_device_mode = GrabModeAsync;
    param.other_devices_mode = GrabModeAsync;
    param.modifiers = AnyModifier;
    GrabMask mask;
    mask.core = KeyPressMask | KeyReleaseMask;
    GrabPtr grab = CreateGrab(1, inputInfo.keyboard, inputInfo.keyboard, root_, CORE, &mask, &param,
                              KeyPress, 38, nullptr, nullptr);
    ASSERT_NE(grab, nullptr);
    ASSERT_EQ(AddPassiveGrabToList(&rec_, grab), Success);
    auto key = [&](int type, int code) {
        int n = GetKeyboardEvents(events_, xkbd_, type, code, nullptr);
        for (int i = 0; i < n; i++)
            mieqProcessDeviceEvent(xkbd_, &events_[i], nullptr);
    };
    DeviceIntPtr kbd = inputInfo.keyboard;
    key(ET_KeyPress, 38);
    ASSERT_NE(kbd->deviceGrab.grab, nullptr);
    EXPECT_TRUE(kbd->deviceGrab.fromPassiveGrab);
    key(ET_KeyPress, 40);
    key(ET_KeyRelease, 40);
    EXPECT_NE(kbd->deviceGrab.grab, nullptr);  // another key's release
    key(ET_KeyRelease, 38);
    EXPECT_EQ(kbd->deviceGrab.grab, nullptr);
    EXPECT_EQ(core_, (std::vector<int>{KeyPress, KeyPress, KeyRelease, KeyRelease}));
}

TEST_F(ExEventsTest, PointerEmulatingTouchesCountAsButtonOne)
{
    TestPointerProc::Reset();
    DeviceIntPtr dev = AddTestPointer("touch screen", FALSE);
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(InitTouchClassDeviceStruct(dev, 4, XIDirectTouch, 2));
    TouchClassPtr t = dev->touch;
    auto touch = [&](int type, uint32_t flags) {
        InternalEvent ev = Event(dev, type, 1);
        ev.device_event.flags = flags;
        return UpdateDeviceState(dev, &ev.device_event);
    };
    struct Step {
        const char *what;
        int type;
        uint32_t flags;
        int dropped;
        int downAfter;
    } steps[] = {
        {"not emulating", ET_TouchBegin, 0, 1, 0},
        {"emulating begin", ET_TouchBegin, TOUCHEV_POINTER_EMULATED, 0, 1},
        {"replayed begin", ET_TouchBegin, TOUCHEV_POINTER_EMULATED | 0x10, 1, 1},
        {"update", ET_TouchUpdate, TOUCHEV_POINTER_EMULATED, 0, 1},
        {"emulating end", ET_TouchEnd, TOUCHEV_POINTER_EMULATED, 0, 0},
        {"end with nothing down", ET_TouchEnd, TOUCHEV_POINTER_EMULATED, 1, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(touch(s.type, s.flags), s.dropped);
        EXPECT_EQ(t->buttonsDown, s.downAfter);
        EXPECT_EQ(t->state, s.downAfter ? Button1Mask : 0);
    }
    EXPECT_EQ(dev->button->buttonsDown, 0);  // the button class is not touched
    RemoveDevice(dev, FALSE);
}

TEST_F(XI2DeliveryTest, XIGetDeviceNamesTheDeviceOfXInput1Events)
{
    ASSERT_NE(DeviceButtonPress, 0);
    xEvent ev{};
    ev.u.u.type = (BYTE)DeviceButtonPress;
    reinterpret_cast<uint8_t *>(&ev)[31] = (uint8_t)(xptr_->id | 0x80);  // more events follow
    EXPECT_EQ(XIGetDevice(&ev), xptr_);
    ev.u.u.type = (BYTE)(DevicePropertyNotify | 0x80);  // sent by a client
    reinterpret_cast<uint8_t *>(&ev)[31] = (uint8_t)xkbd_->id;
    EXPECT_EQ(XIGetDevice(&ev), xkbd_);
    ev.u.u.type = (BYTE)DeviceKeyPress;  // carries no device in that byte
    EXPECT_EQ(XIGetDevice(&ev), nullptr);
    ev.u.u.type = (BYTE)DeviceMotionNotify;
    reinterpret_cast<uint8_t *>(&ev)[31] = 39;  // no such device
    EXPECT_EQ(XIGetDevice(&ev), nullptr);
}

TEST_F(ExEventsTest, ScrollAxisAndAxisRules)
{
    TestPointerProc::Reset();
    TestPointerProc::numAxes = 4;
    DeviceIntPtr dev = AddTestPointer("four axes", FALSE);
    ASSERT_NE(dev, nullptr);
    struct Case {
        const char *what;
        int axis, type;
        double increment;
        int flags;
        Bool ok;
        int vAxisAfter;
    } cases[] = {
        {"vertical", 2, SCROLL_TYPE_VERTICAL, 1.0, SCROLL_FLAG_PREFERRED, TRUE, 2},
        {"no increment", 3, SCROLL_TYPE_VERTICAL, 0.0, SCROLL_FLAG_NONE, FALSE, 2},
        {"unknown type", 3, 5, 1.0, SCROLL_FLAG_NONE, FALSE, 2},
        {"a second preferred", 3, SCROLL_TYPE_VERTICAL, 1.0, SCROLL_FLAG_PREFERRED, FALSE, 2},
        {"a second, not preferred", 3, SCROLL_TYPE_VERTICAL, 1.0, SCROLL_FLAG_NONE, TRUE, 3},
        {"axis out of range", 4, SCROLL_TYPE_VERTICAL, 1.0, SCROLL_FLAG_NONE, FALSE, 3},
        {"none keeps the scroll axis", 3, SCROLL_TYPE_NONE, 0.0, SCROLL_FLAG_NONE, TRUE, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SetScrollValuator(dev, c.axis, c.type, c.increment, c.flags), c.ok);
        EXPECT_EQ(dev->valuator->v_scroll_axis, c.vAxisAfter);
    }
    EXPECT_EQ(dev->valuator->axes[3].scroll.type, SCROLL_TYPE_NONE);
    EXPECT_EQ(dev->valuator->h_scroll_axis, -1);

    // Axis set-up: an absolute axis needs min <= max; out of proximity
    // marks the device.
    EXPECT_FALSE(InitValuatorAxisStruct(dev, 0, None, 10, 5, 1, 0, 1, Absolute));
    EXPECT_TRUE(InitValuatorAxisStruct(dev, 0, None, 10, 5, 1, 0, 1, Relative));
    EXPECT_FALSE(InitValuatorAxisStruct(dev, 4, None, 0, 5, 1, 0, 1, Absolute));
    ASSERT_TRUE(InitProximityClassDeviceStruct(dev));
    EXPECT_FALSE(InitProximityClassDeviceStruct(dev));
    EXPECT_TRUE(dev->proximity->in_proximity);
    EXPECT_TRUE(InitValuatorAxisStruct(dev, 1, None, 0, 100, 1, 0, 1, Absolute | OutOfProximity));
    EXPECT_FALSE(dev->proximity->in_proximity);
    EXPECT_EQ(dev->valuator->axes[1].max_value, 100);
    RemoveDevice(dev, FALSE);
}

}  // namespace
}  // namespace tarn::test
