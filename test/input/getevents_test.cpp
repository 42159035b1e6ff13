// Event generation: relative and absolute motion scaled to the screen and
// clipped, raw events, scroll emulation, key repeat and the motion history.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <X11/extensions/XI2.h>
#include <vector>

#include "input_fixture.h"

namespace tarn::test {
namespace {

class GetEventsTest : public InputFixture {
  protected:
    void SetUp() override
    {
        TestPointerProc::Reset();
        InputFixture::SetUp();
        events = InitEventList(GetMaximumEventsNum());
        ASSERT_NE(events, nullptr);
    }
    void TearDown() override
    {
        FreeEventList(events, GetMaximumEventsNum());
        InputFixture::TearDown();
    }

    // Generates and returns the event types, after the first (class change)
    // event of a new slave has been consumed.
    std::vector<int> Pointer(DeviceIntPtr dev, int type, int button, int flags,
                             std::initializer_list<std::pair<int, double>> axes)
    {
        ValuatorMask mask;
        valuator_mask_zero(&mask);
        for (auto [axis, v] : axes)
            valuator_mask_set_double(&mask, axis, v);
        n = GetPointerEvents(events, dev, type, button, flags, &mask);
        std::vector<int> types;
        for (int i = 0; i < n; i++)
            types.push_back(events[i].any.type);
        return types;
    }

    DeviceEvent &Last() { return events[n - 1].device_event; }

    InternalEvent *events = nullptr;
    int n = 0;
};

TEST_F(GetEventsTest, RelativeMotionMovesFromTheMasterPositionAndClipsAtTheEdge)
{
    DeviceIntPtr a = AddTestPointer("a");
    ASSERT_NE(a, nullptr);
    // The first event of a new slave reports the class change first.
    EXPECT_EQ(Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{0, 5}, {1, 3}}),
              (std::vector<int>{ET_DeviceChanged, ET_RawMotion, ET_Motion}));
    EXPECT_EQ(events[0].changed_event.flags, CLASSCHG_POINTER_EVENT | CLASSCHG_SLAVE_SWITCH);
    EXPECT_EQ(events[0].changed_event.masterid, inputInfo.pointer->id);
    const RawDeviceEvent &raw = events[1].raw_event;
    EXPECT_EQ(raw.valuators.data_raw[0], 5);
    EXPECT_EQ(raw.valuators.data_raw[1], 3);
    DeviceEvent &ev = Last();
    // The core pointer started at the screen's centre (32, 16).
    EXPECT_EQ(ev.root_x, 37);
    EXPECT_EQ(ev.root_y, 19);
    EXPECT_TRUE(BitIsOn(ev.valuators.mask, 0));
    EXPECT_EQ(ev.valuators.data[0], 37);
    EXPECT_EQ(inputInfo.pointer->last.valuators[0], 37);
    EXPECT_EQ(inputInfo.pointer->last.valuators[1], 19);

    // Beyond the right edge: x2 is exclusive, so width - 1.
    EXPECT_EQ(Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{0, 1000}}),
              (std::vector<int>{ET_RawMotion, ET_Motion}));
    EXPECT_EQ(Last().root_x, 63);
    EXPECT_EQ(Last().root_y, 19);
    EXPECT_EQ(a->last.valuators[0], 63);
    Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{0, -500}, {1, -500}});
    EXPECT_EQ(Last().root_x, 0);
    EXPECT_EQ(Last().root_y, 0);
    int x, y;
    miPointerGetPosition(a, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(GetEventsTest, ZeroMotionHasNoAxesAndEmptyMaskGivesNothing)
{
    DeviceIntPtr a = AddTestPointer("a");
    ASSERT_NE(a, nullptr);
    Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{0, 1}});
    EXPECT_EQ(Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{0, 0}, {1, 0}}),
              (std::vector<int>{ET_RawMotion, ET_Motion}));
    EXPECT_EQ(CountBits(Last().valuators.mask, MAX_VALUATORS), 0);
    EXPECT_EQ(Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {}), std::vector<int>{});
    // Buttons above 255 are refused.
    EXPECT_EQ(Pointer(a, ET_ButtonPress, 256, EVGEN_RELATIVE, {}), std::vector<int>{});
}

TEST_F(GetEventsTest, AbsoluteMotionIsScaledFromTheAxisRangeToTheScreen)
{
    DeviceIntPtr a = AddTestPointer("tablet");
    ASSERT_NE(a, nullptr);
    InitValuatorAxisStruct(a, 0, None, 0, 999, 0, 0, 0, Absolute);
    InitValuatorAxisStruct(a, 1, None, 0, 1999, 0, 0, 0, Absolute);
    Pointer(a, ET_Motion, 0, EVGEN_ABSOLUTE, {{0, 500}, {1, 500}});
    // x: 500 of 1000 units over 64 pixels; y: 500 of 2000 over 32.
    EXPECT_EQ(Last().root_x, 32);
    EXPECT_EQ(Last().root_y, 8);
    EXPECT_TRUE(BitIsOn(Last().valuators.mode, 0));
    EXPECT_DOUBLE_EQ(Last().valuators.data[0], 500);
    // A value beyond the range is clipped to the maximum.
    Pointer(a, ET_Motion, 0, EVGEN_ABSOLUTE, {{0, 5000}});
    EXPECT_DOUBLE_EQ(Last().valuators.data[0], 999);
    EXPECT_EQ(Last().root_x, 63);
    EXPECT_EQ(Last().root_y, 8);  // y stays
    // Screen coordinates are turned into axis units.
    Pointer(a, ET_Motion, 0, EVGEN_ABSOLUTE | EVGEN_SCREEN_COORDS, {{0, 16}, {1, 24}});
    EXPECT_EQ(Last().root_x, 16);
    EXPECT_EQ(Last().root_y, 24);
    EXPECT_DOUBLE_EQ(a->last.valuators[0], 16 * 1000.0 / 64);
    EXPECT_DOUBLE_EQ(a->last.valuators[1], 24 * 2000.0 / 32);
}

TEST_F(GetEventsTest, ButtonsSetThePostedState)
{
    DeviceIntPtr a = AddTestPointer("a");
    ASSERT_NE(a, nullptr);
    Pointer(a, ET_ButtonPress, 1, EVGEN_RELATIVE, {});
    EXPECT_EQ(Last().type, ET_ButtonPress);
    EXPECT_EQ(Last().detail.button, 1u);
    EXPECT_TRUE(button_is_down(a, 1, STATE_POSTED));
    EXPECT_FALSE(button_is_down(a, 1, STATE_PROCESSED));
    Pointer(a, ET_ButtonRelease, 1, EVGEN_RELATIVE, {});
    EXPECT_FALSE(button_is_down(a, 1, STATE_POSTED));
    // A button event without a button class or number makes nothing.
    DeviceIntPtr kbd = FindDevice("Tarn keyboard");
    EXPECT_EQ(GetPointerEvents(events, a, ET_ButtonPress, 0, 0, nullptr), 0);
    // Only the master's class change is made for a device without buttons.
    EXPECT_EQ(GetPointerEvents(events, kbd, ET_ButtonPress, 1, 0, nullptr), 1);
    EXPECT_EQ(events[0].any.type, ET_DeviceChanged);
}

TEST_F(GetEventsTest, ScrollAxisMotionEmulatesButtonPairsEachWithRawEvents)
{
    TestPointerProc::numAxes = 3;
    DeviceIntPtr a = AddTestPointer("wheel");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(SetScrollValuator(a, 2, SCROLL_TYPE_VERTICAL, 15, SCROLL_FLAG_NONE));
    EXPECT_EQ(a->valuator->v_scroll_axis, 2);
    Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{0, 1}});  // the class change goes first

    auto types = Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{2, 45}});
    std::vector<int> want = {ET_RawMotion, ET_Motion};
    for (int i = 0; i < 3; i++)
        for (int t : {ET_RawButtonPress, ET_ButtonPress, ET_RawButtonRelease, ET_ButtonRelease})
            want.push_back(t);
    EXPECT_EQ(types, want);
    for (int i = 2; i < n; i++) {
        if (events[i].any.type == ET_ButtonPress || events[i].any.type == ET_ButtonRelease) {
            EXPECT_EQ(events[i].device_event.detail.button, 5u);
            EXPECT_EQ(events[i].device_event.flags, (uint32_t)XIPointerEmulated);
        }
    }
    // Moving back by one step scrolls up once.
    types = Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{2, -15}});
    ASSERT_EQ(types.size(), 6u);
    EXPECT_EQ(events[3].device_event.detail.button, 4u);
    // Half a step scrolls nothing yet.
    EXPECT_EQ(Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{2, 7}}).size(), 2u);
}

TEST_F(GetEventsTest, ScrollButtonPressBecomesEmulatedMotionThenThePress)
{
    TestPointerProc::numAxes = 3;
    DeviceIntPtr a = AddTestPointer("wheel");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(SetScrollValuator(a, 2, SCROLL_TYPE_VERTICAL, 15, SCROLL_FLAG_NONE));
    Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{0, 1}});

    auto types = Pointer(a, ET_ButtonPress, 4, EVGEN_RELATIVE, {});
    EXPECT_EQ(types,
              (std::vector<int>{ET_RawMotion, ET_Motion, ET_RawButtonPress, ET_ButtonPress}));
    EXPECT_EQ(events[1].device_event.flags, (uint32_t)XIPointerEmulated);
    EXPECT_EQ(events[1].device_event.valuators.data[2], -15);
    EXPECT_EQ(events[3].device_event.detail.button, 4u);
    EXPECT_EQ(events[3].device_event.flags, 0u);
    // The release stays a release.
    EXPECT_EQ(Pointer(a, ET_ButtonRelease, 4, EVGEN_RELATIVE, {}),
              (std::vector<int>{ET_RawButtonRelease, ET_ButtonRelease}));
}

TEST_F(GetEventsTest, AxisOverflowResetsToZero)
{
    TestPointerProc::numAxes = 3;
    DeviceIntPtr a = AddTestPointer("a");
    ASSERT_NE(a, nullptr);
    Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{2, (double)INT_MAX - 10}});
    EXPECT_EQ(a->last.valuators[2], (double)INT_MAX - 10);
    Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{2, 11}});
    EXPECT_EQ(a->last.valuators[2], 0);
    EXPECT_EQ(Last().valuators.data[2], 0);
}

TEST_F(GetEventsTest, KeysRepeatOnlyWhereAutoRepeatAllowsAndOutOfRangeKeysMakeNothing)
{
    DeviceIntPtr kbd = FindDevice("Tarn keyboard");
    ASSERT_NE(kbd, nullptr);
    EXPECT_EQ(GetKeyboardEvents(events, kbd, ET_KeyPress, 38, nullptr), 3);
    EXPECT_EQ(events[1].any.type, ET_RawKeyPress);
    EXPECT_EQ(events[2].device_event.detail.key, 38u);
    EXPECT_TRUE(key_is_down(kbd, 38, STATE_POSTED));
    // The key position follows the master pointer.
    EXPECT_EQ(events[2].device_event.root_x, 32);
    // Held again: repeats (keycode 38 auto-repeats by default).
    EXPECT_EQ(GetKeyboardEvents(events, kbd, ET_KeyPress, 38, nullptr), 2);
    // Not when the key's repeat bit is off.
    ClearBit(kbd->kbdfeed->ctrl.autoRepeats, 38);
    EXPECT_EQ(GetKeyboardEvents(events, kbd, ET_KeyPress, 38, nullptr), 0);
    EXPECT_EQ(GetKeyboardEvents(events, kbd, ET_KeyRelease, 38, nullptr), 2);
    EXPECT_FALSE(key_is_down(kbd, 38, STATE_POSTED));
    EXPECT_EQ(GetKeyboardEvents(events, kbd, ET_KeyPress, 7, nullptr), 0);
    EXPECT_EQ(GetKeyboardEvents(events, kbd, ET_KeyPress, 256, nullptr), 0);
}

TEST_F(GetEventsTest, MotionHistoryIsReadBackInOrderAndInScreenUnits)
{
    DeviceIntPtr a = AddTestPointer("a");
    ASSERT_NE(a, nullptr);
    // History records the position held before each event.
    Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{0, 1}, {1, 1}});  // from (32, 16)
    Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{0, 2}, {1, 2}});  // from (33, 17)
    Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{0, 3}, {1, 3}});  // from (35, 19)

    xTimecoord *coords = nullptr;
    int count = GetMotionHistory(a, &coords, 0, ~0ul, screenInfo.screens[0], TRUE);
    ASSERT_EQ(count, 3);
    const int wantX[3] = {32, 33, 35}, wantY[3] = {16, 17, 19};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(coords[i].x, wantX[i]) << i;
        EXPECT_EQ(coords[i].y, wantY[i]) << i;
    }
    free(coords);
    // The master's ring holds the same moves.
    count = GetMotionHistory(inputInfo.pointer, &coords, 0, ~0ul, screenInfo.screens[0], TRUE);
    EXPECT_EQ(count, 3);
    if (count == 3) {
        EXPECT_EQ(coords[2].x, 35);
    }
    free(coords);
    // A window of time after every entry gives none.
    count =
        GetMotionHistory(a, &coords, GetTimeInMillis() + 100000, ~0ul, screenInfo.screens[0], TRUE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(coords, nullptr);

    // The ring keeps the newest 255 of 256 slots.
    for (int i = 0; i < 300; i++)
        Pointer(a, ET_Motion, 0, EVGEN_RELATIVE, {{0, (i % 2) ? 1 : -1}});
    count = GetMotionHistory(a, &coords, 0, ~0ul, screenInfo.screens[0], TRUE);
    EXPECT_EQ(count, 255);
    free(coords);
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

TEST_F(GetEventsTest, DirectTouchesScaleToTheScreenAndTheFirstDrivesThePointer)
{
    DeviceIntPtr t = AddTestPointer("touchscreen");
    ASSERT_NE(t, nullptr);
    InitValuatorAxisStruct(t, 0, None, 0, 999, 0, 0, 0, Absolute);
    InitValuatorAxisStruct(t, 1, None, 0, 1999, 0, 0, 0, Absolute);
    ASSERT_TRUE(InitTouchClassDeviceStruct(t, 2, XIDirectTouch, 2));
    Pointer(t, ET_Motion, 0, EVGEN_ABSOLUTE, {{0, 0}, {1, 0}});  // class change first

    ValuatorMask mask;
    valuator_mask_zero(&mask);
    valuator_mask_set(&mask, 0, 500);
    valuator_mask_set(&mask, 1, 1000);
    ASSERT_EQ(GetTouchEvents(events, t, 77, XI_TouchBegin, 0, &mask), 2);
    EXPECT_EQ(events[0].any.type, ET_RawTouchBegin);
    DeviceEvent &begin = events[1].device_event;
    EXPECT_EQ(begin.type, ET_TouchBegin);
    EXPECT_EQ(begin.root_x, 32);
    EXPECT_EQ(begin.root_y, 16);
    EXPECT_EQ(begin.detail.button, 1u);
    EXPECT_TRUE(begin.flags & TOUCHEV_POINTER_EMULATED);
    EXPECT_EQ(begin.root, screenInfo.screens[0]->root->drawable.id);
    uint32_t id = begin.touchid;
    int x, y;
    miPointerGetPosition(inputInfo.pointer, &x, &y);
    EXPECT_EQ(x, 32);
    EXPECT_EQ(y, 16);

    // A second touch does not drive the pointer.
    valuator_mask_set(&mask, 0, 250);
    ASSERT_EQ(GetTouchEvents(events, t, 78, XI_TouchBegin, 0, &mask), 2);
    EXPECT_FALSE(events[1].device_event.flags & TOUCHEV_POINTER_EMULATED);
    EXPECT_NE(events[1].device_event.touchid, id);
    EXPECT_EQ(events[1].device_event.root_x, 16);

    // An update with x only keeps the touch's y.
    valuator_mask_zero(&mask);
    valuator_mask_set(&mask, 0, 750);
    ASSERT_EQ(GetTouchEvents(events, t, 77, XI_TouchUpdate, 0, &mask), 2);
    EXPECT_EQ(events[1].device_event.root_x, 48);
    EXPECT_EQ(events[1].device_event.root_y, 16);
    EXPECT_EQ(events[1].device_event.touchid, id);
    ASSERT_EQ(GetTouchEvents(events, t, 77, XI_TouchEnd, 0, &mask), 2);
    EXPECT_EQ(events[1].device_event.type, ET_TouchEnd);

    // Ended, unknown, or begun without x and y: nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetTouchEvents(events, t, 77, XI_TouchUpdate, 0, &mask), 0);
    EXPECT_EQ(GetTouchEvents(events, t, 79, XI_TouchBegin, 0, &mask), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dix] touchscreen: unable to find touch point 77\n"), std::string::npos);
    EXPECT_NE(err.find("touchscreen: Attempted to start touch without x/y (driver bug)\n"),
              std::string::npos);
}

}  // namespace
}  // namespace tarn::test
