// Indicators: the LED records of feedbacks, the automatic state their maps
// give for keyboard states and controls, explicit changes (and LEDs that
// drive the keyboard), LEDs of other devices, and the events they send.
#include <gtest/gtest.h>

#include <functional>

#include "atom.h"
#include "xkb_client_fixture.h"

namespace tarn::test {
namespace {

class XkbLedsTest : public XkbClientFixture {
  protected:
    void SetUp() override
    {
        XkbClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        sli_ = XkbFindSrvLedInfo(kbd_, XkbDfltXIClass, XkbDfltXIId, 0);
        ASSERT_NE(sli_, nullptr);
    }

    // Replaces every map of the keyboard's default LEDs by the given ones.
    void SetMaps(std::initializer_list<std::pair<int, XkbIndicatorMapRec>> maps)
    {
        memset(sli_->maps, 0, XkbNumIndicators * sizeof(XkbIndicatorMapRec));
        for (auto [led, map] : maps)
            sli_->maps[led] = map;
        XkbCheckIndicatorMaps(kbd_, sli_, XkbAllIndicatorsMask);
        sli_->explicitState = sli_->autoState = sli_->effectiveState = 0;
    }

    void SetState(CARD8 base, CARD8 latched, CARD8 locked, int lockedGroup = 0)
    {
        XkbStateRec &s = xkbi_->state;
        s.base_mods = base;
        s.latched_mods = latched;
        s.locked_mods = locked;
        s.locked_group = (CARD8)lockedGroup;
        XkbComputeDerivedState(xkbi_);
    }

    static XkbIndicatorMapRec Mods(CARD8 which, CARD8 real, CARD16 vmods = 0, CARD8 flags = 0)
    {
        XkbIndicatorMapRec m = {};
        m.flags = flags;
        m.which_mods = which;
        m.mods.real_mods = m.mods.mask = real;
        m.mods.vmods = vmods;
        return m;
    }

    static XkbIndicatorMapRec Groups(CARD8 which, CARD8 groups)
    {
        XkbIndicatorMapRec m = {};
        m.which_groups = which;
        m.groups = groups;
        return m;
    }

    static XkbIndicatorMapRec Ctrls(CARD32 ctrls, CARD8 flags = 0)
    {
        XkbIndicatorMapRec m = {};
        m.flags = flags;
        m.ctrls = ctrls;
        return m;
    }

    XkbSrvLedInfoPtr sli_ = nullptr;
};

TEST_F(XkbLedsTest, DefaultRecordSharesTheKeymapsMapsAndNames)
{
    XkbDescPtr xkb = xkbi_->desc;
    EXPECT_EQ(sli_->flags, XkbSLI_IsDefault | XkbSLI_HasOwnState);
    EXPECT_EQ(sli_->class_, KbdFeedbackClass);
    EXPECT_EQ(sli_->fb.kf, kbd_->kbdfeed);
    EXPECT_EQ(sli_->maps, xkb->indicators->maps);
    EXPECT_EQ(sli_->names, xkb->names->indicators);
    EXPECT_EQ(sli_->physIndicators, (CARD32)xkb->indicators->phys_indicators);
    CARD32 named = 0, mapped = 0;
    for (int i = 0; i < XkbNumIndicators; i++) {
        if (xkb->names->indicators[i] != None)
            named |= 1u << i;
        const XkbIndicatorMapRec &m = xkb->indicators->maps[i];
        if (m.flags || m.which_groups || m.which_mods || m.ctrls)
            mapped |= 1u << i;
    }
    EXPECT_EQ(sli_->namesPresent, named);
    EXPECT_EQ(sli_->mapsPresent, mapped);
    EXPECT_NE(mapped, 0u) << "the us keymap maps Caps Lock";
    EXPECT_EQ(XkbFindSrvLedInfo(kbd_, KbdFeedbackClass, kbd_->kbdfeed->ctrl.id, 0), sli_);
    EXPECT_EQ(XkbFindSrvLedInfo(kbd_, KbdFeedbackClass, kbd_->kbdfeed->ctrl.id + 1, 0), nullptr);
    EXPECT_EQ(XkbFindSrvLedInfo(kbd_, LedFeedbackClass, XkbDfltXIId, 0), nullptr);
    EXPECT_EQ(XkbFindSrvLedInfo(inputInfo.pointer, XkbDfltXIClass, XkbDfltXIId, 0), nullptr);
    EXPECT_EQ(XkbIndicatorsToUpdate(inputInfo.pointer, 0xffff, TRUE), 0u);
}

TEST_F(XkbLedsTest, DefaultRecordFollowsAKeymapWithoutMapsAndGetsThemFromIt)
{
    XkbDescPtr xkb = xkbi_->desc;
    free(xkb->indicators);
    xkb->indicators = nullptr;
    ASSERT_EQ(XkbAllocSrvLedInfo(kbd_, kbd_->kbdfeed, nullptr, 0), sli_);
    EXPECT_EQ(sli_->maps, nullptr);
    EXPECT_EQ(sli_->mapsPresent, 0u);
    EXPECT_EQ(sli_->physIndicators, 0u);
    SetState(0, 0, LockMask);
    XkbUpdateIndicators(kbd_, XkbAllIndicatorsMask, TRUE, nullptr, nullptr);
    EXPECT_EQ(sli_->autoState, 0u);
    // Asked for, the maps are made in the keymap, which keeps owning them.
    ASSERT_EQ(XkbFindSrvLedInfo(kbd_, XkbDfltXIClass, XkbDfltXIId, XkbXI_IndicatorMapsMask), sli_);
    ASSERT_NE(xkb->indicators, nullptr);
    EXPECT_EQ(sli_->maps, xkb->indicators->maps);
}

// The automatic state of one LED, by map and keyboard state.
TEST_F(XkbLedsTest, AutomaticStateFollowsTheMapsTable)
{
    // The real modifiers the keymap binds to the NumLock virtual modifier.
    int numLockVmod = -1;
    XkbDescPtr xkb = xkbi_->desc;
    for (int i = 0; i < XkbNumVirtualMods; i++) {
        const char *name = NameForAtom(xkb->names->vmods[i]);
        if (name && !strcmp(name, "NumLock"))
            numLockVmod = i;
    }
    ASSERT_GE(numLockVmod, 0);
    CARD8 numLockReal = xkb->server->vmods[numLockVmod];
    ASSERT_EQ(numLockReal, Mod2Mask);
    int unboundVmod = -1;
    for (int i = XkbNumVirtualMods - 1; i >= 0 && unboundVmod < 0; i--)
        if (!xkb->server->vmods[i])
            unboundVmod = i;
    ASSERT_GE(unboundVmod, 0);

    struct Row {
        const char *name;
        XkbIndicatorMapRec map;
        std::function<void()> state;
        bool lit;
    };
    const int led = 20;
    XkbControlsPtr ctrls = xkb->ctrls;
    const std::vector<Row> rows = {
        {"locked Lock, locked", Mods(XkbIM_UseLocked, LockMask), [&] { SetState(0, 0, LockMask); },
         true},
        {"locked Lock, unlocked", Mods(XkbIM_UseLocked, LockMask), [&] { SetState(0, 0, 0); },
         false},
        {"locked Lock, only held", Mods(XkbIM_UseLocked, LockMask),
         [&] { SetState(LockMask, 0, 0); }, false},
        {"effective Lock, held", Mods(XkbIM_UseEffective, LockMask),
         [&] { SetState(LockMask, 0, 0); }, true},
        {"latched Shift, latched", Mods(XkbIM_UseLatched, ShiftMask),
         [&] { SetState(0, ShiftMask, 0); }, true},
        {"base with no mask, nothing held", Mods(XkbIM_UseBase, 0),
         [&] { SetState(0, 0, LockMask); }, true},
        {"base with no mask, Shift held", Mods(XkbIM_UseBase, 0),
         [&] { SetState(ShiftMask, 0, 0); }, false},
        {"no mask but a virtual modifier", Mods(XkbIM_UseBase, 0, 1 << unboundVmod),
         [&] { SetState(0, 0, 0); }, false},
        {"NumLock by its virtual modifier", Mods(XkbIM_UseLocked, 0, 1 << numLockVmod),
         [&] { SetState(0, 0, Mod2Mask); }, true},
        {"compat Shift", Mods(XkbIM_UseCompat, ShiftMask), [&] { SetState(ShiftMask, 0, 0); },
         true},
        {"effective group, any group", Groups(XkbIM_UseEffective, 0), [&] { SetState(0, 0, 0); },
         true},
        {"effective group 2, in group 2", Groups(XkbIM_UseEffective, 0x2),
         [&] {
             ctrls->num_groups = 2;
             SetState(0, 0, 0, 1);
         },
         true},
        {"effective group 2, in group 1", Groups(XkbIM_UseEffective, 0x2),
         [&] {
             ctrls->num_groups = 2;
             SetState(0, 0, 0, 0);
         },
         false},
        {"locked group 1, in group 1", Groups(XkbIM_UseLocked, 0x1), [&] { SetState(0, 0, 0); },
         true},
        {"no automatic", Mods(XkbIM_UseLocked, LockMask, 0, XkbIM_NoAutomatic),
         [&] { SetState(0, 0, LockMask); }, false},
        {"slow keys on", Ctrls(XkbSlowKeysMask), [&] { ctrls->enabled_ctrls |= XkbSlowKeysMask; },
         true},
        {"slow keys off", Ctrls(XkbSlowKeysMask), [&] { ctrls->enabled_ctrls &= ~XkbSlowKeysMask; },
         false},
        {"flags alone", Mods(0, 0, 0, XkbIM_LEDDrivesKB), [&] { SetState(0, 0, 0); }, false},
    };
    const CARD32 bit = 1u << led;
    const CARD8 groups = ctrls->num_groups;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SetMaps({{led, r.map}});
        r.state();
        XkbUpdateIndicators(kbd_, bit, FALSE, nullptr, nullptr);
        EXPECT_EQ((sli_->effectiveState & bit) != 0, r.lit);
        EXPECT_EQ(sli_->autoState, sli_->effectiveState);
        ctrls->num_groups = groups;
    }
}

TEST_F(XkbLedsTest, WhichLedsAStateChangeTouches)
{
    SetMaps({{0, Mods(XkbIM_UseLocked, LockMask)},
             {1, Groups(XkbIM_UseBase, 0x1)},
             {2, Mods(XkbIM_UseEffective, ShiftMask)},
             {3, Mods(XkbIM_UseCompat, ShiftMask)},
             {4, Ctrls(XkbSlowKeysMask)},
             {5, Mods(XkbIM_UseLatched, ShiftMask)}});
    EXPECT_EQ(sli_->mapsPresent, 0x3fu);
    EXPECT_EQ(sli_->usedComponents,
              (CARD32)(XkbModifierLockMask | XkbGroupLockMask | XkbModifierBaseMask |
                       XkbGroupBaseMask | XkbModifierStateMask | XkbGroupStateMask |
                       XkbCompatStateMask | XkbModifierLatchMask | XkbGroupLatchMask));
    struct Row {
        unsigned long changes;
        Bool enable;
        unsigned want;
    } rows[] = {
        {XkbModifierLockMask, FALSE, 0x1},   {XkbGroupLockMask, FALSE, 0x1},
        {XkbGroupBaseMask, FALSE, 0x2},      {XkbModifierStateMask, FALSE, 0x4},
        {XkbCompatStateMask, FALSE, 0x8},    {0, TRUE, 0x10},
        {XkbModifierLatchMask, FALSE, 0x20}, {XkbGrabModsMask, FALSE, 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(XkbIndicatorsToUpdate(kbd_, r.changes, r.enable), r.want) << r.changes;
}

TEST_F(XkbLedsTest, AutomaticChangesAreReportedToSelectingClients)
{
    ClientPtr states = Connect(), maps = Connect(), devices = Connect();
    ASSERT_TRUE(states && maps && devices);
    Interest(states)->iStateNotifyMask = 0x1;
    Interest(maps)->iMapNotifyMask = 0x1;
    Interest(devices)->extDevNotifyMask = XkbXI_IndicatorStateMask;
    SetMaps({});
    SetState(0, 0, LockMask);

    // A new map is reported as a map change, and lights the LED.
    sli_->maps[0] = Mods(XkbIM_UseLocked, LockMask);
    XkbApplyLedMapChanges(kbd_, sli_, 0x1, nullptr, nullptr, nullptr);
    EXPECT_EQ(sli_->effectiveState, 0x1u);
    EXPECT_EQ(kbd_->kbdfeed->ctrl.leds, 0x1u) << "the feedback shows the LED";
    std::vector<Wire> got = OfKind(Received(maps), XkbIndicatorMapNotify);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(As<xkbIndicatorNotify>(got[0]).changed, 0x1u);
    EXPECT_EQ(As<xkbIndicatorNotify>(got[0]).state, 0x1u);
    got = OfKind(Received(states), XkbIndicatorStateNotify);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(As<xkbIndicatorNotify>(got[0]).state, 0x1u);
    got = OfKind(Received(devices), XkbExtensionDeviceNotify);
    ASSERT_EQ(got.size(), 1u);
    auto ed = As<xkbExtensionDeviceNotify>(got[0]);
    EXPECT_EQ(ed.reason & XkbXI_IndicatorStateMask, XkbXI_IndicatorStateMask);
    EXPECT_EQ(ed.ledClass, KbdFeedbackClass);
    EXPECT_EQ(ed.ledState, 0x1u);

    // Unlocking puts it out; the secondary effects of a state change do.
    SetState(0, 0, 0);
    XkbCheckSecondaryEffects(xkbi_, XkbIndicatorStateNotifyMask, nullptr, nullptr);
    EXPECT_EQ(sli_->effectiveState, 0u);
    got = OfKind(Received(states), XkbIndicatorStateNotify);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(As<xkbIndicatorNotify>(got[0]).changed, 0x1u);
    EXPECT_EQ(As<xkbIndicatorNotify>(got[0]).state, 0u);
    // Nothing changes: nothing is sent.
    XkbCheckSecondaryEffects(xkbi_, XkbIndicatorStateNotifyMask, nullptr, nullptr);
    EXPECT_TRUE(Received(states).empty());

    xkbi_->state.locked_mods = LockMask;
    XkbCheckSecondaryEffects(xkbi_, XkbStateNotifyMask, nullptr, nullptr);
    EXPECT_EQ(xkbi_->state.mods, LockMask) << "derived state recomputed";
}

TEST_F(XkbLedsTest, ExplicitChanges)
{
    ClientPtr c = Connect();
    ASSERT_NE(c, nullptr);
    XkbInterestPtr i = Interest(c);
    i->iStateNotifyMask = 0xffffffff;
    i->stateNotifyMask = 0xffff;
    i->ctrlsNotifyMask = 0xffffffff;
    XkbControlsPtr ctrls = xkbi_->desc->ctrls;
    ctrls->num_groups = 2;
    SetMaps({{1, Mods(XkbIM_UseLocked, LockMask, 0, XkbIM_NoExplicit)},
             {2, Mods(XkbIM_UseLocked, LockMask, 0, XkbIM_LEDDrivesKB)},
             {3, Ctrls(XkbSlowKeysMask, XkbIM_LEDDrivesKB)},
             {4, Groups(XkbIM_UseLocked, 0x2)}});
    sli_->maps[4].flags = XkbIM_LEDDrivesKB;
    SetState(0, 0, 0);
    ctrls->enabled_ctrls &= ~XkbSlowKeysMask;

    // An LED without a map takes what the client sets.
    XkbSetIndicators(kbd_, 0x1, 0x1, nullptr);
    EXPECT_EQ(sli_->explicitState, 0x1u);
    EXPECT_EQ(sli_->effectiveState, 0x1u);
    EXPECT_EQ(kbd_->kbdfeed->ctrl.leds, 0x1u);
    std::vector<Wire> got = OfKind(Received(c), XkbIndicatorStateNotify);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(As<xkbIndicatorNotify>(got[0]).changed, 0x1u);

    // NoExplicit: the attempt is undone, nothing is reported.
    XkbSetIndicators(kbd_, 0x2, 0x2, nullptr);
    EXPECT_EQ(sli_->explicitState & 0x2, 0u);
    EXPECT_EQ(sli_->effectiveState & 0x2, 0u);
    EXPECT_TRUE(Received(c).empty());

    // An LED that drives the keyboard locks Lock, and unlocks it.
    XkbSetIndicators(kbd_, 0x4, 0x4, nullptr);
    EXPECT_EQ(xkbi_->state.locked_mods, LockMask);
    EXPECT_EQ(xkbi_->state.mods, LockMask);
    got = Received(c);
    std::vector<Wire> sn = OfKind(got, XkbStateNotify);
    ASSERT_EQ(sn.size(), 1u);
    EXPECT_TRUE(As<xkbStateNotify>(sn[0]).changed & XkbModifierLockMask);
    EXPECT_EQ(As<xkbStateNotify>(sn[0]).lockedMods, LockMask);
    ASSERT_EQ(OfKind(got, XkbIndicatorStateNotify).size(), 1u);
    EXPECT_TRUE(sli_->effectiveState & 0x4);
    XkbSetIndicators(kbd_, 0x4, 0, nullptr);
    EXPECT_EQ(xkbi_->state.locked_mods, 0);
    EXPECT_EQ(OfKind(Received(c), XkbStateNotify).size(), 1u);
    EXPECT_FALSE(sli_->effectiveState & 0x4);

    // One that drives a control, and one that locks a group.
    XkbSetIndicators(kbd_, 0x8, 0x8, nullptr);
    EXPECT_TRUE(ctrls->enabled_ctrls & XkbSlowKeysMask);
    got = OfKind(Received(c), XkbControlsNotify);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(As<xkbControlsNotify>(got[0]).enabledControlChanges, (CARD32)XkbSlowKeysMask);
    XkbSetIndicators(kbd_, 0x8, 0, nullptr);
    EXPECT_FALSE(ctrls->enabled_ctrls & XkbSlowKeysMask);
    XkbSetIndicators(kbd_, 0x10, 0x10, nullptr);
    EXPECT_EQ(xkbi_->state.locked_group, 1);
    EXPECT_EQ(xkbi_->state.group, 1);
    XkbSetIndicators(kbd_, 0x10, 0, nullptr);
    EXPECT_EQ(xkbi_->state.locked_group, 0);
}

int ledProcCalls = 0;
void CountLedProc(DeviceIntPtr, LedCtrl *) { ledProcCalls++; }

TEST_F(XkbLedsTest, LedFeedbackOfAnotherDeviceFollowsTheCoreKeyboard)
{
    DeviceIntPtr dev = AddTestPointer("with leds");
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(InitLedFeedbackClassDeviceStruct(dev, CountLedProc));
    dev->leds->ctrl.led_mask = 0x3;
    XkbSrvLedInfoPtr sli = XkbFindSrvLedInfo(dev, LedFeedbackClass, XkbDfltXIId,
                                             XkbXI_IndicatorMapsMask | XkbXI_IndicatorNamesMask);
    ASSERT_NE(sli, nullptr);
    EXPECT_EQ(XkbFindSrvLedInfo(dev, XkbDfltXIClass, XkbDfltXIId, 0), sli);
    EXPECT_EQ(sli->class_, LedFeedbackClass);
    EXPECT_EQ(sli->flags, 0);
    EXPECT_EQ(sli->physIndicators, 0x3u);
    ASSERT_NE(sli->maps, nullptr);
    ASSERT_NE(sli->names, nullptr);

    ClientPtr onDev = Connect(), onKbd = Connect();
    ASSERT_TRUE(onDev && onKbd);
    Interest(onDev, dev)->extDevNotifyMask = XkbXI_IndicatorStateMask;
    Interest(onKbd)->iStateNotifyMask = 0xffffffff;

    // Maps as a client's description sets them on such a record.
    sli->maps[0] = Mods(XkbIM_UseLocked, LockMask);
    sli->mapsPresent = 0x1;
    SetState(0, 0, LockMask);
    // The core keyboard's own LEDs settle first.
    XkbUpdateIndicators(kbd_, XkbAllIndicatorsMask, FALSE, nullptr, nullptr);
    Received(onKbd);
    ledProcCalls = 0;
    XkbUpdateAllDeviceIndicators(nullptr, nullptr);
    EXPECT_EQ(sli->effectiveState, 0x1u);
    EXPECT_EQ(ledProcCalls, 1) << "the feedback's control procedure";
    std::vector<Wire> got = OfKind(Received(onDev), XkbExtensionDeviceNotify);
    ASSERT_EQ(got.size(), 1u);
    auto ed = As<xkbExtensionDeviceNotify>(got[0]);
    EXPECT_EQ(ed.deviceID, dev->id);
    EXPECT_EQ(ed.reason, XkbXI_IndicatorStateMask);
    EXPECT_EQ(ed.ledClass, LedFeedbackClass);
    EXPECT_EQ(ed.ledID, dev->leds->ctrl.id);
    EXPECT_EQ(ed.ledState, 0x1u);
    EXPECT_EQ(ed.ledsDefined, 0x1u);
    EXPECT_TRUE(OfKind(Received(onKbd), XkbIndicatorStateNotify).empty());

    // An explicit change of its LEDs goes the same way.
    sli->explicitState |= 0x2;
    XkbApplyLedStateChanges(dev, sli, 0x2, nullptr, nullptr, nullptr);
    EXPECT_EQ(sli->effectiveState, 0x3u);
    got = OfKind(Received(onDev), XkbExtensionDeviceNotify);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(As<xkbExtensionDeviceNotify>(got[0]).ledState, 0x3u);
    EXPECT_TRUE(OfKind(Received(onKbd), XkbIndicatorStateNotify).empty());

    // Copies of such a record get arrays of their own.
    XkbSrvLedInfoPtr copy = XkbCopySrvLedInfo(dev, sli, nullptr, dev->leds);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->maps, sli->maps);
    EXPECT_EQ(copy->maps[0].which_mods, 0);
    EXPECT_EQ(copy->effectiveState, 0x3u);
    XkbFreeSrvLedInfo(copy);
    XkbSrvLedInfoPtr dflt = XkbCopySrvLedInfo(kbd_, sli_, kbd_->kbdfeed, nullptr);
    ASSERT_NE(dflt, nullptr);
    EXPECT_EQ(dflt->maps, sli_->maps) << "a default copy shares the keymap's maps";
    XkbFreeSrvLedInfo(dflt);
    EXPECT_EQ(XkbCopySrvLedInfo(dev, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(RemoveDevice(dev, FALSE), Success);
}

TEST_F(XkbLedsTest, SwitchingControlsReportsAndUpdatesTheirLeds)
{
    ClientPtr c = Connect();
    ASSERT_NE(c, nullptr);
    Interest(c)->ctrlsNotifyMask = XkbControlsEnabledMask;
    Interest(c)->iStateNotifyMask = 0xffffffff;
    SetMaps({{6, Ctrls(XkbBounceKeysMask)}});
    XkbControlsPtr ctrls = xkbi_->desc->ctrls;
    ctrls->enabled_ctrls &= ~XkbBounceKeysMask;

    EXPECT_FALSE(XkbEnableDisableControls(xkbi_, XkbBounceKeysMask, 0, nullptr, nullptr));
    EXPECT_TRUE(Received(c).empty());

    XkbEventCauseRec cause = {0, 0, kReqCode, 7, c};
    EXPECT_TRUE(
        XkbEnableDisableControls(xkbi_, XkbBounceKeysMask, XkbBounceKeysMask, nullptr, &cause));
    EXPECT_TRUE(sli_->effectiveState & (1u << 6));
    std::vector<Wire> got = Received(c);
    std::vector<Wire> cn = OfKind(got, XkbControlsNotify);
    ASSERT_EQ(cn.size(), 1u);
    EXPECT_EQ(As<xkbControlsNotify>(cn[0]).enabledControlChanges, (CARD32)XkbBounceKeysMask);
    EXPECT_EQ(As<xkbControlsNotify>(cn[0]).requestMinor, 7);
    EXPECT_EQ(OfKind(got, XkbIndicatorStateNotify).size(), 1u);

    // Without a cause the change is recorded, and undone changes cancel.
    XkbChangesRec changes = {};
    EXPECT_TRUE(XkbEnableDisableControls(xkbi_, XkbBounceKeysMask, 0, &changes, nullptr));
    EXPECT_EQ(changes.ctrls.enabled_ctrls_changes, (CARD32)XkbBounceKeysMask);
    EXPECT_EQ(changes.ctrls.changed_ctrls, (CARD32)XkbControlsEnabledMask);
    EXPECT_EQ(changes.indicators.state_changes, 1u << 6);
    EXPECT_TRUE(
        XkbEnableDisableControls(xkbi_, XkbBounceKeysMask, XkbBounceKeysMask, &changes, nullptr));
    EXPECT_EQ(changes.ctrls.enabled_ctrls_changes, 0u);
    EXPECT_EQ(changes.ctrls.changed_ctrls, 0u);
    EXPECT_TRUE(OfKind(Received(c), XkbControlsNotify).empty());
}

}  // namespace
}  // namespace tarn::test
