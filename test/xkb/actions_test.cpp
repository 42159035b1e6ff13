// Key actions that reach beyond the keyboard: mouse keys moving the pointer
// and pressing its buttons through the master's XTEST pointer, the default
// button, controls switched by keys, and action messages.
#include "pipeline_fixture.h"

#include <cmath>

namespace {

using tarn::test::fakeNow;
using tarn::test::PipelineFixture;
using tarn::test::rings;
using tarn::test::seen;

class MouseKeys : public PipelineFixture {
  protected:
    std::vector<std::pair<int, int>> ScreenSizes() override { return {{640, 480}}; }

    void SetUp() override
    {
        PipelineFixture::SetUp();
        ctrls = Desc(master)->ctrls;
        ctrls->enabled_ctrls |= XkbMouseKeysMask;
        xtest = GetXTestDevice(inputInfo.pointer);
        ASSERT_NE(xtest, nullptr);
    }

    std::pair<int, int> Pointer()
    {
        int x, y;
        GetSpritePosition(inputInfo.pointer, &x, &y);
        return {x, y};
    }

    std::vector<tarn::test::Seen> PointerEvents(int type)
    {
        std::vector<tarn::test::Seen> out;
        for (const auto &s : seen)
            if (s.deviceid == inputInfo.pointer->id && s.type == type)
                out.push_back(s);
        return out;
    }

    XkbControlsPtr ctrls = nullptr;
    DeviceIntPtr xtest = nullptr;
};

TEST_F(MouseKeys, HeldKeyMovesThePointerWithAcceleration)
{
    ctrls->mk_time_to_max = 6;
    AccessXComputeCurveFactor(Info(master), ctrls);
    int kp6 = Kc("KP6"), kp7 = Kc("KP7"), a = Kc("AC01");
    auto [x0, y0] = Pointer();

    Press(kp6);
    EXPECT_EQ(Pointer(), std::make_pair(x0 + 1, y0)) << "one step at once";
    EXPECT_TRUE(KeysOf(master).empty()) << "the mouse key itself is not delivered";
    EXPECT_EQ(KeysOf(slave).size(), 1u) << "the device keyboard has mouse keys off";

    // After mk_delay, every mk_interval a step of the curve until
    // mk_time_to_max, then mk_max_speed.
    double curve = 1.0 + ctrls->mk_curve / 1000.0;
    double factor = ctrls->mk_max_speed / std::pow(ctrls->mk_time_to_max, curve);
    int x = x0 + 1;
    Advance(ctrls->mk_delay - 1);
    EXPECT_EQ(Pointer().first, x);
    Advance(1);
    for (int n = 1; n <= 8; n++) {
        if (n > 1)
            Advance(ctrls->mk_interval);
        int step = n <= ctrls->mk_time_to_max
                       ? static_cast<int>(std::ceil(factor * std::pow(n, curve)))
                       : ctrls->mk_max_speed;
        x += step;
        EXPECT_EQ(Pointer(), std::make_pair(x, y0)) << "step " << n;
    }

    // Other keys are withheld while the mouse key is down.
    seen.clear();
    Tap(a);
    EXPECT_TRUE(KeysOf(master).empty());
    Release(kp6);
    Advance(500);
    EXPECT_EQ(Pointer().first, x) << "the timer stopped with the key";

    // Up and to the left: negative steps round away from zero.
    Press(kp7);
    Advance(ctrls->mk_delay);
    int s1 = static_cast<int>(std::floor(-factor));
    EXPECT_EQ(Pointer(), std::make_pair(x - 1 + s1, y0 - 1 + s1));
    Release(kp7);
}

TEST_F(MouseKeys, NoAccelerationMovesByTheActionItself)
{
    ctrls->enabled_ctrls &= ~XkbMouseKeysAccelMask;
    int kp2 = Kc("KP2");
    auto [x0, y0] = Pointer();
    Press(kp2);
    Advance(ctrls->mk_delay + 3 * ctrls->mk_interval);
    EXPECT_EQ(Pointer(), std::make_pair(x0, y0 + 1 + 4));
    Release(kp2);
    EXPECT_FALSE(PointerEvents(ET_Motion).empty()) << "motion reached the master pointer";
}

TEST_F(MouseKeys, ButtonKeysPressThroughTheXTestPointer)
{
    int kp5 = Kc("KP5");
    Press(kp5);
    EXPECT_TRUE(button_is_down(xtest, 1, STATE_PROCESSED));
    ASSERT_EQ(PointerEvents(ET_ButtonPress).size(), 1u);
    EXPECT_EQ(PointerEvents(ET_ButtonPress)[0].detail, 1u);
    Release(kp5);
    EXPECT_FALSE(button_is_down(xtest, 1, STATE_PROCESSED));
    EXPECT_EQ(PointerEvents(ET_ButtonRelease).size(), 1u);
    EXPECT_TRUE(KeysOf(master).empty());

    // A physical release of that button ends the one held by mouse keys.
    Press(kp5);
    ASSERT_TRUE(button_is_down(xtest, 1, STATE_PROCESSED));
    DeviceIntPtr mouse = FindDevice("Tarn mouse");
    ASSERT_NE(mouse, nullptr);
    QueuePointerEvents(mouse, ET_ButtonPress, 1, 0, nullptr);
    QueuePointerEvents(mouse, ET_ButtonRelease, 1, 0, nullptr);
    mieqProcessInputEvents();
    EXPECT_FALSE(button_is_down(xtest, 1, STATE_PROCESSED));
    Release(kp5);

    // Counted clicks and a locked button, on a key of their own.
    int k = Kc("AC01");
    XkbAction act;
    memset(&act, 0, sizeof(act));
    act.btn.type = XkbSA_PtrBtn;
    act.btn.button = 3;
    act.btn.count = 2;
    SetAction(master, k, act);
    seen.clear();
    Tap(k);
    EXPECT_EQ(PointerEvents(ET_ButtonPress).size(), 2u);
    EXPECT_EQ(PointerEvents(ET_ButtonRelease).size(), 2u);

    act.btn.type = XkbSA_LockPtrBtn;
    act.btn.count = 0;
    SetAction(master, k, act);
    Tap(k);
    EXPECT_TRUE(button_is_down(xtest, 3, STATE_PROCESSED)) << "locked";
    EXPECT_TRUE(Info(master)->lockedPtrButtons & (1 << 3));
    Tap(k);
    EXPECT_FALSE(button_is_down(xtest, 3, STATE_PROCESSED)) << "unlocked";
}

TEST_F(MouseKeys, DefaultButtonChanges)
{
    int k = Kc("AC01");
    struct {
        unsigned flags;
        int value, from, to;
    } rows[] = {
        {0, -1, 1, 1},  // 0 becomes 1
        {0, -2, 1, 5},  // modulo 256, above 5 becomes 5
        {0, 1, 2, 3},
        {0, 1, 5, 5},
        {XkbSA_DfltBtnAbsolute, 7, 1, 7},  // absolute values have no limit
    };
    for (const auto &r : rows) {
        XkbAction act;
        memset(&act, 0, sizeof(act));
        act.dflt.type = XkbSA_SetPtrDflt;
        act.dflt.flags = static_cast<unsigned char>(r.flags);
        act.dflt.affect = XkbSA_AffectDfltBtn;
        XkbSASetPtrDfltValue(&act.dflt, r.value);
        SetAction(master, k, act);
        ctrls->mk_dflt_btn = static_cast<unsigned char>(r.from);
        Tap(k);
        EXPECT_EQ(ctrls->mk_dflt_btn, r.to) << r.value << " from " << r.from;
    }
    // The default button is the one PointerButton(default) presses.
    ctrls->mk_dflt_btn = 2;
    Press(Kc("KP5"));
    EXPECT_TRUE(button_is_down(xtest, 2, STATE_PROCESSED));
    Release(Kc("KP5"));
}

class Actions : public PipelineFixture {};

TEST_F(Actions, ControlsSetWhileHeldAndLocked)
{
    XkbControlsPtr ctrls = Desc(master)->ctrls;
    int k = Kc("AC01");
    XkbAction act;
    memset(&act, 0, sizeof(act));
    act.ctrls.type = XkbSA_SetControls;
    XkbActionSetCtrls(&act.ctrls, XkbMouseKeysMask);
    SetAction(master, k, act);
    ASSERT_FALSE(ctrls->enabled_ctrls & XkbMouseKeysMask);
    Direct(master, ET_KeyPress, k);
    EXPECT_TRUE(ctrls->enabled_ctrls & XkbMouseKeysMask);
    ASSERT_FALSE(rings.empty()) << "feature-on beep";
    EXPECT_EQ(rings[0].pitch, 500);
    Direct(master, ET_KeyRelease, k);
    EXPECT_FALSE(ctrls->enabled_ctrls & XkbMouseKeysMask);

    // LockControls: a tap turns it on, the next tap off; turning sticky keys
    // off this way drops the latches and locks.
    act.ctrls.type = XkbSA_LockControls;
    XkbActionSetCtrls(&act.ctrls, XkbStickyKeysMask);
    SetAction(master, k, act);
    Direct(master, ET_KeyPress, k);
    Direct(master, ET_KeyRelease, k);
    EXPECT_TRUE(ctrls->enabled_ctrls & XkbStickyKeysMask);
    int lfsh = Kc("LFSH");
    for (int i = 0; i < 2; i++) {
        Direct(master, ET_KeyPress, lfsh);
        Direct(master, ET_KeyRelease, lfsh);
    }
    EXPECT_EQ(Info(master)->state.locked_mods, ShiftMask) << "sticky Shift tapped twice locks";
    Direct(master, ET_KeyPress, k);
    Direct(master, ET_KeyRelease, k);
    EXPECT_FALSE(ctrls->enabled_ctrls & XkbStickyKeysMask);
    EXPECT_EQ(Info(master)->state.locked_mods, 0);
    EXPECT_EQ(Info(master)->state.latched_mods, 0);
}

TEST_F(Actions, MessageKeysDeliverTheKeyOnlyWhenAsked)
{
    int k = Kc("AC01");
    XkbAction act;
    memset(&act, 0, sizeof(act));
    act.msg.type = XkbSA_ActionMessage;
    act.msg.flags = XkbSA_MessageOnPress | XkbSA_MessageOnRelease;
    SetAction(master, k, act);
    Direct(master, ET_KeyPress, k);
    Direct(master, ET_KeyRelease, k);
    EXPECT_TRUE(KeysOf(master).empty());
    act.msg.flags |= XkbSA_MessageGenKeyEvent;
    SetAction(master, k, act);
    Direct(master, ET_KeyPress, k);
    Direct(master, ET_KeyRelease, k);
    EXPECT_EQ(KeysOf(master).size(), 2u);
    for (int i = 0; i < Info(master)->szFilters; i++)
        EXPECT_FALSE(Info(master)->filters[i].active);
}

TEST_F(Actions, ISOLockLocksWhenTappedAloneAndTurnsOthersIntoLocks)
{
    int iso = Kc("RWIN"), lctl = Kc("LCTL");
    XkbAction act;
    memset(&act, 0, sizeof(act));
    act.iso.type = XkbSA_ISOLock;
    act.iso.mask = act.iso.real_mods = ShiftMask;
    SetAction(master, iso, act);
    XkbStateRec &st = Info(master)->state;
    Direct(master, ET_KeyPress, iso);
    EXPECT_EQ(st.base_mods, ShiftMask) << "a modifier while held";
    Direct(master, ET_KeyRelease, iso);
    EXPECT_EQ(st.locked_mods, ShiftMask) << "tapped alone it locks";
    Direct(master, ET_KeyPress, iso);
    Direct(master, ET_KeyRelease, iso);
    EXPECT_EQ(st.locked_mods, 0) << "and unlocks";
    // Held with Control pressed: Control (SetMods with ClearLocks) becomes a
    // lock, Shift does not lock.
    Direct(master, ET_KeyPress, iso);
    Direct(master, ET_KeyPress, lctl);
    Direct(master, ET_KeyRelease, lctl);
    Direct(master, ET_KeyRelease, iso);
    EXPECT_EQ(st.locked_mods, ControlMask);
    EXPECT_EQ(st.base_mods, 0);
}

TEST_F(Actions, DeviceButtonKeysPressAnotherDevicesButton)
{
    DeviceIntPtr xtest = GetXTestDevice(inputInfo.pointer);
    ASSERT_NE(xtest, nullptr);
    int k = Kc("AC01");
    XkbAction act;
    memset(&act, 0, sizeof(act));
    act.devbtn.type = XkbSA_DeviceBtn;
    act.devbtn.device = static_cast<unsigned char>(inputInfo.pointer->id);
    act.devbtn.button = 2;
    SetAction(slave, k, act);
    SetAction(master, k, act);
    Direct(slave, ET_KeyPress, k);
    EXPECT_TRUE(button_is_down(xtest, 2, STATE_PROCESSED)) << "through the master's XTEST pointer";
    EXPECT_TRUE(KeysOf(slave).empty());
    Direct(slave, ET_KeyRelease, k);
    EXPECT_FALSE(button_is_down(xtest, 2, STATE_PROCESSED));

    Direct(master, ET_KeyPress, k);
    EXPECT_FALSE(button_is_down(xtest, 2, STATE_PROCESSED)) << "not from the core keyboard";
    Direct(master, ET_KeyRelease, k);

    act.devbtn.type = XkbSA_LockDeviceBtn;
    SetAction(slave, k, act);
    Direct(slave, ET_KeyPress, k);
    Direct(slave, ET_KeyRelease, k);
    EXPECT_TRUE(button_is_down(xtest, 2, STATE_PROCESSED)) << "locked";
    Direct(slave, ET_KeyPress, k);
    Direct(slave, ET_KeyRelease, k);
    EXPECT_FALSE(button_is_down(xtest, 2, STATE_PROCESSED)) << "unlocked";

    // A button the device lacks, or no such device: the key acts as a key.
    for (auto [device, button] : {std::pair{inputInfo.pointer->id, 200}, {120, 1}}) {
        act.devbtn.device = static_cast<unsigned char>(device);
        act.devbtn.button = static_cast<unsigned char>(button);
        SetAction(slave, k, act);
        seen.clear();
        Direct(slave, ET_KeyPress, k);
        Direct(slave, ET_KeyRelease, k);
        EXPECT_EQ(KeysOf(slave).size(), 2u) << device << " " << button;
    }
}

}  // namespace
