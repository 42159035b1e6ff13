// Internal event helpers, valuator masks, XInput 2 masks and the fixed-point
// forms of XInput 2.
#include <gtest/gtest.h>

#include <cstring>

#include <X11/extensions/XI2.h>

#include "inpututils.h"

namespace {

TEST(ValuatorMask, SizeFollowsTheHighestAxis)
{
    ValuatorMask *mask = valuator_mask_new(36);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(valuator_mask_size(mask), 0);
    valuator_mask_set(mask, 5, 7);
    EXPECT_EQ(valuator_mask_size(mask), 6);
    EXPECT_EQ(valuator_mask_num_valuators(mask), 1);
    EXPECT_TRUE(valuator_mask_isset(mask, 5));
    EXPECT_FALSE(valuator_mask_isset(mask, 4));
    int v = -1;
    EXPECT_FALSE(valuator_mask_fetch(mask, 4, &v));
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(valuator_mask_fetch(mask, 5, &v));
    EXPECT_EQ(v, 7);
    valuator_mask_set_double(mask, 2, -2.75);
    EXPECT_EQ(valuator_mask_get(mask, 2), -2);  // truncated toward zero
    valuator_mask_unset(mask, 5);
    EXPECT_EQ(valuator_mask_size(mask), 3);
    valuator_mask_unset(mask, 2);
    EXPECT_EQ(valuator_mask_size(mask), 0);
    valuator_mask_unset(mask, 30);  // beyond the last bit: nothing
    EXPECT_EQ(valuator_mask_size(mask), 0);
    valuator_mask_free(&mask);
    EXPECT_EQ(mask, nullptr);
}

TEST(ValuatorMask, SetRangeStopsAtTheLastAxisAndCopyOfNullZeroes)
{
    ValuatorMask mask;
    valuator_mask_zero(&mask);
    valuator_mask_set(&mask, 1, 1);
    int vals[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    valuator_mask_set_range(&mask, 30, 10, vals);
    EXPECT_FALSE(valuator_mask_isset(&mask, 1));
    EXPECT_EQ(valuator_mask_size(&mask), 36);
    EXPECT_EQ(valuator_mask_num_valuators(&mask), 6);
    EXPECT_EQ(valuator_mask_get(&mask, 35), 15);
    ValuatorMask copy;
    valuator_mask_copy(&copy, &mask);
    EXPECT_EQ(memcmp(&copy, &mask, sizeof(mask)), 0);
    valuator_mask_copy(&copy, nullptr);
    EXPECT_EQ(valuator_mask_size(&copy), 0);
}

TEST(FixedPoint, ConversionsTruncateAndFloorAsSpecified)
{
    FP3232 v = double_to_fp3232(-1.25);
    EXPECT_EQ(v.integral, -2);
    EXPECT_EQ(v.frac, 0xC0000000u);
    EXPECT_DOUBLE_EQ(fp3232_to_double(v), -1.25);
    EXPECT_EQ(double_to_fp1616(-1.5), (int32_t)(-1.5 * 65536));
    EXPECT_EQ(double_to_fp1616(1.99999), (int32_t)(1.99999 * 65536));
    EXPECT_DOUBLE_EQ(fp1616_to_double(0x18000), 1.5);
}

TEST(XI2Mask, AllDevicesAndAllMastersSelections)
{
    XI2Mask *mask = xi2mask_new();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(xi2mask_num_masks(mask), 42u);
    EXPECT_EQ(xi2mask_mask_size(mask), 4u);
    DeviceIntRec master{}, slave{};
    master.id = 2;
    master.type = DEVTYPE_MASTER_PTR;
    slave.id = 6;
    slave.type = DEVTYPE_SLAVE;
    xi2mask_set(mask, XIAllMasterDevices, XI_Motion);
    EXPECT_TRUE(xi2mask_isset(mask, &master, XI_Motion));
    EXPECT_FALSE(xi2mask_isset(mask, &slave, XI_Motion));
    EXPECT_FALSE(xi2mask_isset_for_device(mask, &master, XI_Motion));
    xi2mask_set(mask, XIAllDevices, XI_ButtonPress);
    EXPECT_TRUE(xi2mask_isset(mask, &slave, XI_ButtonPress));
    xi2mask_set(mask, 6, XI_KeyPress);
    EXPECT_TRUE(xi2mask_isset_for_device(mask, &slave, XI_KeyPress));
    EXPECT_EQ(xi2mask_get_one_mask(mask, 6)[0], 1 << XI_KeyPress);

    // Out-of-range ids and types touch nothing.
    xi2mask_set(mask, 42, XI_Motion);
    xi2mask_set(mask, 6, 32);
    slave.id = 50;
    EXPECT_FALSE(xi2mask_isset(mask, &slave, XI_Motion));
    EXPECT_EQ(xi2mask_get_one_mask(mask, -1), nullptr);

    XI2Mask *other = xi2mask_new_with_size(3, 2);
    ASSERT_NE(other, nullptr);
    xi2mask_set(other, 2, 9);
    xi2mask_merge(mask, other);
    master.id = 2;
    EXPECT_TRUE(xi2mask_isset_for_device(mask, &master, 9));
    xi2mask_zero(mask, -1);
    EXPECT_FALSE(xi2mask_isset(mask, &master, XI_Motion));
    unsigned char bytes[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    xi2mask_set_one_mask(mask, 3, bytes, sizeof(bytes));
    EXPECT_EQ(xi2mask_get_one_mask(mask, 4)[0], 0);  // no spill into the next mask
    xi2mask_free(&other);
    xi2mask_free(&mask);
    EXPECT_EQ(mask, nullptr);
}

TEST(InternalEvent, InitDeviceEventStampsTheHeader)
{
    DeviceIntRec dev{};
    dev.id = 9;
    DeviceEvent ev;
    memset(&ev, 0xaa, sizeof(ev));
    init_device_event(&ev, &dev, 1234);
    EXPECT_EQ(ev.header, ET_Internal);
    EXPECT_EQ(ev.length, (int)sizeof(DeviceEvent));
    EXPECT_EQ(ev.time, 1234u);
    EXPECT_EQ(ev.deviceid, 9);
    EXPECT_EQ(ev.sourceid, 9);
    EXPECT_EQ(ev.flags, 0u);
    EXPECT_EQ(CountBits(ev.buttons, 256), 0);
}

TEST(InternalEventDeathTest, CorruptHeaderIsFatal)
{
    InternalEvent ev;
    memset(&ev, 0, sizeof(ev));
    EXPECT_EXIT(verify_internal_event(&ev), ::testing::ExitedWithCode(1),
                "invalid event type 0(.|\n)*Wrong event type 0. Aborting server");
}

}  // namespace
