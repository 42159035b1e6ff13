// Wire forms of internal events: which levels an event has, the fields the
// converters fill, the fixed XInput 2 layout and the repeat flag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <X11/extensions/XI2proto.h>

#include "eventconvert.h"
#include "inpututils.h"

namespace {

InternalEvent Device(int type, int detail)
{
    InternalEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.device_event.header = ET_Internal;
    ev.device_event.type = type;
    ev.device_event.length = sizeof(DeviceEvent);
    ev.device_event.time = 1234;
    ev.device_event.deviceid = 2;
    ev.device_event.sourceid = 6;
    ev.device_event.detail.button = (uint32_t)detail;
    ev.device_event.root_x = 10;
    ev.device_event.root_y = 20;
    ev.device_event.root = 0x42;
    ev.device_event.corestate = ShiftMask | Button1Mask;
    return ev;
}

void SetAxis(InternalEvent &ev, int axis, double v)
{
    SetBit(ev.device_event.valuators.mask, axis);
    ev.device_event.valuators.data[axis] = v;
}

TEST(EventToCore, KeyButtonAndMotionFields)
{
    struct Case {
        int type, detail, core;
    } cases[] = {{ET_KeyPress, 38, KeyPress},
                 {ET_KeyRelease, 38, KeyRelease},
                 {ET_ButtonPress, 3, ButtonPress},
                 {ET_ButtonRelease, 3, ButtonRelease},
                 {ET_Motion, 0, MotionNotify}};
    for (const Case &c : cases) {
        InternalEvent ev = Device(c.type, c.detail);
        SetAxis(ev, 0, 10);
        xEvent *core = nullptr;
        int count = -1;
        ASSERT_EQ(EventToCore(&ev, &core, &count), Success);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(core->u.u.type, c.core);
        EXPECT_EQ(core->u.u.detail, c.detail);
        EXPECT_EQ(core->u.keyButtonPointer.time, 1234u);
        EXPECT_EQ(core->u.keyButtonPointer.rootX, 10);
        EXPECT_EQ(core->u.keyButtonPointer.rootY, 20);
        EXPECT_EQ(core->u.keyButtonPointer.root, 0x42u);
        EXPECT_EQ(core->u.keyButtonPointer.state, ShiftMask | Button1Mask);
        EXPECT_EQ(core->u.keyButtonPointer.event, 0u);
        EXPECT_EQ(core->u.u.sequenceNumber, 0);
        free(core);
    }
}

TEST(EventToCore, EventsWithoutCoreForm)
{
    InternalEvent motion = Device(ET_Motion, 0);
    SetAxis(motion, 2, 5);  // only axis 2 moved
    InternalEvent button = Device(ET_ButtonPress, 300);
    InternalEvent touch = Device(ET_TouchBegin, 1);
    InternalEvent prox = Device(ET_ProximityIn, 0);
    for (InternalEvent *ev : {&motion, &button, &touch, &prox}) {
        xEvent *core = reinterpret_cast<xEvent *>(1);
        int count = -1;
        EXPECT_EQ(EventToCore(ev, &core, &count), BadMatch);
        EXPECT_EQ(core, nullptr);
        EXPECT_EQ(count, 0);
    }
    InternalEvent enter = Device(ET_Enter, 0);
    xEvent *core;
    int count;
    testing::internal::CaptureStderr();
    EXPECT_EQ(EventToCore(&enter, &core, &count), BadImplementation);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dix] EventToCore: Not implemented yet \n");
}

TEST(EventToCore, RepeatFlagTravelsInTheSequenceField)
{
    InternalEvent ev = Device(ET_KeyPress, 40);
    ev.device_event.key_repeat = 1;
    xEvent *core;
    int count;
    ASSERT_EQ(EventToCore(&ev, &core, &count), Success);
    EXPECT_TRUE(EventIsKeyRepeat(core));
    free(core);
    ASSERT_EQ(EventToXI2(&ev, &core), Success);
    auto *xde = reinterpret_cast<xXIDeviceEvent *>(core);
    EXPECT_TRUE(xde->flags & XIKeyRepeat);
    free(core);
}

TEST(EventToXI2, DeviceEventLayoutIsFixed)
{
    InternalEvent ev = Device(ET_ButtonPress, 300);
    SetAxis(ev, 0, 1.5);
    SetAxis(ev, 1, -2);
    SetAxis(ev, 8, 7);
    SetBit(ev.device_event.buttons, 1);
    ev.device_event.root_x_frac = 0.5f;
    xEvent *out = nullptr;
    ASSERT_EQ(EventToXI2(&ev, &out), Success);
    auto *xde = reinterpret_cast<xXIDeviceEvent *>(out);
    EXPECT_EQ(xde->type, GenericEvent);
    EXPECT_EQ(xde->evtype, XI_ButtonPress);
    EXPECT_EQ(xde->detail, 300u);
    EXPECT_EQ(xde->buttons_len, 8);
    EXPECT_EQ(xde->valuators_len, 2);
    EXPECT_EQ(xde->deviceid, 2);
    EXPECT_EQ(xde->sourceid, 6);
    EXPECT_EQ(xde->root_x, (10 << 16) + (1 << 15));
    EXPECT_EQ(32 + 4 * xde->length, 80u + 32 + 8 + 8 * 3);
    auto *p = reinterpret_cast<unsigned char *>(&xde[1]);
    EXPECT_EQ(p[0], 0x02);
    const unsigned char *vmask = p + 32;
    EXPECT_EQ(vmask[0], 0x03);
    EXPECT_EQ(vmask[1], 0x01);
    auto *vals = reinterpret_cast<const FP3232 *>(vmask + 8);
    EXPECT_EQ(vals[0].integral, 1);
    EXPECT_EQ(vals[0].frac, 0x80000000u);
    EXPECT_EQ(vals[1].integral, -2);
    EXPECT_EQ(vals[2].integral, 7);
    free(out);
}

TEST(EventToXI2, EnterAndFocusInExistOnlyForGrabs)
{
    for (int type : {ET_Enter, ET_FocusIn}) {
        InternalEvent ev = Device(type, 0);
        xEvent *out = reinterpret_cast<xEvent *>(1);
        EXPECT_EQ(EventToXI2(&ev, &out), Success);
        EXPECT_EQ(out, nullptr);
    }
    InternalEvent prox = Device(ET_ProximityOut, 0);
    xEvent *out;
    EXPECT_EQ(EventToXI2(&prox, &out), BadMatch);
}

TEST(EventToXI2, DeviceChangedKeyClassCoversTheKeycodeRange)
{
    InternalEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.changed_event.header = ET_Internal;
    ev.changed_event.type = ET_DeviceChanged;
    ev.changed_event.deviceid = 3;
    ev.changed_event.sourceid = 3;
    ev.changed_event.flags = CLASSCHG_DEVICE_CHANGE;
    ev.changed_event.keys.min_keycode = 8;
    ev.changed_event.keys.max_keycode = 255;
    xEvent *out = nullptr;
    ASSERT_EQ(EventToXI2(&ev, &out), Success);
    auto *dce = reinterpret_cast<xXIDeviceChangedEvent *>(out);
    EXPECT_EQ(dce->reason, XIDeviceChange);
    EXPECT_EQ(dce->num_classes, 1);
    auto *k = reinterpret_cast<xXIKeyInfo *>(&dce[1]);
    EXPECT_EQ(k->type, XIKeyClass);
    EXPECT_EQ(k->num_keycodes, 248);
    EXPECT_EQ(k->length, 250);
    EXPECT_EQ(reinterpret_cast<CARD32 *>(&k[1])[247], 255u);
    free(out);
}

TEST(EventTypes, TablesByLevel)
{
    EXPECT_EQ(GetCoreType(ET_Motion), MotionNotify);
    EXPECT_EQ(GetCoreType(ET_TouchBegin), 0);
    EXPECT_EQ(GetXI2Type(ET_TouchOwnership), XI_TouchOwnership);
    EXPECT_EQ(GetXI2Type(ET_RawTouchEnd), XI_RawTouchEnd);
    EXPECT_EQ(GetXI2Type(ET_ProximityIn), 0);
    EXPECT_EQ(GetXI2Type(ET_DGAEvent), 0);
    EXPECT_EQ(GetXI2Type(ET_BarrierLeave), XI_BarrierLeave);
}

TEST(CountValuators, SpanOfPresentAxes)
{
    InternalEvent ev = Device(ET_Motion, 0);
    int first = -1;
    EXPECT_EQ(countValuators(&ev.device_event, &first), 0);
    EXPECT_EQ(first, -1);
    SetAxis(ev, 0, 1);
    SetAxis(ev, 1, 1);
    SetAxis(ev, 8, 1);
    EXPECT_EQ(countValuators(&ev.device_event, &first), 9);
    EXPECT_EQ(first, 0);
}

}  // namespace
