// Keyboards made by the input core at start-up: the virtual core keyboard
// and the device layer's keyboard carry copies of the us keymap, with the
// controls and actions keyboard set-up gives them.
#include <gtest/gtest.h>

#include "../input/input_fixture.h"
#include "xkbsrv.h"

namespace {

class XkbDevices : public tarn::test::InputFixture {};

TEST_F(XkbDevices, EveryKeyboardHasItsOwnUsKeymap)
{
    DeviceIntPtr tarn = FindDevice("Tarn keyboard");
    ASSERT_NE(tarn, nullptr);
    DeviceIntPtr core = inputInfo.keyboard;
    ASSERT_NE(core, nullptr);
    for (DeviceIntPtr kbd : {tarn, core}) {
        ASSERT_NE(kbd->key, nullptr);
        XkbSrvInfoPtr xkbi = kbd->key->xkbInfo;
        ASSERT_NE(xkbi, nullptr) << kbd->name;
        XkbDescPtr xkb = xkbi->desc;
        EXPECT_EQ(xkbi->device, kbd);
        int a = XkbFindKeycodeByName(xkb, "AC01", TRUE);
        ASSERT_EQ(a, 38);
        EXPECT_EQ(XkbKeySymsPtr(xkb, a)[1], static_cast<KeySym>('A'));
        EXPECT_EQ(XkbKeyModifierMap(kbd, XkbFindKeycodeByName(xkb, "LFSH", TRUE)), ShiftMask);
        int minKC, maxKC;
        ASSERT_TRUE(XkbKeycodeRange(kbd, &minKC, &maxKC));
        EXPECT_EQ(minKC, 8);
        EXPECT_EQ(maxKC, 255);
        XkbControlsPtr ctrls = xkb->ctrls;
        EXPECT_EQ(ctrls->repeat_delay, XkbDfltRepeatDelay);
        EXPECT_EQ(ctrls->repeat_interval, XkbDfltRepeatInterval);
        EXPECT_TRUE(ctrls->enabled_ctrls & XkbRepeatKeysMask);
        EXPECT_EQ(ctrls->groups_wrap, XkbSetGroupInfo(1, XkbWrapIntoRange, 0));
        EXPECT_EQ(xkbi->mouseKeysCurve, 1.5);
        // The feedback's repeat map follows the derived per-key repeat.
        EXPECT_TRUE(BitIsOn(kbd->kbdfeed->ctrl.autoRepeats, a));
        EXPECT_FALSE(
            BitIsOn(kbd->kbdfeed->ctrl.autoRepeats, XkbFindKeycodeByName(xkb, "LFSH", TRUE)));
        EXPECT_EQ(kbd->kbdfeed->CtrlProc, XkbDDXKeybdCtrlProc);
        EXPECT_EQ(XkbKeyActionsPtr(xkb, XkbFindKeycodeByName(xkb, "CAPS", TRUE))[0].type,
                  XkbSA_LockMods);
    }
    EXPECT_NE(tarn->key->xkbInfo->desc, core->key->xkbInfo->desc) << "copies, not shared";
    EXPECT_NE(tarn->key->xkbInfo->desc->map->syms, core->key->xkbInfo->desc->map->syms);
}

}  // namespace
