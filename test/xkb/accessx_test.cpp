// AccessX on the core keyboard with the OS timers on a fake clock: slow
// keys, bounce keys, the server's key repeat, sticky keys and the Shift
// toggles, the AccessX time-out and the feedback beeps.
#include "pipeline_fixture.h"

namespace {

using tarn::test::fakeNow;
using tarn::test::PipelineFixture;
using tarn::test::rings;
using tarn::test::seen;

class AccessX : public PipelineFixture {
  protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        ctrls = Desc(master)->ctrls;
        a = Kc("AC01");
        lfsh = Kc("LFSH");
    }

    void DTap(int kc)
    {
        Direct(master, ET_KeyPress, kc);
        Direct(master, ET_KeyRelease, kc);
    }

    std::vector<std::pair<int, CARD32>> Keys()
    {
        std::vector<std::pair<int, CARD32>> out;
        for (const auto &k : KeysOf(master))
            out.push_back({k.type, k.at});
        return out;
    }

    XkbControlsPtr ctrls = nullptr;
    int a = 0, lfsh = 0;
};

using Times = std::vector<std::pair<int, CARD32>>;

TEST_F(AccessX, SlowKeysAcceptOnlyKeysHeldForTheDelay)
{
    ctrls->enabled_ctrls |= XkbSlowKeysMask;
    ctrls->slow_keys_delay = 300;
    CARD32 t0 = fakeNow;

    // Released after 200 ms: rejected, nothing delivered.
    Press(a);
    Advance(200);
    Release(a);
    EXPECT_TRUE(Keys().empty());
    ASSERT_EQ(rings.size(), 1u) << "the press click";
    EXPECT_EQ(rings[0].pitch, 1500);
    Advance(500);
    EXPECT_TRUE(Keys().empty()) << "the dropped acceptance never comes";

    // Held 400 ms: the press comes at 300 ms, the release when it happens.
    CARD32 t1 = fakeNow;
    Press(a);
    Advance(400);
    Release(a);
    EXPECT_EQ(Keys(), (Times{{ET_KeyPress, t1 + 300}, {ET_KeyRelease, t1 + 400}}));
    (void)t0;

    // The device's own repeats of a waiting key are swallowed.
    seen.clear();
    Press(a);
    Direct(master, ET_KeyPress, a, true);
    Advance(300);
    Release(a);
    EXPECT_EQ(Keys().size(), 2u);
}

TEST_F(AccessX, BounceKeysIgnoreAQuickSecondPress)
{
    ctrls->enabled_ctrls |= XkbBounceKeysMask;
    ctrls->debounce_delay = 300;
    Tap(a);
    Advance(100);
    Tap(a);
    EXPECT_EQ(Keys().size(), 2u) << "the second press and its release are ignored";
    ASSERT_FALSE(rings.empty()) << "reject beep";
    EXPECT_EQ(rings.back().pitch, 250);
    Advance(400);
    Tap(a);
    EXPECT_EQ(Keys().size(), 4u);
    // Another key is never held back.
    Tap(Kc("AC02"));
    EXPECT_EQ(Keys().size(), 6u);
}

TEST_F(AccessX, TheServerRepeatsKeysOnItsOwnClock)
{
    ASSERT_TRUE(ctrls->enabled_ctrls & XkbRepeatKeysMask);
    CARD32 t0 = fakeNow;
    Press(a);
    Direct(master, ET_KeyPress, a, true);  // the device's own repeat: dropped
    Advance(ctrls->repeat_delay + 3 * ctrls->repeat_interval);
    Release(a);
    Advance(500);
    auto k = KeysOf(master);
    ASSERT_EQ(k.size(), 6u);
    EXPECT_FALSE(k[0].repeat);
    for (int i = 1; i <= 4; i++) {
        EXPECT_EQ(k[i].type, ET_KeyPress);
        EXPECT_TRUE(k[i].repeat);
        EXPECT_EQ(k[i].at, t0 + ctrls->repeat_delay + (i - 1) * ctrls->repeat_interval) << i;
    }
    EXPECT_EQ(k[5].type, ET_KeyRelease);

    // Modifiers do not repeat; without RepeatKeys nothing does.
    seen.clear();
    Press(lfsh);
    Advance(2000);
    Release(lfsh);
    EXPECT_EQ(KeysOf(master).size(), 2u);
    ctrls->enabled_ctrls &= ~XkbRepeatKeysMask;
    seen.clear();
    Press(a);
    Advance(2000);
    Release(a);
    EXPECT_EQ(KeysOf(master).size(), 2u);
}

TEST_F(AccessX, FiveShiftTapsToggleStickyKeys)
{
    ctrls->enabled_ctrls |= XkbAccessXKeysMask;
    XkbStateRec &st = Info(master)->state;
    for (int i = 0; i < 4; i++) {
        DTap(lfsh);
        fakeNow += 1000;
    }
    EXPECT_FALSE(ctrls->enabled_ctrls & XkbStickyKeysMask);
    DTap(lfsh);
    EXPECT_TRUE(ctrls->enabled_ctrls & XkbStickyKeysMask) << "at the fifth release";
    ASSERT_FALSE(rings.empty());
    EXPECT_EQ(rings.back().pitch, 500) << "feature-on beep";

    // Sticky: a tapped Shift latches and the next key uses it.
    DTap(lfsh);
    EXPECT_EQ(st.latched_mods, ShiftMask);
    seen.clear();
    DTap(a);
    ASSERT_EQ(KeysOf(master).size(), 2u);
    EXPECT_EQ(KeysOf(master)[0].mods, static_cast<unsigned>(ShiftMask)) << "a shifted a";
    EXPECT_EQ(st.latched_mods, 0);

    // A non-Shift key restarts the count; five more in a row turn it off and
    // clear what the sticky Shift locked.
    for (int i = 0; i < 3; i++)
        DTap(lfsh);
    DTap(a);
    for (int i = 0; i < 2; i++)
        DTap(lfsh);
    EXPECT_EQ(st.locked_mods, ShiftMask) << "two sticky taps lock";
    DTap(lfsh);
    DTap(lfsh);
    EXPECT_TRUE(ctrls->enabled_ctrls & XkbStickyKeysMask);
    EXPECT_EQ(st.locked_mods, 0) << "a third unlocks";
    DTap(lfsh);
    EXPECT_FALSE(ctrls->enabled_ctrls & XkbStickyKeysMask);
    EXPECT_EQ(st.locked_mods, 0);

    // Presses further apart than 15 s start the count again.
    for (int i = 0; i < 5; i++) {
        DTap(lfsh);
        fakeNow += 16000;
    }
    EXPECT_FALSE(ctrls->enabled_ctrls & XkbStickyKeysMask);
}

TEST_F(AccessX, TwoKeysTurnsStickyKeysOffWhenAModifierIsHeld)
{
    ctrls->enabled_ctrls |= XkbStickyKeysMask;
    ASSERT_TRUE(ctrls->ax_options & XkbAX_TwoKeysMask);
    XkbStateRec &st = Info(master)->state;
    DTap(Kc("LCTL"));
    ASSERT_EQ(st.latched_mods, ControlMask);
    Direct(master, ET_KeyPress, lfsh);
    Direct(master, ET_KeyPress, a);
    EXPECT_FALSE(ctrls->enabled_ctrls & XkbStickyKeysMask);
    EXPECT_EQ(st.latched_mods, 0);
    Direct(master, ET_KeyRelease, a);
    Direct(master, ET_KeyRelease, lfsh);
    EXPECT_EQ(st.mods, 0);
}

TEST_F(AccessX, HoldingShiftTogglesSlowKeys)
{
    ctrls->enabled_ctrls |= XkbAccessXKeysMask;
    ctrls->enabled_ctrls &= ~XkbAccessXTimeoutMask;
    ASSERT_TRUE(ctrls->ax_options & XkbAX_SlowWarnFBMask);

    // Released after 3 s: nothing happens.
    Direct(master, ET_KeyPress, lfsh);
    Advance(3000);
    Direct(master, ET_KeyRelease, lfsh);
    Advance(10000);
    EXPECT_FALSE(ctrls->enabled_ctrls & XkbSlowKeysMask);
    EXPECT_TRUE(rings.empty());

    // Held: three warning tones at 4 s, slow keys on at 8 s.
    Direct(master, ET_KeyPress, lfsh);
    Advance(4000);
    Advance(300);
    ASSERT_EQ(rings.size(), 3u);
    for (const auto &r : rings)
        EXPECT_EQ(r.pitch, 2000);
    EXPECT_FALSE(ctrls->enabled_ctrls & XkbSlowKeysMask);
    Advance(3700);
    EXPECT_TRUE(ctrls->enabled_ctrls & XkbSlowKeysMask);
    Direct(master, ET_KeyRelease, lfsh);

    // Held again 8 s: slow keys (and bounce keys) off.
    ctrls->enabled_ctrls |= XkbBounceKeysMask;
    Direct(master, ET_KeyPress, lfsh);
    Advance(8000);
    EXPECT_FALSE(ctrls->enabled_ctrls & (XkbSlowKeysMask | XkbBounceKeysMask));
}

TEST_F(AccessX, TimeoutTurnsFeaturesOffAfterTheKeyboardRests)
{
    ASSERT_TRUE(ctrls->enabled_ctrls & XkbAccessXTimeoutMask);
    ASSERT_EQ(ctrls->ax_timeout, 120);
    ctrls->enabled_ctrls &= ~XkbRepeatKeysMask;
    unsigned features = XkbBounceKeysMask | XkbStickyKeysMask | XkbMouseKeysMask;
    ctrls->enabled_ctrls |= features;
    ctrls->ax_options |= XkbAX_IndicatorFBMask;
    DTap(a);
    Advance(119999);
    EXPECT_EQ(ctrls->enabled_ctrls & features, features);
    Advance(1);
    EXPECT_EQ(ctrls->enabled_ctrls & features, 0u);
    EXPECT_TRUE(ctrls->enabled_ctrls & XkbAudibleBellMask) << "outside the mask";
    EXPECT_FALSE(ctrls->ax_options & XkbAX_IndicatorFBMask);
    ASSERT_FALSE(rings.empty());
    EXPECT_EQ(rings[0].pitch, 1000) << "feature-off beep";

    // Pointer use pushes the time-out to 120 s after it.
    ctrls->enabled_ctrls |= features;
    DTap(a);
    Advance(100000);
    InternalEvent ev;
    DeviceIntPtr xtest = GetXTestDevice(inputInfo.pointer);
    init_device_event(&ev.device_event, xtest, fakeNow);
    ev.device_event.type = ET_Motion;
    xtest->public_.processInputProc(&ev, xtest);
    Advance(100000);
    EXPECT_EQ(ctrls->enabled_ctrls & features, features);
    Advance(20000);
    EXPECT_EQ(ctrls->enabled_ctrls & features, 0u);

    // A key press cancels it when AccessX keys are on.
    ctrls->enabled_ctrls |= features | XkbAccessXKeysMask;
    DTap(a);
    Advance(60000);
    Direct(master, ET_KeyPress, a);
    Advance(200000);
    EXPECT_EQ(ctrls->enabled_ctrls & features, features);
    Direct(master, ET_KeyRelease, a);
}

TEST_F(AccessX, BeepsAreSequencesOfTones)
{
    XkbDDXAccessXBeep(master, _BEEP_FEATURE_ON, 0);
    CARD32 t0 = fakeNow;
    Advance(1000);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0].pitch, 500);
    EXPECT_EQ(rings[0].duration, 100);
    EXPECT_EQ(rings[1].pitch, 1000);
    EXPECT_EQ(rings[1].duration, 50);
    // After the tone (less the time the bell call took) and the gap.
    EXPECT_LE(rings[1].at, t0 + 100 + 60);
    EXPECT_GE(rings[1].at, t0 + 100 + 60 - 20);
    EXPECT_NE(master->kbdfeed->ctrl.bell_pitch, 1000) << "pitch restored";

    rings.clear();
    XkbDDXAccessXBeep(master, _BEEP_SLOW_WARN, 0);
    Advance(1000);
    EXPECT_EQ(rings.size(), 3u);

    // Later tones need AudibleBell; an unknown kind sounds nothing.
    rings.clear();
    ctrls->enabled_ctrls &= ~XkbAudibleBellMask;
    XkbDDXAccessXBeep(master, _BEEP_FEATURE_OFF, 0);
    XkbDDXAccessXBeep(master, 16, 0);
    Advance(1000);
    EXPECT_TRUE(rings.empty());
}

TEST_F(AccessX, ChangeControlsCopiesPerKeyRepeat)
{
    static int calls = 0;
    calls = 0;
    master->kbdfeed->CtrlProc = [](DeviceIntPtr, KeybdCtrl *) { calls++; };
    XkbControlsRec old = *ctrls, now = *ctrls;
    now.enabled_ctrls ^= XkbSlowKeysMask;
    XkbDDXChangeControls(master, &old, &now);
    EXPECT_EQ(calls, 0) << "other controls alone";
    now.per_key_repeat[a / 8] ^= static_cast<unsigned char>(1 << (a % 8));
    XkbDDXChangeControls(master, &old, &now);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(master->kbdfeed->ctrl.autoRepeats[a / 8], now.per_key_repeat[a / 8]);
    now = old;
    now.enabled_ctrls ^= XkbPerKeyRepeatMask;
    XkbDDXChangeControls(master, &old, &now);
    EXPECT_EQ(calls, 2);
}

}  // namespace
