// Device records and lifecycle: the core pair in every generation, the
// master/slave model, ids, enabling and disabling, removal, the built-in
// properties and the class initialisers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/extensions/XI.h>

#include "input_fixture.h"
#include "dixaccess.h"
#include "exglobals.h"
#include "ptrveloc.h"

namespace tarn::test {
namespace {

class DevicesTest : public InputFixture {
  protected:
    void SetUp() override
    {
        TestPointerProc::Reset();
        InputFixture::SetUp();
    }
};

TEST_F(DevicesTest, CorePairAndXTestPairExistInEveryGeneration)
{
    for (int generation = 0; generation < 3; generation++) {
        if (generation > 0) {
            StopInput();
            StartInput();
        }
        DeviceIntPtr ptr = inputInfo.pointer, kbd = inputInfo.keyboard;
        ASSERT_NE(ptr, nullptr);
        ASSERT_NE(kbd, nullptr);
        EXPECT_STREQ(ptr->name, "Virtual core pointer");
        EXPECT_STREQ(kbd->name, "Virtual core keyboard");
        EXPECT_EQ(ptr->id, 2);
        EXPECT_EQ(kbd->id, 3);
        EXPECT_EQ(ptr->type, DEVTYPE_MASTER_PTR);
        EXPECT_EQ(kbd->type, DEVTYPE_MASTER_KBD);
        EXPECT_TRUE(ptr->enabled && kbd->enabled);
        EXPECT_EQ(ptr->spriteInfo->paired, kbd);
        EXPECT_EQ(kbd->spriteInfo->paired, ptr);
        EXPECT_EQ(ptr->spriteInfo->sprite, kbd->spriteInfo->sprite);
        EXPECT_TRUE(DevHasCursor(ptr));
        EXPECT_FALSE(DevHasCursor(kbd));

        DeviceIntPtr xptr = FindDevice("Virtual core XTEST pointer");
        DeviceIntPtr xkbd = FindDevice("Virtual core XTEST keyboard");
        ASSERT_NE(xptr, nullptr);
        ASSERT_NE(xkbd, nullptr);
        EXPECT_EQ(xptr->master, ptr);
        EXPECT_EQ(xkbd->master, kbd);
        EXPECT_TRUE(IsXTestDevice(xptr, ptr));
        EXPECT_EQ(GetXTestDevice(ptr), xptr);

        DeviceIntPtr mouse = FindDevice("Tarn mouse");
        DeviceIntPtr keyboard = FindDevice("Tarn keyboard");
        ASSERT_NE(mouse, nullptr);
        ASSERT_NE(keyboard, nullptr);
        EXPECT_TRUE(mouse->enabled && mouse->public_.on);
        EXPECT_EQ(mouse->master, ptr);
        EXPECT_EQ(keyboard->master, kbd);
        EXPECT_EQ(mouse->button->numButtons, 3);
        EXPECT_EQ(mouse->valuator->numAxes, 2);
        EXPECT_EQ(mouse->xinput_type, MakeAtom("MOUSE", 5, FALSE));

        EXPECT_EQ(inputInfo.numDevices, 6);
        EXPECT_EQ(ListLength(inputInfo.devices), 6);
        EXPECT_EQ(inputInfo.off_devices, nullptr);
        EXPECT_EQ(NumMotionEvents(), 256);
        // The core pointer starts at the centre of screen 0.
        EXPECT_EQ(ptr->last.valuators[0], 32);
        EXPECT_EQ(ptr->last.valuators[1], 16);
    }
}

TEST_F(DevicesTest, SlaveAttachesToCoreMasterAndFloatsWithoutCoreEvents)
{
    DeviceIntPtr a = AddTestPointer("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->master, inputInfo.pointer);
    EXPECT_EQ(GetMaster(a, PICK_MASTER_KBD), inputInfo.keyboard);
    EXPECT_EQ(GetPairedDevice(a), inputInfo.keyboard);
    EXPECT_FALSE(IsFloating(a));

    DeviceIntPtr b = AddInputDevice(serverClient, TestPointerProc::Proc, TRUE);
    ASSERT_NE(b, nullptr);
    b->type = DEVTYPE_SLAVE;
    b->coreEvents = FALSE;
    ASSERT_EQ(ActivateDevice(b, FALSE), Success);
    ASSERT_TRUE(EnableDevice(b, FALSE));
    EXPECT_TRUE(IsFloating(b));
    EXPECT_EQ(b->spriteInfo->paired, b);
    EXPECT_NE(b->spriteInfo->sprite, nullptr);
    EXPECT_NE(b->spriteInfo->sprite, inputInfo.pointer->spriteInfo->sprite);
    EXPECT_EQ(GetMaster(b, PICK_PTR_OR_FLOATING), b);
    EXPECT_EQ(GetMaster(b, PICK_KBD_OR_FLOATING), b);
    EXPECT_EQ(GetMaster(b, PICK_MASTER_PTR), nullptr);
    EXPECT_NE(miPointerGetScreen(b), nullptr);

    // Attaching drops the floating sprite and shares the master's.
    EXPECT_EQ(AttachDevice(nullptr, b, inputInfo.pointer), Success);
    EXPECT_EQ(b->spriteInfo->sprite, inputInfo.pointer->spriteInfo->sprite);
    EXPECT_EQ(AttachDevice(nullptr, b, a), BadDevice);
    EXPECT_EQ(AttachDevice(nullptr, inputInfo.pointer, nullptr), BadDevice);
}

TEST_F(DevicesTest, IdsRunOutAtThirtyEightAndFreedIdsAreReused)
{
    std::vector<DeviceIntPtr> made;
    while (DeviceIntPtr d = AddInputDevice(serverClient, TestPointerProc::Proc, FALSE)) {
        d->type = DEVTYPE_SLAVE;
        made.push_back(d);
    }
    // Ids 2..39: six in use by the start-up devices.
    EXPECT_EQ(made.size(), 38u - 6u);
    EXPECT_EQ(made.back()->id, 39);
    DeviceIntPtr five = nullptr;
    for (DeviceIntPtr d : made)
        if (d->id == 10)
            five = d;
    ASSERT_NE(five, nullptr);
    int before = inputInfo.numDevices;
    // Never inited: removal leaves the count alone.
    EXPECT_EQ(RemoveDevice(five, FALSE), Success);
    EXPECT_EQ(inputInfo.numDevices, before);
    DeviceIntPtr again = AddInputDevice(serverClient, TestPointerProc::Proc, FALSE);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->id, 10);
}

TEST_F(DevicesTest, DisablingTheMasterPointerDisablesItsKeyboardAndFloatsSlaves)
{
    DeviceIntPtr a = AddTestPointer("a");
    ASSERT_NE(a, nullptr);
    DeviceIntPtr mouse = FindDevice("Tarn mouse");
    ASSERT_TRUE(DisableDevice(inputInfo.pointer, TRUE));
    EXPECT_FALSE(inputInfo.pointer->enabled);
    EXPECT_FALSE(inputInfo.keyboard->enabled);
    EXPECT_EQ(inputInfo.off_devices, inputInfo.pointer);  // disabled ones go to the head
    EXPECT_TRUE(OnList(inputInfo.off_devices, inputInfo.keyboard));
    EXPECT_TRUE(IsFloating(a));
    EXPECT_TRUE(IsFloating(mouse));
    EXPECT_EQ(inputInfo.pointer->spriteInfo->sprite, nullptr);

    // The property follows for devices that clients may disable.
    XIPropertyValuePtr value;
    EXPECT_TRUE(a->enabled);
    ASSERT_TRUE(DisableDevice(a, FALSE));
    ASSERT_EQ(XIGetDeviceProperty(a, XIGetKnownProperty("Device Enabled"), &value), Success);
    EXPECT_EQ(*static_cast<CARD8 *>(value->data), 0);

    ASSERT_TRUE(EnableDevice(inputInfo.pointer, TRUE));
    ASSERT_TRUE(EnableDevice(inputInfo.keyboard, TRUE));
    EXPECT_EQ(inputInfo.keyboard->spriteInfo->sprite, inputInfo.pointer->spriteInfo->sprite);
    ASSERT_TRUE(EnableDevice(a, FALSE));
    ASSERT_EQ(XIGetDeviceProperty(a, XIGetKnownProperty("Device Enabled"), &value), Success);
    EXPECT_EQ(*static_cast<CARD8 *>(value->data), 1);
}

TEST_F(DevicesTest, RemovingAMasterPairTakesBothAndFreesTheirIds)
{
    DeviceIntPtr ptr, kbd;
    ASSERT_EQ(AllocDevicePair(serverClient, "Second", &ptr, &kbd, CorePointerProc, CoreKeyboardProc,
                              TRUE),
              Success);
    ASSERT_EQ(ActivateDevice(ptr, TRUE), Success);
    ASSERT_EQ(ActivateDevice(kbd, TRUE), Success);
    ASSERT_TRUE(EnableDevice(ptr, TRUE));
    ASSERT_TRUE(EnableDevice(kbd, TRUE));
    EXPECT_EQ(ptr->spriteInfo->paired, kbd);
    int n = inputInfo.numDevices;
    int ptrId = ptr->id;

    DeviceIntPtr a = AddTestPointer("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(AttachDevice(nullptr, a, ptr), Success);

    EXPECT_EQ(RemoveDevice(ptr, TRUE), Success);
    EXPECT_TRUE(IsFloating(a));
    EXPECT_FALSE(kbd->enabled);
    EXPECT_EQ(RemoveDevice(kbd, TRUE), Success);
    EXPECT_EQ(inputInfo.numDevices, n + 1 - 2);
    EXPECT_EQ(FindDevice("Second pointer"), nullptr);
    EXPECT_EQ(FindDevice("Second keyboard"), nullptr);
    DeviceIntPtr fresh = AddInputDevice(serverClient, TestPointerProc::Proc, FALSE);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->id, ptrId);
}

TEST_F(DevicesTest, CoreDevicesRefuseRemovalAndLookupSkipsPseudoIds)
{
    EXPECT_EQ(RemoveDevice(inputInfo.pointer, TRUE), BadImplementation);
    EXPECT_EQ(RemoveDevice(inputInfo.keyboard, TRUE), BadImplementation);
    EXPECT_EQ(RemoveDevice(nullptr, TRUE), BadImplementation);
    EXPECT_TRUE(inputInfo.pointer->enabled);

    DeviceIntPtr dev = reinterpret_cast<DeviceIntPtr>(1);
    EXPECT_EQ(dixLookupDevice(&dev, 0, serverClient, ACCESS_READ), BadDevice);
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(dixLookupDevice(&dev, 1, serverClient, ACCESS_READ), BadDevice);
    EXPECT_EQ(dixLookupDevice(&dev, 2, serverClient, ACCESS_READ), Success);
    EXPECT_EQ(dev, inputInfo.pointer);
    ASSERT_TRUE(DisableDevice(FindDevice("Tarn mouse"), FALSE));
    int id = FindDevice("Tarn mouse")->id;
    EXPECT_EQ(dixLookupDevice(&dev, id, serverClient, ACCESS_READ), Success);
    EXPECT_EQ(dev, FindDevice("Tarn mouse"));
}

TEST_F(DevicesTest, DisabledDeviceGeneratesNothing)
{
    DeviceIntPtr a = AddTestPointer("a");
    ASSERT_NE(a, nullptr);
    InternalEvent *events = InitEventList(GetMaximumEventsNum());
    ValuatorMask mask;
    valuator_mask_zero(&mask);
    valuator_mask_set(&mask, 0, 5);
    EXPECT_GT(GetPointerEvents(events, a, ET_Motion, 0, EVGEN_RELATIVE, &mask), 0);
    ASSERT_TRUE(DisableDevice(a, FALSE));
    EXPECT_EQ(GetPointerEvents(events, a, ET_Motion, 0, EVGEN_RELATIVE, &mask), 0);
    EXPECT_EQ(GetPointerEvents(events, a, ET_ButtonPress, 1, EVGEN_RELATIVE, nullptr), 0);
    DeviceIntPtr kbd = FindDevice("Tarn keyboard");
    // The first event of the slave also reports the master's class change.
    EXPECT_EQ(GetKeyboardEvents(events, kbd, ET_KeyPress, 38, nullptr), 3);
    EXPECT_EQ(events[0].any.type, ET_DeviceChanged);
    EXPECT_EQ(GetKeyboardEvents(events, kbd, ET_KeyRelease, 38, nullptr), 2);
    ASSERT_TRUE(DisableDevice(kbd, FALSE));
    EXPECT_EQ(GetKeyboardEvents(events, kbd, ET_KeyRelease, 38, nullptr), 0);
    FreeEventList(events, GetMaximumEventsNum());
}

TEST_F(DevicesTest, DeviceEnabledPropertyIsCheckedAndActs)
{
    Atom enabled = XIGetKnownProperty("Device Enabled");
    DeviceIntPtr a = AddTestPointer("a");
    ASSERT_NE(a, nullptr);
    CARD8 off = 0, on = 1;
    struct Case {
        DeviceIntPtr dev;
        Atom type;
        int format;
        unsigned long len;
        CARD8 *value;
        int expect;
    };
    CARD8 two[2] = {0, 0};
    DeviceIntPtr xtest = FindDevice("Virtual core XTEST keyboard");
    const Case cases[] = {
        {inputInfo.keyboard, XA_INTEGER, 8, 1, &off, BadAccess},
        {inputInfo.pointer, XA_INTEGER, 8, 1, &off, BadAccess},
        {xtest, XA_INTEGER, 8, 1, &off, BadAccess},
        {a, XA_CARDINAL, 8, 1, &off, BadValue},
        {a, XA_INTEGER, 8, 2, two, BadValue},
        {a, XA_INTEGER, 8, 1, &on, Success},  // already enabled: nothing changes
    };
    for (const Case &c : cases)
        EXPECT_EQ(XIChangeDeviceProperty(c.dev, enabled, c.type, c.format, PropModeReplace, c.len,
                                         c.value, TRUE),
                  c.expect);
    EXPECT_TRUE(a->enabled && inputInfo.keyboard->enabled && xtest->enabled);
    EXPECT_EQ(XIChangeDeviceProperty(a, enabled, XA_INTEGER, 8, PropModeReplace, 1, &off, TRUE),
              Success);
    EXPECT_FALSE(a->enabled);
    EXPECT_EQ(XIChangeDeviceProperty(a, enabled, XA_INTEGER, 8, PropModeReplace, 1, &on, TRUE),
              Success);
    EXPECT_TRUE(a->enabled);
    EXPECT_EQ(XIDeleteDeviceProperty(a, enabled, TRUE), BadAccess);
}

TEST_F(DevicesTest, TransformationMatrixIsCheckedAndScaledToTheAxes)
{
    Atom matrix = XIGetKnownProperty("Coordinate Transformation Matrix");
    Atom floatType = XIGetKnownProperty("FLOAT");
    DeviceIntPtr a = AddTestPointer("a");
    ASSERT_NE(a, nullptr);
    InitValuatorAxisStruct(a, 0, None, 0, 99, 0, 0, 0, Absolute);
    InitValuatorAxisStruct(a, 1, None, 0, 199, 0, 0, 0, Absolute);

    float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float inf[9] = {1, 0, 0, 0, 1, 0, 0, 0, INFINITY};
    CARD8 bytes[9] = {0};
    EXPECT_EQ(XIChangeDeviceProperty(a, matrix, floatType, 32, PropModeReplace, 8, identity, FALSE),
              BadValue);
    EXPECT_EQ(XIChangeDeviceProperty(a, matrix, floatType, 8, PropModeReplace, 9, bytes, FALSE),
              BadValue);
    EXPECT_EQ(XIChangeDeviceProperty(a, matrix, floatType, 32, PropModeReplace, 9, inf, FALSE),
              BadValue);
    EXPECT_EQ(
        XIChangeDeviceProperty(a, matrix, XA_INTEGER, 32, PropModeReplace, 9, identity, FALSE),
        BadValue);

    // Half size, shifted by a quarter: in device units x' = 0.5x + 25, y' = 0.5y + 50.
    float m[9] = {0.5f, 0, 0.25f, 0, 0.5f, 0.25f, 0, 0, 1};
    ASSERT_EQ(XIChangeDeviceProperty(a, matrix, floatType, 32, PropModeReplace, 9, m, FALSE),
              Success);
    const double *s = a->scale_and_transform;
    EXPECT_DOUBLE_EQ(s[0], 0.5);
    EXPECT_DOUBLE_EQ(s[2], 0.25 * 100);
    EXPECT_DOUBLE_EQ(s[4], 0.5);
    EXPECT_DOUBLE_EQ(s[5], 0.25 * 200);
    EXPECT_DOUBLE_EQ(a->relative_transform[0], 0.5);
    EXPECT_DOUBLE_EQ(a->relative_transform[2], 0);
    EXPECT_DOUBLE_EQ(a->relative_transform[5], 0);
}

TEST_F(DevicesTest, ClassInitialisersSetDefaultsAndRefuseDuplicates)
{
    DeviceIntPtr dev = AddInputDevice(serverClient, TestPointerProc::Proc, FALSE);
    ASSERT_NE(dev, nullptr);
    dev->type = DEVTYPE_SLAVE;
    dev->name = strdup("classes");

    CARD8 map[4] = {0, 3, 2, 1};
    ASSERT_TRUE(InitButtonClassDeviceStruct(dev, 3, nullptr, map));
    EXPECT_EQ(dev->button->map[1], 3);
    EXPECT_EQ(dev->button->map[3], 1);
    EXPECT_EQ(dev->button->map[4], 4);
    EXPECT_EQ(dev->button->map[255], 255);
    EXPECT_FALSE(InitButtonClassDeviceStruct(dev, 3, nullptr, map));
    DeviceIntPtr other = AddInputDevice(serverClient, TestPointerProc::Proc, FALSE);
    EXPECT_FALSE(InitButtonClassDeviceStruct(other, 256, nullptr, map));
    EXPECT_EQ(other->button, nullptr);

    ASSERT_TRUE(InitValuatorClassDeviceStruct(dev, 40, nullptr, 0, Relative));
    EXPECT_EQ(dev->valuator->numAxes, 36);
    EXPECT_EQ(dev->valuator->v_scroll_axis, -1);
    EXPECT_EQ(dev->valuator->h_scroll_axis, -1);
    EXPECT_EQ(dev->valuator->axes[5].min_value, -1);
    EXPECT_EQ(dev->valuator->axes[5].max_value, -1);
    // A slave pointer gets the predictable scheme.
    EXPECT_EQ(dev->valuator->accelScheme.number, PtrAccelPredictable);
    EXPECT_NE(GetDevicePredictableAccelData(dev), nullptr);

    ASSERT_TRUE(InitFocusClassDeviceStruct(dev));
    FocusClassPtr focus = dev->focus;
    EXPECT_EQ(focus->win, reinterpret_cast<WindowPtr>(PointerRoot));
    EXPECT_FALSE(InitFocusClassDeviceStruct(dev));
    EXPECT_EQ(dev->focus, focus);

    ASSERT_TRUE(InitPtrFeedbackClassDeviceStruct(dev, nullptr));
    EXPECT_EQ(dev->ptrfeed->ctrl.num, defaultPointerControl.num);
    EXPECT_EQ(dev->ptrfeed->ctrl.threshold, defaultPointerControl.threshold);
    ASSERT_TRUE(InitBellFeedbackClassDeviceStruct(dev, nullptr, nullptr));
    EXPECT_EQ(dev->bell->ctrl.percent, 50);
    EXPECT_EQ(dev->bell->ctrl.pitch, 400);
    ASSERT_TRUE(InitLedFeedbackClassDeviceStruct(dev, nullptr));
    EXPECT_EQ(dev->leds->ctrl.led_mask, 0xFFFFFFFFu);
    ASSERT_TRUE(InitIntegerFeedbackClassDeviceStruct(dev, nullptr));
    EXPECT_EQ(dev->intfeed->ctrl.max_value, 100);
    KeySym syms[2] = {0x61, 0x62};
    ASSERT_TRUE(InitStringFeedbackClassDeviceStruct(dev, nullptr, 4, 2, syms));
    EXPECT_EQ(dev->stringfeed->ctrl.symbols_supported[1], 0x62u);

    ASSERT_TRUE(InitTouchClassDeviceStruct(dev, 0, 1, 2));
    EXPECT_EQ(dev->touch->num_touches, 5);
    EXPECT_EQ(dev->last.num_touches, 5);
    EXPECT_FALSE(InitTouchClassDeviceStruct(other, 2, 1, 2));  // no valuators

    // Masters and XTEST devices use no scheme.
    EXPECT_EQ(inputInfo.pointer->valuator->accelScheme.number, PtrAccelNoOp);
    EXPECT_EQ(FindDevice("Virtual core XTEST pointer")->valuator->accelScheme.number, PtrAccelNoOp);
    EXPECT_EQ(FindDevice("Tarn mouse")->valuator->accelScheme.number, PtrAccelPredictable);
}

TEST_F(DevicesTest, DefaultKeyboardControlRepeatsKeycodes8To135)
{
    EXPECT_EQ(defaultKeyboardControl.autoRepeats[0], 0);
    for (int i = 1; i <= 16; i++)
        EXPECT_EQ(defaultKeyboardControl.autoRepeats[i], 0xff) << i;
    for (int i = 17; i < 32; i++)
        EXPECT_EQ(defaultKeyboardControl.autoRepeats[i], 0) << i;
    EXPECT_EQ(inputInfo.keyboard->kbdfeed->ctrl.bell_pitch, 400);
}

TEST_F(DevicesTest, SetKeySymsMapWidensAndPads)
{
    KeySym dstMap[4 * 1] = {1, 2, 3, 4};
    KeySymsRec dst{nullptr, 8, 11, 1};
    dst.map = static_cast<KeySym *>(malloc(sizeof(dstMap)));
    memcpy(dst.map, dstMap, sizeof(dstMap));
    KeySym srcMap[2 * 2] = {10, 11, 20, 21};
    KeySymsRec src{srcMap, 9, 10, 2};
    ASSERT_TRUE(SetKeySymsMap(&dst, &src));
    EXPECT_EQ(dst.mapWidth, 2);
    KeySym expect[8] = {1, 0, 10, 11, 20, 21, 4, 0};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(dst.map[i], expect[i]) << i;
    // A narrower source pads each row with NoSymbol.
    KeySym narrow[1] = {99};
    KeySymsRec n{narrow, 11, 11, 1};
    ASSERT_TRUE(SetKeySymsMap(&dst, &n));
    EXPECT_EQ(dst.map[6], 99u);
    EXPECT_EQ(dst.map[7], 0u);
    free(dst.map);
}

}  // namespace
}  // namespace tarn::test
