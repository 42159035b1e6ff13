// Keyboard-extension events as clients receive them: who gets each kind,
// its fields in both byte orders, the core mapping notifications that stand
// in for keymap changes, interest records and their auto-reset controls,
// bells, the controls comparison, and the state rewrite of core events.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dixevents.h"
#include "grabs.h"
#include "windowstr.h"
#include "xkb_client_fixture.h"

namespace tarn::test {
namespace {

class XkbEventsTest : public XkbClientFixture {};

void SelectAll(XkbInterestRec &i)
{
    i.extDevNotifyMask = 0xffff;
    i.stateNotifyMask = 0xffff;
    i.namesNotifyMask = 0xffff;
    i.ctrlsNotifyMask = 0xffffffff;
    i.compatNotifyMask = 0xff;
    i.bellNotifyMask = TRUE;
    i.actionMessageMask = TRUE;
    i.accessXNotifyMask = 0xffff;
    i.iStateNotifyMask = 0xffffffff;
    i.iMapNotifyMask = 0xffffffff;
}

TEST_F(XkbEventsTest, StateNotifyGoesOnlyToSetUpExtensionClientsThatSelectedTheChange)
{
    ClientPtr wants = Connect();
    ClientPtr otherBits = Connect();
    ClientPtr legacy = Connect(false);
    ClientPtr inSetUp = Connect();
    ASSERT_TRUE(wants && otherBits && legacy && inSetUp);
    Interest(wants)->stateNotifyMask = XkbModifierLockMask;
    Interest(otherBits)->stateNotifyMask = XkbGroupStateMask | XkbModifierBaseMask;
    SelectAll(*Interest(legacy));
    SelectAll(*Interest(inSetUp));
    inSetUp->requestVector = InitialVector;

    XkbStateRec &s = xkbi_->state;
    s.base_mods = ShiftMask;
    s.locked_mods = LockMask;
    s.latched_group = -1;
    s.ptr_buttons = Button2Mask;
    XkbComputeDerivedState(xkbi_);

    XkbChangesRec changes = {};
    changes.state_changes = XkbModifierLockMask;
    XkbEventCauseRec cause = {38, KeyPress, 0, 0, nullptr};
    XkbSendNotification(kbd_, &changes, &cause);

    std::vector<Wire> got = Received(wants);
    ASSERT_EQ(got.size(), 1u);
    auto sn = As<xkbStateNotify>(got[0]);
    EXPECT_EQ(sn.type, kEventBase);
    EXPECT_EQ(sn.xkbType, XkbStateNotify);
    EXPECT_EQ(sn.sequenceNumber, (CARD16)wants->sequence);
    EXPECT_EQ(sn.deviceID, kbd_->id);
    EXPECT_EQ(sn.mods, ShiftMask | LockMask);
    EXPECT_EQ(sn.baseMods, ShiftMask);
    EXPECT_EQ(sn.latchedMods, 0);
    EXPECT_EQ(sn.lockedMods, LockMask);
    EXPECT_EQ(sn.group, s.group);
    EXPECT_EQ(sn.baseGroup, 0);
    EXPECT_EQ(sn.latchedGroup, -1);
    EXPECT_EQ(sn.lockedGroup, s.locked_group);
    EXPECT_EQ(sn.compatState, s.compat_state);
    EXPECT_EQ(sn.grabMods, s.grab_mods);
    EXPECT_EQ(sn.compatGrabMods, s.compat_grab_mods);
    EXPECT_EQ(sn.lookupMods, s.lookup_mods);
    EXPECT_EQ(sn.compatLookupMods, s.compat_lookup_mods);
    EXPECT_EQ(sn.ptrBtnState, Button2Mask);
    EXPECT_EQ(sn.changed, XkbModifierLockMask);
    EXPECT_EQ(sn.keycode, 38);
    EXPECT_EQ(sn.eventType, KeyPress);
    EXPECT_EQ(sn.requestMajor, 0);
    for (ClientPtr c : {otherBits, legacy, inSetUp})
        EXPECT_TRUE(Received(c).empty()) << "client " << c->index;
}

TEST_F(XkbEventsTest, AChangeRecordIsReportedKindByKindInOrder)
{
    ClientPtr c = Connect();
    ASSERT_NE(c, nullptr);
    SelectAll(*Interest(c));
    c->mapNotifyMask = 0xffff;
    XkbSrvLedInfoPtr sli = XkbFindSrvLedInfo(kbd_, XkbDfltXIClass, XkbDfltXIId, 0);
    ASSERT_NE(sli, nullptr);
    sli->effectiveState = 0x5;

    XkbChangesRec ch = {};
    ch.state_changes = XkbModifierBaseMask;
    ch.map.changed = XkbKeyActionsMask | XkbVirtualModsMask;
    ch.map.first_key_act = 20;
    ch.map.num_key_acts = 3;
    ch.map.first_vmodmap_key = 30;
    ch.map.num_vmodmap_keys = 4;
    ch.map.vmods = 0x0011;
    ch.ctrls.changed_ctrls = XkbControlsEnabledMask;
    ch.ctrls.enabled_ctrls_changes = XkbSlowKeysMask;
    ch.indicators.map_changes = 0x2;
    ch.indicators.state_changes = 0x4;
    ch.names.changed = XkbKTLevelNamesMask;
    ch.names.first_lvl = 2;
    ch.names.num_lvls = 5;
    ch.names.changed_vmods = 0x0100;
    ch.names.changed_indicators = 0x8;
    ch.names.num_rg = 1;
    ch.compat.changed_groups = 0x3;
    ch.compat.first_si = 4;
    ch.compat.num_si = 6;
    XkbEventCauseRec cause = {0, 0, kReqCode, X_kbSetMap, c};
    XkbSendNotification(kbd_, &ch, &cause);

    std::vector<Wire> got;
    for (const Wire &w : Received(c))
        if (w[0] == kEventBase)
            got.push_back(w);
    std::vector<int> kinds;
    for (const Wire &w : got)
        kinds.push_back(w[1]);
    EXPECT_EQ(kinds, (std::vector<int>{XkbStateNotify, XkbMapNotify, XkbControlsNotify,
                                       XkbIndicatorMapNotify, XkbIndicatorStateNotify,
                                       XkbNamesNotify, XkbCompatMapNotify}));
    ASSERT_EQ(got.size(), 7u);
    auto sn = As<xkbStateNotify>(got[0]);
    EXPECT_EQ(sn.requestMajor, kReqCode);
    EXPECT_EQ(sn.requestMinor, X_kbSetMap);
    auto mn = As<xkbMapNotify>(got[1]);
    EXPECT_EQ(mn.changed, XkbKeyActionsMask | XkbVirtualModsMask);
    EXPECT_EQ(mn.firstKeyAct, 20);
    EXPECT_EQ(mn.nKeyActs, 3);
    EXPECT_EQ(mn.firstVModMapKey, 30);
    EXPECT_EQ(mn.nVModMapKeys, 4);
    EXPECT_EQ(mn.virtualMods, 0x0011);
    EXPECT_EQ(mn.ptrBtnActions, 0);
    auto cn = As<xkbControlsNotify>(got[2]);
    EXPECT_EQ(cn.enabledControlChanges, (CARD32)XkbSlowKeysMask);
    EXPECT_EQ(cn.requestMinor, X_kbSetMap);
    auto im = As<xkbIndicatorNotify>(got[3]);
    EXPECT_EQ(im.changed, 0x2u);
    EXPECT_EQ(im.state, 0x5u);
    auto is = As<xkbIndicatorNotify>(got[4]);
    EXPECT_EQ(is.changed, 0x4u);
    EXPECT_EQ(is.state, 0x5u);
    auto nn = As<xkbNamesNotify>(got[5]);
    EXPECT_EQ(nn.changed, XkbKTLevelNamesMask);
    EXPECT_EQ(nn.firstLevelName, 2);
    EXPECT_EQ(nn.nLevelNames, 5);
    EXPECT_EQ(nn.nRadioGroups, 1);
    EXPECT_EQ(nn.changedVirtualMods, 0x0100);
    EXPECT_EQ(nn.changedIndicators, 0x8u);
    EXPECT_EQ(nn.nAliases, 0);
    auto cm = As<xkbCompatMapNotify>(got[6]);
    EXPECT_EQ(cm.changedGroups, 0x3);
    EXPECT_EQ(cm.firstSI, 4);
    EXPECT_EQ(cm.nSI, 6);
    EXPECT_EQ(cm.nTotalSI, xkbi_->desc->compat->num_si);
}

// Every kind, sent once to a client of each byte order that selected it and
// to one that selected something else: the two selecting clients get the
// same event, with exactly the listed 16- and 32-bit fields byte-swapped
// for the other-order client; the third gets nothing of that kind.
struct KindCase {
    const char *name;
    int kind;
    std::function<void(ClientPtr, XkbInterestRec &)> selectHit, selectMiss;
    std::vector<int> fields16, fields32;  // byte offsets beyond the head
};

TEST_F(XkbEventsTest, EveryKindReachesItsSelectorsInTheirByteOrder)
{
    WindowPtr root = screenInfo.screens[0]->root;
    KbdFeedbackPtr kf = kbd_->kbdfeed;
    kf->ctrl.bell_pitch = 0x0203;
    kf->ctrl.bell_duration = 0x0405;
    xkbi_->state.base_group = 0x0102;
    xkbi_->state.latched_group = -3;
    xkbi_->state.ptr_buttons = 0x0500;

    auto none = [](ClientPtr, XkbInterestRec &) {};
    std::vector<std::pair<KindCase, std::function<void()>>> cases = {
        {{"StateNotify",
          XkbStateNotify,
          [](ClientPtr, XkbInterestRec &i) { i.stateNotifyMask = XkbGroupLatchMask; },
          [](ClientPtr, XkbInterestRec &i) { i.stateNotifyMask = XkbGroupLockMask; },
          {14, 16, 24, 26},
          {}},
         [&] {
             xkbStateNotify ev = {};
             ev.changed = XkbGroupLatchMask | XkbModifierLatchMask;
             XkbSendStateNotify(kbd_, &ev);
         }},
        {{"MapNotify",
          XkbMapNotify,
          [](ClientPtr c, XkbInterestRec &) { c->mapNotifyMask = XkbVirtualModsMask; },
          [](ClientPtr c, XkbInterestRec &) { c->mapNotifyMask = XkbKeyTypesMask; },
          {10, 28},
          {}},
         [&] {
             xkbMapNotify ev = {};
             ev.changed = XkbVirtualModsMask | XkbKeyBehaviorsMask;
             ev.virtualMods = 0x0180;
             XkbSendMapNotify(kbd_, &ev);
         }},
        {{"NewKeyboardNotify",
          XkbNewKeyboardNotify,
          [](ClientPtr c, XkbInterestRec &) { c->newKeyboardNotifyMask = XkbNKN_GeometryMask; },
          [](ClientPtr c, XkbInterestRec &) { c->newKeyboardNotifyMask = XkbNKN_KeycodesMask; },
          {16},
          {}},
         [&] {
             xkbNewKeyboardNotify ev = {};
             ev.changed = XkbNKN_GeometryMask | 0x0100;
             ev.minKeyCode = 8;
             ev.maxKeyCode = 255;
             XkbSendNewKeyboardNotify(kbd_, &ev);
         }},
        {{"ControlsNotify",
          XkbControlsNotify,
          [](ClientPtr, XkbInterestRec &i) { i.ctrlsNotifyMask = XkbSlowKeysMask; },
          [](ClientPtr, XkbInterestRec &i) { i.ctrlsNotifyMask = XkbBounceKeysMask; },
          {},
          {12, 16, 20}},
         [&] {
             xkbControlsNotify ev = {};
             ev.changedControls = XkbSlowKeysMask | XkbControlsEnabledMask;
             ev.enabledControlChanges = 0x01020304;
             XkbSendControlsNotify(kbd_, &ev);
         }},
        {{"IndicatorStateNotify",
          XkbIndicatorStateNotify,
          [](ClientPtr, XkbInterestRec &i) { i.iStateNotifyMask = 0x4; },
          [](ClientPtr, XkbInterestRec &i) {
              i.iStateNotifyMask = 0x1;
              i.iMapNotifyMask = 0x4;
          },
          {},
          {12, 16}},
         [&] {
             xkbIndicatorNotify ev = {};
             ev.state = 0x01020304;
             ev.changed = 0x00010004;
             XkbSendIndicatorNotify(kbd_, XkbIndicatorStateNotify, &ev);
         }},
        {{"IndicatorMapNotify",
          XkbIndicatorMapNotify,
          [](ClientPtr, XkbInterestRec &i) { i.iMapNotifyMask = 0x4; },
          [](ClientPtr, XkbInterestRec &i) { i.iStateNotifyMask = 0x4; },
          {},
          {12, 16}},
         [&] {
             xkbIndicatorNotify ev = {};
             ev.state = 0x0a0b0c0d;
             ev.changed = 0x00020004;
             XkbSendIndicatorNotify(kbd_, XkbIndicatorMapNotify, &ev);
         }},
        {{"NamesNotify",
          XkbNamesNotify,
          [](ClientPtr, XkbInterestRec &i) { i.namesNotifyMask = XkbIndicatorNamesMask; },
          [](ClientPtr, XkbInterestRec &i) { i.namesNotifyMask = XkbKeyNamesMask; },
          {10, 20},
          {24}},
         [&] {
             xkbNamesNotify ev = {};
             ev.changed = XkbIndicatorNamesMask | XkbGroupNamesMask;
             ev.changedVirtualMods = 0x0102;
             ev.changedIndicators = 0x01000003;
             XkbSendNamesNotify(kbd_, &ev);
         }},
        {{"CompatMapNotify",
          XkbCompatMapNotify,
          [](ClientPtr, XkbInterestRec &i) { i.compatNotifyMask = 1; },
          none,
          {10, 12, 14},
          {}},
         [&] {
             xkbCompatMapNotify ev = {};
             ev.firstSI = 0x0102;
             ev.nSI = 0x0304;
             ev.nTotalSI = 0x0506;
             XkbSendCompatMapNotify(kbd_, &ev);
         }},
        {{"BellNotify",
          XkbBellNotify,
          [](ClientPtr, XkbInterestRec &i) { i.bellNotifyMask = TRUE; },
          none,
          {12, 14},
          {16, 20}},
         [&] {
             XkbHandleBell(FALSE, TRUE, kbd_, 50, &kf->ctrl, KbdFeedbackClass, 0x01020304, root,
                           nullptr);
         }},
        {{"ActionMessage",
          XkbActionMessage,
          [](ClientPtr, XkbInterestRec &i) { i.actionMessageMask = TRUE; },
          none,
          {},
          {}},
         [&] {
             xkbActionMessage ev = {};
             ev.keycode = 42;
             ev.press = TRUE;
             memcpy(ev.message, "hello!", 6);
             XkbSendActionMessage(kbd_, &ev);
         }},
        {{"AccessXNotify",
          XkbAccessXNotify,
          [](ClientPtr, XkbInterestRec &i) { i.accessXNotifyMask = 1 << XkbAXN_BKReject; },
          [](ClientPtr, XkbInterestRec &i) { i.accessXNotifyMask = 1 << XkbAXN_SKReject; },
          {10, 12, 14},
          {}},
         [&] {
             xkbAccessXNotify ev = {};
             ev.keycode = 40;
             ev.detail = XkbAXN_BKReject;
             ev.slowKeysDelay = 0x0102;
             ev.debounceDelay = 0x0304;
             XkbSendAccessXNotify(kbd_, &ev);
         }},
        {{"ExtensionDeviceNotify",
          XkbExtensionDeviceNotify,
          [](ClientPtr, XkbInterestRec &i) { i.extDevNotifyMask = XkbXI_IndicatorStateMask; },
          [](ClientPtr, XkbInterestRec &i) { i.extDevNotifyMask = XkbXI_IndicatorNamesMask; },
          {10, 12, 14, 26, 28},
          {16, 20}},
         [&] {
             xkbExtensionDeviceNotify ev = {};
             ev.reason = XkbXI_IndicatorStateMask;
             ev.ledClass = LedFeedbackClass;
             ev.ledID = 0x0102;
             ev.ledsDefined = 0x01020304;
             ev.ledState = 0x05060708;
             ev.supported = XkbXI_AllFeaturesMask;
             ev.unsupported = 0x0102;
             XkbSendExtensionDeviceNotify(kbd_, nullptr, &ev);
         }},
    };

    for (auto &[c, send] : cases) {
        SCOPED_TRACE(c.name);
        ClientPtr l = Connect(true, false), b = Connect(true, true), miss = Connect();
        ASSERT_TRUE(l && b && miss);
        for (ClientPtr cl : {l, b, miss})
            cl->sequence = 0x1234;
        c.selectHit(l, *Interest(l));
        c.selectHit(b, *Interest(b));
        c.selectMiss(miss, *Interest(miss));
        send();
        std::vector<Wire> gl = OfKind(Received(l), c.kind), gb = OfKind(Received(b), c.kind);
        ASSERT_EQ(gl.size(), 1u);
        ASSERT_EQ(gb.size(), 1u);
        EXPECT_TRUE(OfKind(Received(miss), c.kind).empty());
        const Wire &wl = gl[0], &wb = gb[0];
        EXPECT_EQ(wl[8], kbd_->id);
        EXPECT_EQ(Get16(wl, 2, false), 0x1234);
        std::vector<int> swapped16 = c.fields16, swapped32 = c.fields32;
        swapped16.push_back(2);
        swapped32.push_back(4);
        std::vector<bool> multi(32, false);
        for (int off : swapped16) {
            EXPECT_EQ(Get16(wb, off, true), Get16(wl, off, false)) << "16-bit field at " << off;
            multi[(size_t)off] = multi[(size_t)off + 1] = true;
        }
        for (int off : swapped32) {
            EXPECT_EQ(Get32(wb, off, true), Get32(wl, off, false)) << "32-bit field at " << off;
            for (int k = 0; k < 4; k++)
                multi[(size_t)off + (size_t)k] = true;
        }
        for (int off = 0; off < 32; off++)
            if (!multi[(size_t)off]) {
                EXPECT_EQ(wb[(size_t)off], wl[(size_t)off]) << "byte " << off;
            }
        // The values the caller gave arrive as given.
        switch (c.kind) {
        case XkbStateNotify: {
            auto ev = As<xkbStateNotify>(wl);
            EXPECT_EQ(ev.baseGroup, 0x0102);
            EXPECT_EQ(ev.latchedGroup, -3);
            EXPECT_EQ(ev.ptrBtnState, 0x0500);
            break;
        }
        case XkbBellNotify: {
            auto ev = As<xkbBellNotify>(wl);
            EXPECT_EQ(ev.bellClass, KbdFeedbackClass);
            EXPECT_EQ(ev.bellID, kf->ctrl.id);
            EXPECT_EQ(ev.percent, 50);
            EXPECT_EQ(ev.pitch, 0x0203);
            EXPECT_EQ(ev.duration, 0x0405);
            EXPECT_EQ(ev.name, 0x01020304u);
            EXPECT_EQ(ev.window, root->drawable.id);
            EXPECT_EQ(ev.eventOnly, 1);
            break;
        }
        case XkbActionMessage: {
            auto ev = As<xkbActionMessage>(wl);
            EXPECT_EQ(ev.keycode, 42);
            EXPECT_EQ(ev.press, 1);
            EXPECT_EQ(ev.mods, xkbi_->state.mods);
            EXPECT_EQ(memcmp(ev.message, "hello!", 6), 0);
            break;
        }
        case XkbMapNotify: {
            auto ev = As<xkbMapNotify>(wl);
            EXPECT_EQ(ev.minKeyCode, xkbi_->desc->min_key_code);
            EXPECT_EQ(ev.maxKeyCode, xkbi_->desc->max_key_code);
            EXPECT_EQ(ev.virtualMods, 0x0180);
            break;
        }
        case XkbControlsNotify: {
            auto ev = As<xkbControlsNotify>(wl);
            EXPECT_EQ(ev.enabledControls, xkbi_->desc->ctrls->enabled_ctrls);
            EXPECT_EQ(ev.numGroups, xkbi_->desc->ctrls->num_groups);
            break;
        }
        case XkbExtensionDeviceNotify: {
            auto ev = As<xkbExtensionDeviceNotify>(wl);
            EXPECT_EQ(ev.ledClass, LedFeedbackClass);
            EXPECT_EQ(ev.ledState, 0x05060708u);
            break;
        }
        default:
            break;
        }
        for (ClientPtr cl : {l, b, miss}) {
            cl->mapNotifyMask = cl->newKeyboardNotifyMask = 0;
            XkbRemoveResourceClient(kbd_, Interest(cl)->resource);
        }
    }
}

// The core MappingNotify events a keymap change gives a client, by kind of
// change, the client's use of the extension and the keycode range it knows.
struct LegacyCase {
    const char *name;
    bool xkb;
    CARD16 mapNotifyMask;
    int kind;  // XkbMapNotify or XkbNewKeyboardNotify
    CARD16 changed;
    int first, num;
    int clientMin, clientMax;
    std::vector<std::array<int, 3>> want;  // request, first key, count
};

TEST_F(XkbEventsTest, KeymapChangesGiveCoreMappingNotifyAsTheClientNeeds)
{
    const std::vector<LegacyCase> cases = {
        {"legacy keysyms inside",
         false,
         0,
         XkbMapNotify,
         XkbKeySymsMask,
         10,
         3,
         8,
         255,
         {{MappingKeyboard, 10, 3}}},
        {"legacy keysyms below the range keep the count",
         false,
         0,
         XkbMapNotify,
         XkbKeySymsMask,
         5,
         6,
         8,
         255,
         {{MappingKeyboard, 8, 6}}},
        {"legacy keysyms past the range get the whole range",
         false,
         0,
         XkbMapNotify,
         XkbKeySymsMask,
         195,
         11,
         8,
         200,
         {{MappingKeyboard, 195, 193}}},
        {"legacy modifier map",
         false,
         0,
         XkbMapNotify,
         XkbModifierMapMask,
         0,
         0,
         8,
         255,
         {{MappingModifier, 0, 0}}},
        {"legacy both",
         false,
         0,
         XkbMapNotify,
         XkbKeySymsMask | XkbModifierMapMask,
         20,
         2,
         8,
         255,
         {{MappingKeyboard, 20, 2}, {MappingModifier, 0, 0}}},
        {"legacy key types only", false, 0, XkbMapNotify, XkbKeyTypesMask, 0, 0, 8, 255, {}},
        {"extension client selected keysyms, modifier map changed",
         true,
         XkbKeySymsMask,
         XkbMapNotify,
         XkbModifierMapMask,
         0,
         0,
         8,
         255,
         {}},
        {"extension client selected keysyms, keysyms changed",
         true,
         XkbKeySymsMask,
         XkbMapNotify,
         XkbKeySymsMask,
         30,
         4,
         8,
         255,
         {{MappingKeyboard, 30, 4}}},
        {"extension client that selected nothing is told as a legacy one",
         true,
         0,
         XkbMapNotify,
         XkbKeySymsMask | XkbModifierMapMask,
         30,
         4,
         8,
         255,
         {{MappingKeyboard, 30, 4}, {MappingModifier, 0, 0}}},
        {"legacy new keyboard",
         false,
         0,
         XkbNewKeyboardNotify,
         XkbNKN_KeycodesMask,
         8,
         248,
         8,
         255,
         {{MappingKeyboard, 8, 248}, {MappingModifier, 0, 0}}},
        {"legacy new keyboard without keycodes",
         false,
         0,
         XkbNewKeyboardNotify,
         XkbNKN_GeometryMask,
         8,
         248,
         8,
         255,
         {}},
        {"extension client new keyboard",
         true,
         0xffff,
         XkbNewKeyboardNotify,
         XkbNKN_KeycodesMask,
         8,
         248,
         8,
         255,
         {}},
    };
    for (const LegacyCase &c : cases) {
        SCOPED_TRACE(c.name);
        ClientPtr cl = Connect(c.xkb);
        ASSERT_NE(cl, nullptr);
        cl->mapNotifyMask = c.mapNotifyMask;
        cl->minKC = (KeyCode)c.clientMin;
        cl->maxKC = (KeyCode)c.clientMax;
        XkbSendLegacyMapNotify(kbd_, (CARD16)c.kind, c.changed, c.first, c.num);
        std::vector<Wire> got = OfType(Received(cl), MappingNotify);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i][4], c.want[i][0]);
            EXPECT_EQ(got[i][5], c.want[i][1]);
            EXPECT_EQ(got[i][6], c.want[i][2]);
        }
        cl->mapNotifyMask = 0;
    }
}

TEST_F(XkbEventsTest, NoCoreMappingNotifyForAKeyboardThatIsNotTheClients)
{
    DeviceIntPtr slave = FindDevice("Tarn keyboard");
    ASSERT_NE(slave, nullptr);
    ClientPtr legacy = Connect(false);
    ASSERT_NE(legacy, nullptr);
    XkbSendLegacyMapNotify(slave, XkbMapNotify, XkbKeySymsMask | XkbModifierMapMask, 10, 1);
    EXPECT_TRUE(Received(legacy).empty());
    XkbSendLegacyMapNotify(kbd_, XkbMapNotify, XkbKeySymsMask, 10, 1);
    EXPECT_EQ(OfType(Received(legacy), MappingNotify).size(), 1u);
}

TEST_F(XkbEventsTest, NewKeyboardNotifyMovesTheClientsRangeOnlyWithKeycodes)
{
    ClientPtr c = Connect();
    ASSERT_NE(c, nullptr);
    c->newKeyboardNotifyMask = XkbNKN_KeycodesMask | XkbNKN_GeometryMask;
    xkbNewKeyboardNotify ev = {};
    ev.minKeyCode = 10;
    ev.maxKeyCode = 100;
    ev.changed = XkbNKN_GeometryMask;
    XkbSendNewKeyboardNotify(kbd_, &ev);
    EXPECT_EQ(OfKind(Received(c), XkbNewKeyboardNotify).size(), 1u);
    EXPECT_EQ(c->minKC, 8);
    EXPECT_EQ(c->maxKC, 255);
    ev.changed = XkbNKN_KeycodesMask;
    XkbSendNewKeyboardNotify(kbd_, &ev);
    EXPECT_EQ(OfKind(Received(c), XkbNewKeyboardNotify).size(), 1u);
    EXPECT_EQ(c->minKC, 10);
    EXPECT_EQ(c->maxKC, 100);
}

TEST_F(XkbEventsTest, DeviceKeymapCopyReportsOldAndNewRanges)
{
    DeviceIntPtr slave = FindDevice("Tarn keyboard");
    ASSERT_NE(slave, nullptr);
    ClientPtr c = Connect();
    ClientPtr legacy = Connect(false);
    ASSERT_TRUE(c && legacy);
    c->newKeyboardNotifyMask = XkbNKN_KeycodesMask;
    XkbDescPtr src = slave->key->xkbInfo->desc;
    src->max_key_code = 200;
    // Holders of the controls and indicator records keep valid pointers.
    XkbControlsPtr ctrls = xkbi_->desc->ctrls;
    XkbIndicatorPtr indicators = xkbi_->desc->indicators;
    ASSERT_TRUE(XkbCopyDeviceKeymap(kbd_, slave));
    EXPECT_EQ(xkbi_->desc->ctrls, ctrls);
    EXPECT_EQ(xkbi_->desc->indicators, indicators);
    EXPECT_EQ(xkbi_->desc->max_key_code, 200);
    // The default LEDs now read the new keymap's maps and names.
    XkbSrvLedInfoPtr sli = XkbFindSrvLedInfo(kbd_, XkbDfltXIClass, XkbDfltXIId, 0);
    ASSERT_NE(sli, nullptr);
    EXPECT_EQ(sli->maps, xkbi_->desc->indicators->maps);
    EXPECT_EQ(sli->names, xkbi_->desc->names->indicators);
    xkbi_->state.locked_mods = LockMask;
    XkbComputeDerivedState(xkbi_);
    XkbUpdateIndicators(kbd_, XkbAllIndicatorsMask, FALSE, nullptr, nullptr);

    std::vector<Wire> got = OfKind(Received(c), XkbNewKeyboardNotify);
    ASSERT_EQ(got.size(), 1u);
    auto nkn = As<xkbNewKeyboardNotify>(got[0]);
    EXPECT_EQ(nkn.deviceID, kbd_->id);
    EXPECT_EQ(nkn.oldDeviceID, kbd_->id);
    EXPECT_EQ(nkn.oldMinKeyCode, 8);
    EXPECT_EQ(nkn.oldMaxKeyCode, 255);
    EXPECT_EQ(nkn.minKeyCode, 8);
    EXPECT_EQ(nkn.maxKeyCode, 200);
    EXPECT_EQ(nkn.requestMajor, kReqCode);
    EXPECT_EQ(nkn.requestMinor, X_kbSetMap);
    EXPECT_EQ(nkn.changed & XkbNKN_KeycodesMask, XkbNKN_KeycodesMask);
    EXPECT_EQ(c->maxKC, 200);
    // The legacy client hears of the whole new keymap.
    std::vector<Wire> core = OfType(Received(legacy), MappingNotify);
    ASSERT_EQ(core.size(), 2u);
    EXPECT_EQ(core[0][4], MappingKeyboard);
    EXPECT_EQ(core[0][5], 8);
    EXPECT_EQ(core[0][6], 193);
    EXPECT_EQ(core[1][4], MappingModifier);

    DeviceIntPtr ptr = inputInfo.pointer;
    EXPECT_FALSE(XkbCopyDeviceKeymap(ptr, slave));
    EXPECT_FALSE(XkbCopyDeviceKeymap(kbd_, ptr));
}

TEST_F(XkbEventsTest, InterestRecordsAndAutoResetControls)
{
    ClientPtr a = Connect(), watcher = Connect();
    ASSERT_TRUE(a && watcher);
    XID id = FakeClientID(a->index);
    XkbInterestPtr rec = XkbAddClientResource(kbd_, a, id);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->dev, kbd_);
    EXPECT_EQ(rec->client, a);
    EXPECT_EQ(rec->stateNotifyMask, 0);
    EXPECT_EQ(XkbAddClientResource(kbd_, a, id), rec);
    EXPECT_EQ(XkbAddClientResource(kbd_, a, id + 1), nullptr);
    EXPECT_EQ(XkbFindClientResource(kbd_, a), rec);
    EXPECT_EQ(XkbFindClientResource(kbd_, watcher), nullptr);
    Interest(watcher)->ctrlsNotifyMask = XkbControlsEnabledMask;

    XkbControlsPtr ctrls = xkbi_->desc->ctrls;
    ctrls->enabled_ctrls |= XkbSlowKeysMask;
    ctrls->enabled_ctrls &= ~XkbBounceKeysMask;
    CARD32 before = ctrls->enabled_ctrls;
    rec->autoCtrls = XkbSlowKeysMask | XkbBounceKeysMask;
    rec->autoCtrlValues = XkbBounceKeysMask;

    EXPECT_EQ(XkbRemoveResourceClient(kbd_, id + 7), 0);
    EXPECT_EQ(XkbRemoveResourceClient(kbd_, id), 1);
    EXPECT_EQ(XkbFindClientResource(kbd_, a), nullptr);
    EXPECT_EQ(XkbRemoveResourceClient(kbd_, id), 0);
    EXPECT_EQ(ctrls->enabled_ctrls, (before & ~XkbSlowKeysMask) | XkbBounceKeysMask);
    std::vector<Wire> got = OfKind(Received(watcher), XkbControlsNotify);
    ASSERT_EQ(got.size(), 1u);
    auto cn = As<xkbControlsNotify>(got[0]);
    EXPECT_EQ(cn.changedControls, XkbControlsEnabledMask);
    EXPECT_EQ(cn.enabledControls, ctrls->enabled_ctrls);
    EXPECT_EQ(cn.enabledControlChanges, (CARD32)(XkbSlowKeysMask | XkbBounceKeysMask));
    EXPECT_EQ(cn.requestMajor, kReqCode);
    EXPECT_EQ(cn.requestMinor, X_kbPerClientFlags);
}

TEST_F(XkbEventsTest, AClosedDeviceTakesItsInterestRecordsAlong)
{
    DeviceIntPtr dev = AddTestPointer("with interests");
    ASSERT_NE(dev, nullptr);
    ClientPtr a = Connect(), b = Connect();
    ASSERT_TRUE(a && b);
    ASSERT_NE(Interest(a, dev), nullptr);
    ASSERT_NE(Interest(b, dev), nullptr);
    EXPECT_EQ(RemoveDevice(dev, FALSE), Success);
    // Nothing of the records is left (the leak checker sees the rest).
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next)
        for (auto *i = static_cast<XkbInterestPtr>(d->xkb_interest); i; i = i->next)
            EXPECT_NE(i->dev, dev);
}

// Bells: whether the feedback's bell sounds and whether BellNotify goes out.
int bellsRung = 0;
void CountBell(int, DeviceIntPtr, void *, int) { bellsRung++; }

TEST_F(XkbEventsTest, BellSoundsAndNotifiesAsForceEventOnlyAndAudibleBellSay)
{
    struct Row {
        BOOL force, eventOnly, audible;
        int bellClass;
        bool sounds, notifies;
    };
    const Row rows[] = {
        {FALSE, FALSE, TRUE, KbdFeedbackClass, true, true},
        {FALSE, FALSE, FALSE, KbdFeedbackClass, false, true},
        {TRUE, FALSE, FALSE, KbdFeedbackClass, true, false},
        {FALSE, TRUE, TRUE, KbdFeedbackClass, false, true},
        {FALSE, FALSE, TRUE, BellFeedbackClass, true, true},
        {FALSE, FALSE, TRUE, IntegerFeedbackClass, true, false},
    };
    ClientPtr c = Connect();
    ASSERT_NE(c, nullptr);
    Interest(c)->bellNotifyMask = TRUE;
    KbdFeedbackPtr kf = kbd_->kbdfeed;
    BellProcPtr saved = kf->BellProc;
    kf->BellProc = CountBell;
    BellCtrl bell = {30, 0x0607, 0x0809, 7};
    XkbControlsPtr ctrls = xkbi_->desc->ctrls;
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "force " << r.force << " eventOnly " << r.eventOnly
                                        << " audible " << r.audible << " class " << r.bellClass);
        bellsRung = 0;
        if (r.audible)
            ctrls->enabled_ctrls |= XkbAudibleBellMask;
        else
            ctrls->enabled_ctrls &= ~XkbAudibleBellMask;
        void *ctrl = r.bellClass == BellFeedbackClass ? (void *)&bell : (void *)&kf->ctrl;
        XkbHandleBell(r.force, r.eventOnly, kbd_, 40, ctrl, (CARD8)r.bellClass, None, nullptr,
                      nullptr);
        EXPECT_EQ(bellsRung, r.sounds ? 1 : 0);
        std::vector<Wire> got = OfKind(Received(c), XkbBellNotify);
        ASSERT_EQ(got.size(), r.notifies ? 1u : 0u);
        if (r.notifies && r.bellClass == BellFeedbackClass) {
            auto bn = As<xkbBellNotify>(got[0]);
            EXPECT_EQ(bn.bellID, 7);
            EXPECT_EQ(bn.pitch, 0x0607);
            EXPECT_EQ(bn.duration, 0x0809);
            EXPECT_EQ(bn.window, (CARD32)None);
        }
    }
    kf->BellProc = saved;
}

// Which ControlsNotify bits a change of each controls field gives.
int ctrlProcCalls = 0;
void CountCtrlProc(DeviceIntPtr, KeybdCtrl *) { ctrlProcCalls++; }

TEST_F(XkbEventsTest, ControlsComparisonNamesWhatChanged)
{
    struct Row {
        const char *name;
        std::function<void(XkbControlsRec &)> change;
        CARD32 want;
    };
    const std::vector<Row> rows = {
        {"enabled", [](XkbControlsRec &c) { c.enabled_ctrls ^= XkbSlowKeysMask; },
         XkbControlsEnabledMask},
        {"repeat", [](XkbControlsRec &c) { c.repeat_interval++; }, XkbRepeatKeysMask},
        {"per-key repeat", [](XkbControlsRec &c) { c.per_key_repeat[5] ^= 1; },
         XkbPerKeyRepeatMask},
        {"slow keys", [](XkbControlsRec &c) { c.slow_keys_delay++; }, XkbSlowKeysMask},
        {"bounce keys", [](XkbControlsRec &c) { c.debounce_delay++; }, XkbBounceKeysMask},
        {"mouse keys button", [](XkbControlsRec &c) { c.mk_dflt_btn++; }, XkbMouseKeysMask},
        {"mouse keys curve", [](XkbControlsRec &c) { c.mk_curve++; }, XkbMouseKeysAccelMask},
        {"two keys option", [](XkbControlsRec &c) { c.ax_options ^= XkbAX_TwoKeysMask; },
         XkbAccessXKeysMask | XkbStickyKeysMask},
        {"feedback option", [](XkbControlsRec &c) { c.ax_options ^= XkbAX_SKPressFBMask; },
         XkbAccessXKeysMask | XkbAccessXFeedbackMask},
        {"timeout mask", [](XkbControlsRec &c) { c.axt_opts_values ^= 1; }, XkbAccessXTimeoutMask},
        {"internal mods", [](XkbControlsRec &c) { c.internal.vmods ^= 1; }, XkbInternalModsMask},
        {"ignore lock", [](XkbControlsRec &c) { c.ignore_lock.real_mods ^= 1; },
         XkbIgnoreLockModsMask},
        {"groups only", [](XkbControlsRec &c) { c.num_groups++; }, 0},
    };
    ClientPtr c = Connect();
    ASSERT_NE(c, nullptr);
    Interest(c);
    KbdFeedbackPtr kf = kbd_->kbdfeed;
    KbdCtrlProcPtr saved = kf->CtrlProc;
    kf->CtrlProc = CountCtrlProc;
    XkbControlsRec old = *xkbi_->desc->ctrls;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        XkbControlsRec now = old;
        r.change(now);
        xkbControlsNotify cn = {};
        ctrlProcCalls = 0;
        EXPECT_TRUE(XkbComputeControlsNotify(kbd_, &old, &now, &cn, FALSE));
        EXPECT_EQ(cn.changedControls, r.want);
        EXPECT_EQ(cn.enabledControlChanges, old.enabled_ctrls ^ now.enabled_ctrls);
        EXPECT_EQ(cn.numGroups, now.num_groups);
        EXPECT_EQ(ctrlProcCalls, r.want ? 1 : 0);
    }
    xkbControlsNotify cn = {};
    ctrlProcCalls = 0;
    EXPECT_FALSE(XkbComputeControlsNotify(kbd_, &old, &old, &cn, TRUE));
    EXPECT_EQ(ctrlProcCalls, 1) << "forced control procedure";
    XkbRemoveResourceClient(kbd_, Interest(c)->resource);
    XkbControlsRec now = old;
    now.slow_keys_delay++;
    EXPECT_FALSE(XkbComputeControlsNotify(kbd_, &old, &now, &cn, FALSE)) << "nobody listens";
    kf->CtrlProc = saved;
}

// ---- the state of core events ---------------------------------------------------------------

class XkbFilterTest : public XkbEventsTest {
  protected:
    void SetUp() override
    {
        XkbEventsTest::SetUp();
        if (HasFatalFailure())
            return;
        // Lookup, grab and compatible forms of the state all differ: Lock
        // is ignored for grabs and every group stands for Mod5. Every
        // keyboard's keymap gets it, since a slave's keymap moves to its
        // master when the slave types.
        for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
            if (!d->key || !d->key->xkbInfo)
                continue;
            XkbDescPtr xkb = d->key->xkbInfo->desc;
            xkb->ctrls->ignore_lock.mask = LockMask;
            for (int g = 0; g < XkbNumKbdGroups; g++)
                xkb->compat->groups[g].mask = Mod5Mask;
            xkb->ctrls->num_groups = 2;
        }
        XkbStateRec &s = xkbi_->state;
        s.base_mods = ShiftMask;
        s.locked_mods = LockMask;
        s.base_group = 1;
        XkbComputeDerivedState(xkbi_);
        ASSERT_EQ(s.group, 1);
        ASSERT_EQ(s.lookup_mods, ShiftMask | LockMask);
        ASSERT_EQ(s.grab_mods, ShiftMask);
        ASSERT_EQ(s.compat_lookup_mods, ShiftMask | LockMask | Mod5Mask);
        ASSERT_EQ(s.compat_grab_mods, ShiftMask | Mod5Mask);
    }

    static xEvent Event(int type, CARD16 state)
    {
        xEvent ev;
        memset(&ev, 0, sizeof(ev));
        ev.u.u.type = (BYTE)type;
        ev.u.keyButtonPointer.state = state;
        return ev;
    }

    CARD16 Filtered(ClientRec &c, int type, CARD16 state)
    {
        xEvent ev = Event(type, state);
        XkbFilterEvents(&c, 1, &ev);
        return ev.u.keyButtonPointer.state;
    }
};

TEST_F(XkbFilterTest, LegacyClientsGetTheCompatibleState)
{
    ClientRec legacy{};
    const CARD16 xkbForm = (1 << 13) | ShiftMask | LockMask;
    const CARD16 grabForm = ShiftMask;
    const CARD16 lookup = ShiftMask | LockMask | Mod5Mask, grab = ShiftMask | Mod5Mask;
    struct Row {
        int type;
        CARD16 in, out;
    } rows[] = {
        {KeyPress, xkbForm, lookup},
        {KeyPress, (CARD16)(xkbForm | Button1Mask), (CARD16)(lookup | Button1Mask)},
        {KeyRelease, grabForm, grab},
        {ButtonPress, (CARD16)(grabForm | Button3Mask), (CARD16)(grab | Button3Mask)},
        {MotionNotify, xkbForm, lookup},
        {EnterNotify, (CARD16)(xkbForm | Button2Mask), (CARD16)(grab | Button2Mask)},
        {LeaveNotify, 0, grab},
        {FocusIn, xkbForm, xkbForm},
        {KeyPress | 0x80, xkbForm, xkbForm},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Filtered(legacy, r.type, r.in), r.out) << "type " << r.type << " in " << r.in;
}

TEST_F(XkbFilterTest, ExtensionClientsChangeOnlyUnderAPassiveGrab)
{
    ClientRec c{};
    const CARD16 in = 0x1234;
    c.xkbClientFlags = XkbClientInitialized;
    EXPECT_EQ(Filtered(c, KeyPress, in), in) << "no grab";

    GrabPtr grab = AllocGrab(nullptr);
    ASSERT_NE(grab, nullptr);
    kbd_->deviceGrab.grab = grab;
    kbd_->deviceGrab.fromPassiveGrab = FALSE;
    EXPECT_EQ(Filtered(c, KeyPress, in), in) << "active grab";
    kbd_->deviceGrab.fromPassiveGrab = TRUE;

    const XkbStateRec &s = xkbi_->state;
    struct Row {
        unsigned flags;
        CARD16 out;
    } rows[] = {
        {0, s.compat_grab_mods},
        {XkbPCF_GrabsUseXKBStateMask, (CARD16)((1 << 13) | s.grab_mods)},
        {XkbPCF_GrabsUseXKBStateMask | XkbPCF_LookupStateWhenGrabbed,
         (CARD16)((1 << 13) | s.lookup_mods)},
        {XkbPCF_LookupStateWhenGrabbed, s.compat_lookup_mods},
    };
    for (const Row &r : rows) {
        c.xkbClientFlags = (CARD16)(XkbClientInitialized | r.flags);
        EXPECT_EQ(Filtered(c, KeyPress, in), r.out) << "flags " << r.flags;
        EXPECT_EQ(Filtered(c, KeyRelease, in), r.out) << "flags " << r.flags;
        EXPECT_EQ(Filtered(c, ButtonPress, in), in) << "not a key event";
    }
    // The grab's group is base plus latched, brought into range.
    c.xkbClientFlags = XkbClientInitialized | XkbPCF_GrabsUseXKBStateMask;
    xkbi_->state.latched_group = 2;
    EXPECT_EQ(Filtered(c, KeyPress, in), (CARD16)((1 << 13) | s.grab_mods)) << "3 wraps to 1";
    kbd_->deviceGrab.grab = nullptr;
    kbd_->deviceGrab.fromPassiveGrab = FALSE;
    FreeGrab(grab);
}

TEST_F(XkbFilterTest, EachClientGetsItsOwnRewriteOfTheSameEvent)
{
    ClientPtr a = Connect(false), b = Connect(false), x = Connect(true);
    ASSERT_TRUE(a && b && x);
    const CARD16 xkbForm = (1 << 13) | ShiftMask | LockMask;
    xEvent ev = Event(KeyPress, xkbForm);
    for (ClientPtr c : {a, b, x})
        WriteEventsToClient(c, 1, &ev);
    EXPECT_EQ(ev.u.keyButtonPointer.state, xkbForm) << "the caller's event is left alone";
    for (ClientPtr c : {a, b}) {
        std::vector<Wire> got = Received(c);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(Get16(got[0], 28, false), xkbi_->state.compat_lookup_mods);
    }
    std::vector<Wire> got = Received(x);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Get16(got[0], 28, false), xkbForm);
}

// A key press through device processing and delivery: the legacy client's
// KeyPress carries the compatible state, the extension client's the
// keyboard-extension form.
TEST_F(XkbFilterTest, KeyPressThroughDeliveryReachesEachClientInItsForm)
{
    ClientPtr legacy = Connect(false), xkb = Connect(true);
    ASSERT_TRUE(legacy && xkb);
    WindowPtr root = screenInfo.screens[0]->root;
    std::vector<WindowPtr> windows;
    for (ClientPtr c : {legacy, xkb}) {
        XID id = c->clientAsMask | 1;
        int error = -1;
        WindowPtr w =
            CreateWindow(id, root, 0, 0, 64, 32, 0, InputOutput, 0, nullptr, 0, c, 0, &error);
        ASSERT_EQ(error, Success);
        ASSERT_TRUE(AddResource(id, RESTYPE_WINDOW, w));
        windows.push_back(w);
    }
    // Both select key presses on the legacy client's window.
    for (ClientPtr c : {legacy, xkb})
        ASSERT_EQ(EventSelectForWindow(windows[0], c, KeyPressMask), Success);
    MapWindow(windows[0], legacy);
    DeviceIntPtr xptr = FindDevice("Virtual core XTEST pointer");
    DeviceIntPtr xkbd = FindDevice("Virtual core XTEST keyboard");
    ASSERT_TRUE(xptr && xkbd);
    InternalEvent *events = InitEventList(GetMaximumEventsNum());
    ValuatorMask mask;
    valuator_mask_zero(&mask);
    valuator_mask_set(&mask, 0, 1);
    int n = GetPointerEvents(events, xptr, ET_Motion, 0, EVGEN_RELATIVE, &mask);
    for (int i = 0; i < n; i++)
        mieqProcessDeviceEvent(xptr, &events[i], nullptr);
    n = GetKeyboardEvents(events, xkbd, ET_KeyPress, 38, nullptr);
    for (int i = 0; i < n; i++)
        mieqProcessDeviceEvent(xkbd, &events[i], nullptr);
    FreeEventList(events, GetMaximumEventsNum());

    const XkbStateRec &s = xkbi_->state;
    auto keyState = [&](ClientPtr c) {
        std::vector<Wire> got = OfType(Received(c), KeyPress);
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? -1 : (int)Get16(got[0], 28, false);
    };
    EXPECT_EQ(keyState(legacy), s.compat_lookup_mods);
    EXPECT_EQ(keyState(xkb), (1 << 13) | s.lookup_mods);
}

}  // namespace
}  // namespace tarn::test
