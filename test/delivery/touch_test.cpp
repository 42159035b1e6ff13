// Driver-side touch slots: client ids, the pointer-emulating touch, a full
// slot array dropping the touch, and the pointer events of an emulating
// touch.
#include <gtest/gtest.h>

#include <cstring>

#include <X11/extensions/XI2.h>

#include "dixevents.h"
#include "inpututils.h"

namespace {

class TouchSlots : public ::testing::Test {
  protected:
    void SetUp() override
    {
        memset(&dev_, 0, sizeof(dev_));
        memset(&touch_, 0, sizeof(touch_));
        touch_.mode = XIDirectTouch;
        dev_.touch = &touch_;
        dev_.id = 20;
        dev_.name = name_;
        dev_.last.num_touches = 2;
        dev_.last.touches = slots_;
        memset(slots_, 0, sizeof(slots_));
    }
    char name_[8] = "touchy";
    DeviceIntRec dev_;
    TouchClassRec touch_;
    DDXTouchPointInfoRec slots_[2];
};

TEST_F(TouchSlots, OnlyATouchBegunAloneEmulatesThePointer)
{
    DDXTouchPointInfoPtr a = TouchBeginDDXTouch(&dev_, 100);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->emulate_pointer);
    EXPECT_NE(a->client_id, 0u);
    DDXTouchPointInfoPtr b = TouchBeginDDXTouch(&dev_, 101);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->emulate_pointer);
    EXPECT_EQ(b->client_id, a->client_id + 1);
    EXPECT_EQ(TouchFindByDDXID(&dev_, 100, FALSE), a);
    EXPECT_EQ(TouchBeginDDXTouch(&dev_, 100), nullptr);  // already active
    TouchEndDDXTouch(&dev_, a);
    TouchEndDDXTouch(&dev_, b);
    DDXTouchPointInfoPtr c = TouchFindByDDXID(&dev_, 102, TRUE);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->emulate_pointer);
}

TEST_F(TouchSlots, DependentTouchesNeverEmulate)
{
    touch_.mode = XIDependentTouch;
    DDXTouchPointInfoPtr a = TouchBeginDDXTouch(&dev_, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->emulate_pointer);
    dev_.touch = nullptr;
    EXPECT_EQ(TouchBeginDDXTouch(&dev_, 2), nullptr);
}

TEST(TouchEmulation, PointerEventsOfATouch)
{
    InternalEvent touch, motion, button;
    memset(&touch, 0, sizeof(touch));
    touch.device_event.header = ET_Internal;
    touch.device_event.length = sizeof(DeviceEvent);
    touch.device_event.flags = TOUCHEV_POINTER_EMULATED;
    touch.device_event.detail.button = 1;
    struct Case {
        int type, count, ptrtype;
    } cases[] = {{ET_TouchBegin, 2, ET_ButtonPress},
                 {ET_TouchUpdate, 1, ET_Motion},
                 {ET_TouchEnd, 2, ET_ButtonRelease}};
    for (const Case &c : cases) {
        touch.device_event.type = c.type;
        EXPECT_EQ(TouchGetPointerEventType(&touch), c.ptrtype);
        ASSERT_EQ(TouchConvertToPointerEvent(&touch, &motion, &button), c.count);
        EXPECT_EQ(motion.any.type, ET_Motion);
        EXPECT_EQ(motion.device_event.detail.button, 0u);
        EXPECT_EQ(motion.device_event.flags, (uint32_t)XIPointerEmulated);
        if (c.count == 2) {
            EXPECT_EQ(button.any.type, c.ptrtype);
            EXPECT_EQ(button.device_event.detail.button, 1u);
        }
    }
    touch.device_event.type = ET_Motion;
    EXPECT_EQ(TouchGetPointerEventType(&touch), 0);
}

}  // namespace
