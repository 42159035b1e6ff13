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
#include "exglobals.h"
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
        savedReqCode_ = IReqCode;
        if (!IReqCode)
            IReqCode = 131;  // an opcode for the XInput 2 wire forms
        rec_ = ClientRec{};
        rec_.index = 1;
        rec_.clientAsMask = (Mask)1 << CLIENTOFFSET;
        rec_.closeDownMode = DestroyAll;
        rec_.clientState = ClientStateRunning;
        clients[1] = &rec_;
        currentMaxClients = 2;
        ASSERT_TRUE(InitClientResources(&rec_));
        ASSERT_TRUE(AddCallback(&EventCallback, Record, this));
        root_ = screenInfo.screens[0]->root;
    }
    void TearDown() override
    {
        DeleteCallback(&EventCallback, Record, this);
        if (masks_) {
            xi2mask_free(&masks_->inputClients->xi2mask);
            free(masks_->inputClients);
            xi2mask_free(&masks_->xi2mask);
            free(masks_);
            root_->optional->inputMasks = nullptr;
        }
        FreeClientResources(&rec_);
        clients[1] = nullptr;
        currentMaxClients = 1;
        IReqCode = savedReqCode_;
        ExEventsTest::TearDown();
    }

    static void Record(CallbackListPtr *, void *data, void *call)
    {
        auto *self = static_cast<XI2DeliveryTest *>(data);
        auto *info = static_cast<EventInfoRec *>(call);
        for (int i = 0; i < info->count; i++) {
            const xEvent &e = info->events[i];
            if (e.u.u.type == GenericEvent)
                self->xi2_.push_back(reinterpret_cast<const xXIGenericDeviceEvent &>(e));
            else
                self->core_.push_back(e.u.u.type);
        }
    }

    void SelectXI2OnRoot(int deviceid, std::initializer_list<int> types)
    {
        ASSERT_TRUE(MakeWindowOptional(root_));
        masks_ = static_cast<OtherInputMasks *>(calloc(1, sizeof(OtherInputMasks)));
        masks_->xi2mask = xi2mask_new();
        auto *ic = static_cast<InputClients *>(calloc(1, sizeof(InputClients)));
        ic->resource = FakeClientID(1);
        ic->xi2mask = xi2mask_new();
        for (int t : types) {
            xi2mask_set(ic->xi2mask, deviceid, t);
            xi2mask_set(masks_->xi2mask, deviceid, t);
        }
        masks_->inputClients = ic;
        root_->optional->inputMasks = masks_;
    }

    std::vector<std::pair<int, int>> Xi2Got()  // (evtype, deviceid)
    {
        std::vector<std::pair<int, int>> r;
        for (const auto &e : xi2_)
            r.push_back({e.evtype, e.deviceid});
        xi2_.clear();
        return r;
    }

    ClientRec rec_;
    WindowPtr root_ = nullptr;
    OtherInputMasks *masks_ = nullptr;
    std::vector<xXIGenericDeviceEvent> xi2_;
    std::vector<int> core_;
    int savedReqCode_ = 0;
};

TEST_F(XI2DeliveryTest, RawAndDeviceEventsReachXI2Selections)
{
    SelectXI2OnRoot(XIAllMasterDevices,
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
    SelectXI2OnRoot(xptr_->id, {XI_RawButtonPress, XI_ButtonPress});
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

}  // namespace
}  // namespace tarn::test
