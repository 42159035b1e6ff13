// The key event pipeline driven through the device layer's queue: key
// sequences and the keyboard state and keysym each leaves (the keysym found
// by the test's own walk of the keymap), key behaviors, latches and locks,
// redirects, and the filter pool.
#include "pipeline_fixture.h"

#include <X11/keysym.h>

#include <string>

namespace {

using tarn::test::PipelineFixture;
using tarn::test::seen;

// The keysym of a key for a state, by the keymap's own tables: the group
// wrapped into the key's groups, the level from the type's map entries.
KeySym Walk(XkbDescPtr xkb, const XkbStateRec &st, int kc)
{
    int nGroups = xkb->map->key_sym_map[kc].group_info & 0x0f;
    int width = xkb->map->key_sym_map[kc].width;
    int group = nGroups ? st.group % nGroups : 0;
    XkbKeyTypePtr type = &xkb->map->types[xkb->map->key_sym_map[kc].kt_index[group]];
    unsigned mods = st.mods & ~xkb->ctrls->internal.mask & type->mods.mask;
    int level = 0;
    for (int i = 0; i < type->map_count; i++)
        if (type->map[i].active && type->map[i].mods.mask == mods)
            level = type->map[i].level;
    return xkb->map->syms[xkb->map->key_sym_map[kc].offset + group * width + level];
}

class UsDePipeline : public PipelineFixture {
  protected:
    const char *Layout() override { return "us,de"; }
    const char *Options() override { return "grp:menu_toggle,grp:lwin_switch"; }
};

TEST_F(UsDePipeline, KeySequencesGiveStateAndKeysym)
{
    XkbDescPtr xkb = Desc(master);
    ASSERT_EQ(xkb->ctrls->num_groups, 2);
    int lfsh = Kc("LFSH"), caps = Kc("CAPS"), menu = Kc("MENU"), lwin = Kc("LWIN");
    int rwin = Kc("RWIN"), nmlk = Kc("NMLK"), a = Kc("AC01"), y = Kc("AD06"), kp1 = Kc("KP1");
    // A group latch on the right Windows key, in both keyboards' keymaps.
    for (DeviceIntPtr d : {slave, master})
        SetAction(d, rwin, GroupAction(XkbSA_LatchGroup, 1));

    enum Op {
        P,
        R,
        T
    };  // press, release, tap
    struct Step {
        Op op;
        int kc;
    };
    struct Row {
        const char *what;
        std::vector<Step> steps;
        unsigned base, latched, locked;
        int baseGroup, latchedGroup, lockedGroup;
        int probe;
        KeySym sym;
    } rows[] = {
        {"nothing", {}, 0, 0, 0, 0, 0, 0, a, XK_a},
        {"Shift held", {{P, lfsh}}, ShiftMask, 0, 0, 0, 0, 0, a, XK_A},
        {"Shift released", {{R, lfsh}}, 0, 0, 0, 0, 0, 0, a, XK_a},
        {"Caps tapped", {{T, caps}}, 0, 0, LockMask, 0, 0, 0, a, XK_A},
        {"Caps and Shift", {{P, lfsh}}, ShiftMask, 0, LockMask, 0, 0, 0, a, XK_a},
        {"Caps tapped again", {{R, lfsh}, {T, caps}}, 0, 0, 0, 0, 0, 0, a, XK_a},
        {"group locked", {{T, menu}}, 0, 0, 0, 0, 0, 1, y, XK_z},
        {"group locked with Shift", {{P, lfsh}}, ShiftMask, 0, 0, 0, 0, 1, y, XK_Z},
        {"group lock wraps", {{R, lfsh}, {T, menu}}, 0, 0, 0, 0, 0, 0, y, XK_y},
        {"group held", {{P, lwin}}, 0, 0, 0, 1, 0, 0, y, XK_z},
        {"group let go", {{R, lwin}}, 0, 0, 0, 0, 0, 0, y, XK_y},
        {"group latched", {{T, rwin}}, 0, 0, 0, 0, 1, 0, y, XK_z},
        {"latch used by a key", {{T, y}}, 0, 0, 0, 0, 0, 0, y, XK_y},
        {"Num_Lock on", {{T, nmlk}}, 0, 0, Mod2Mask, 0, 0, 0, kp1, XK_KP_1},
        {"Num_Lock and Shift", {{P, lfsh}}, ShiftMask, 0, Mod2Mask, 0, 0, 0, kp1, XK_KP_End},
        {"Num_Lock off", {{R, lfsh}, {T, nmlk}}, 0, 0, 0, 0, 0, 0, kp1, XK_KP_End},
    };
    for (const Row &r : rows) {
        for (const Step &s : r.steps) {
            if (s.op != R)
                Press(s.kc);
            if (s.op != P)
                Release(s.kc);
        }
        for (DeviceIntPtr d : {slave, master}) {
            const XkbStateRec &st = Info(d)->state;
            std::string where = std::string(r.what) + " on " + d->name;
            EXPECT_EQ(st.base_mods, r.base) << where;
            EXPECT_EQ(st.latched_mods, r.latched) << where;
            EXPECT_EQ(st.locked_mods, r.locked) << where;
            EXPECT_EQ(static_cast<short>(st.base_group), r.baseGroup) << where;
            EXPECT_EQ(static_cast<short>(st.latched_group), r.latchedGroup) << where;
            EXPECT_EQ(st.locked_group, r.lockedGroup) << where;
            EXPECT_EQ(st.mods, r.base | r.latched | r.locked) << where;
            EXPECT_EQ(st.group, (r.baseGroup + r.latchedGroup + r.lockedGroup) % 2) << where;
            EXPECT_EQ(Walk(Desc(d), st, r.probe), r.sym) << where;
        }
    }
    // Every press and release reached the input extension on both devices.
    EXPECT_EQ(KeysOf(slave).size(), KeysOf(master).size());
}

class Pipeline : public PipelineFixture {};

TEST_F(Pipeline, LockBehaviorTogglesAndOverlaySubstitutes)
{
    XkbDescPtr xkb = Desc(master);
    int a = Kc("AC01"), b = Kc("AC02"), s = Kc("AC03");
    xkb->server->behaviors[a].type = XkbKB_Lock;
    xkb->server->behaviors[b].type = XkbKB_Overlay1;
    xkb->server->behaviors[b].data = static_cast<unsigned char>(s);

    Direct(master, ET_KeyPress, a);
    Direct(master, ET_KeyRelease, a);
    Direct(master, ET_KeyPress, a);
    Direct(master, ET_KeyRelease, a);
    auto keys = KeysOf(master);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].type, ET_KeyPress);
    EXPECT_EQ(keys[1].type, ET_KeyRelease) << "the second press unlocks";
    EXPECT_FALSE(key_is_down(master, a, STATE_PROCESSED));

    seen.clear();
    Direct(master, ET_KeyPress, b);
    Direct(master, ET_KeyRelease, b);
    xkb->ctrls->enabled_ctrls |= XkbOverlay1Mask;
    Direct(master, ET_KeyPress, b);
    Direct(master, ET_KeyRelease, b);
    keys = KeysOf(master);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].detail, static_cast<unsigned>(b)) << "overlay off";
    EXPECT_EQ(keys[2].detail, static_cast<unsigned>(s)) << "overlay on";
    EXPECT_EQ(keys[3].detail, static_cast<unsigned>(s));
}

TEST_F(Pipeline, RadioGroupKeepsOneKeyDown)
{
    XkbSrvInfoPtr xkbi = Info(master);
    XkbDescPtr xkb = xkbi->desc;
    int a = Kc("AC01"), b = Kc("AC02");
    xkbi->radioGroups = static_cast<XkbRadioGroupPtr>(calloc(1, sizeof(XkbRadioGroupRec)));
    ASSERT_NE(xkbi->radioGroups, nullptr);
    xkbi->nRadioGroups = 1;
    for (int kc : {a, b}) {
        xkb->server->behaviors[kc].type = XkbKB_RadioGroup;
        xkb->server->behaviors[kc].data = 0;
    }
    auto sequence = [&](std::initializer_list<std::pair<int, int>> evs) {
        seen.clear();
        for (auto [type, kc] : evs)
            Direct(master, type, kc);
        std::vector<std::pair<int, unsigned>> out;
        for (const auto &k : KeysOf(master))
            out.push_back({k.type, k.detail});
        return out;
    };
    using V = std::vector<std::pair<int, unsigned>>;
    unsigned ua = a, ub = b;
    EXPECT_EQ(sequence({{ET_KeyPress, a}, {ET_KeyRelease, a}}), (V{{ET_KeyPress, ua}}));
    EXPECT_EQ(sequence({{ET_KeyPress, b}, {ET_KeyRelease, b}}),
              (V{{ET_KeyRelease, ua}, {ET_KeyPress, ub}}));
    EXPECT_EQ(sequence({{ET_KeyPress, b}, {ET_KeyRelease, b}}), V{})
        << "the current key again is dropped";
    for (int kc : {a, b})
        xkb->server->behaviors[kc].data = XkbKB_RGAllowNone;
    EXPECT_EQ(sequence({{ET_KeyPress, b}, {ET_KeyRelease, b}}), (V{{ET_KeyRelease, ub}}))
        << "none allowed";
    EXPECT_EQ(xkbi->radioGroups[0].currentDown, 0);
    EXPECT_FALSE(key_is_down(master, b, STATE_PROCESSED));

    // A group index past the groups there are: logged, the key acts normally.
    xkb->server->behaviors[a].data = 5;
    EXPECT_EQ(sequence({{ET_KeyPress, a}, {ET_KeyRelease, a}}),
              (V{{ET_KeyPress, ua}, {ET_KeyRelease, ua}}));
}

TEST_F(Pipeline, DefaultBehaviorDropsDoublePressAndStrayRelease)
{
    Info(master)->desc->ctrls->enabled_ctrls &= ~XkbRepeatKeysMask;
    int a = Kc("AC01");
    Direct(master, ET_KeyRelease, a);
    Direct(master, ET_KeyPress, a);
    Direct(master, ET_KeyPress, a);
    Direct(master, ET_KeyPress, a, true);
    Direct(master, ET_KeyRelease, a);
    auto keys = KeysOf(master);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].type, ET_KeyPress);
    EXPECT_TRUE(keys[1].repeat) << "a press marked as repeat passes";
    EXPECT_EQ(keys[2].type, ET_KeyRelease);
}

TEST_F(Pipeline, LatchesLocksAndTheirBreaks)
{
    int latch = Kc("RWIN"), a = Kc("AC01"), lfsh = Kc("LFSH");
    XkbStateRec &st = Info(master)->state;
    auto setLatch = [&](unsigned flags) {
        for (DeviceIntPtr d : {slave, master})
            SetAction(d, latch, ModAction(XkbSA_LatchMods, ShiftMask, flags));
    };
    setLatch(0);

    // Latched, the next key is delivered shifted and uses the latch up.
    Tap(latch);
    EXPECT_EQ(st.latched_mods, ShiftMask);
    seen.clear();
    Tap(a);
    auto keys = KeysOf(master);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(st.latched_mods, 0);
    EXPECT_EQ(st.mods, 0);

    // Held while another key is pressed: a plain modifier, gone with its key.
    Press(latch);
    Tap(a);
    EXPECT_EQ(st.base_mods, ShiftMask);
    EXPECT_EQ(st.latched_mods, 0);
    Release(latch);
    EXPECT_EQ(st.mods, 0);

    // Latch to lock, then ClearLocks unlocks.
    setLatch(XkbSA_LatchToLock | XkbSA_ClearLocks);
    Tap(latch);
    EXPECT_EQ(st.latched_mods, ShiftMask);
    Tap(latch);
    EXPECT_EQ(st.latched_mods, 0);
    EXPECT_EQ(st.locked_mods, ShiftMask);
    Tap(latch);
    EXPECT_EQ(st.locked_mods, 0);
    EXPECT_EQ(st.latched_mods, 0);

    // A pointer button released while a latch is pending clears it.
    setLatch(0);
    Tap(latch);
    ASSERT_EQ(st.latched_mods, ShiftMask);
    DeviceIntPtr mouse = GetXTestDevice(inputInfo.pointer);
    ASSERT_NE(mouse, nullptr);
    QueuePointerEvents(mouse, ET_ButtonPress, 1, 0, nullptr);
    QueuePointerEvents(mouse, ET_ButtonRelease, 1, 0, nullptr);
    mieqProcessInputEvents();
    EXPECT_EQ(st.latched_mods, 0);

    // LockMods: a key that locks its modifier; pressed again it unlocks at
    // release, unless LockNoUnlock.
    for (DeviceIntPtr d : {slave, master})
        SetAction(d, lfsh, ModAction(XkbSA_LockMods, ShiftMask));
    Tap(lfsh);
    EXPECT_EQ(st.locked_mods, ShiftMask);
    Press(lfsh);
    EXPECT_EQ(st.locked_mods, ShiftMask);
    Release(lfsh);
    EXPECT_EQ(st.locked_mods, 0);
    for (DeviceIntPtr d : {slave, master})
        SetAction(d, lfsh, ModAction(XkbSA_LockMods, ShiftMask, XkbSA_LockNoUnlock));
    Tap(lfsh);
    Tap(lfsh);
    EXPECT_EQ(st.locked_mods, ShiftMask);
}

TEST_F(Pipeline, RedirectDeliversTheOtherKeyWithItsModifiers)
{
    int from = Kc("AC01"), to = Kc("AC02");
    XkbAction act;
    memset(&act, 0, sizeof(act));
    act.redirect.type = XkbSA_RedirectKey;
    act.redirect.new_key = static_cast<unsigned char>(to);
    act.redirect.mods_mask = ShiftMask | ControlMask;
    act.redirect.mods = ShiftMask;
    SetAction(master, from, act);
    XkbStateRec &st = Info(master)->state;
    st.locked_mods = ControlMask;
    XkbComputeDerivedState(Info(master));

    Direct(master, ET_KeyPress, from);
    Direct(master, ET_KeyRelease, from);
    auto keys = KeysOf(master);
    ASSERT_EQ(keys.size(), 2u);
    for (const auto &k : keys) {
        EXPECT_EQ(k.detail, static_cast<unsigned>(to));
        EXPECT_EQ(k.mods, static_cast<unsigned>(ShiftMask)) << "Control masked out, Shift in";
    }
    EXPECT_EQ(keys[0].type, ET_KeyPress);
    EXPECT_EQ(keys[1].type, ET_KeyRelease);
    EXPECT_EQ(st.mods, static_cast<unsigned>(ControlMask)) << "state restored";
    EXPECT_FALSE(key_is_down(master, from, STATE_PROCESSED));

    // A new key outside the keymap: no redirect, the key itself is delivered.
    act.redirect.new_key = 2;
    SetAction(master, from, act);
    seen.clear();
    Direct(master, ET_KeyPress, from);
    keys = KeysOf(master);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].detail, static_cast<unsigned>(from));
}

TEST_F(Pipeline, PoolGrowsForManyHeldModifiers)
{
    const char *names[] = {"LFSH", "RTSH", "LCTL", "RCTL", "LALT", "CAPS"};
    XkbSrvInfoPtr xkbi = Info(master);
    for (const char *n : names)
        Direct(master, ET_KeyPress, Kc(n));
    EXPECT_GE(xkbi->szFilters, 8) << "4 slots, doubled";
    EXPECT_EQ(xkbi->state.base_mods & (ShiftMask | ControlMask), ShiftMask | ControlMask);
    EXPECT_EQ(master->key->modifierKeyCount[ShiftMapIndex], 2);
    Direct(master, ET_KeyRelease, Kc("LFSH"));
    EXPECT_TRUE(xkbi->state.base_mods & ShiftMask) << "the other Shift still holds it";
    for (const char *n : names)
        Direct(master, ET_KeyRelease, Kc(n));
    EXPECT_EQ(xkbi->state.base_mods, 0);
    for (int i = 0; i < xkbi->szFilters; i++)
        EXPECT_FALSE(xkbi->filters[i].active) << i;
}

TEST_F(Pipeline, TerminateOnlyFromAKeyboardOtherThanTheCoreOne)
{
    XkbAction act;
    memset(&act, 0, sizeof(act));
    act.type = XkbSA_Terminate;
    int kc = Kc("AC01");
    SetAction(master, kc, act);
    SetAction(slave, kc, act);
    CARD8 saved = dispatchException;
    Direct(master, ET_KeyPress, kc);
    EXPECT_FALSE(dispatchException & EXCEPTION_TERMINATE);
    EXPECT_TRUE(KeysOf(master).empty()) << "the key event itself is withheld";
    Direct(slave, ET_KeyPress, kc);
    EXPECT_TRUE(dispatchException & EXCEPTION_TERMINATE);
    dispatchException = saved;
    isItTimeToYield = FALSE;
}

TEST_F(Pipeline, GetKeyActionFixUps)
{
    XkbSrvInfoPtr xkbi = Info(master);
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    int kp6 = Kc("KP6"), lfsh = Kc("LFSH"), a = Kc("AC01");
    XkbStateRec st = xkbi->state;
    ctrls->enabled_ctrls &= ~XkbMouseKeysMask;
    EXPECT_EQ(XkbGetKeyAction(xkbi, &st, kp6).type, XkbSA_NoAction) << "mouse keys off";
    ctrls->enabled_ctrls |= XkbMouseKeysMask;
    EXPECT_EQ(XkbGetKeyAction(xkbi, &st, kp6).type, XkbSA_MovePtr);
    EXPECT_EQ(XkbGetKeyAction(xkbi, &st, a).type, XkbSA_NoAction);
    EXPECT_EQ(XkbGetKeyAction(xkbi, &st, 3).type, XkbSA_NoAction) << "outside the keymap";
    XkbAction act = XkbGetKeyAction(xkbi, &st, lfsh);
    EXPECT_EQ(act.type, XkbSA_SetMods);
    ctrls->enabled_ctrls |= XkbStickyKeysMask;
    ctrls->ax_options |= XkbAX_LatchToLockMask;
    act = XkbGetKeyAction(xkbi, &st, lfsh);
    EXPECT_EQ(act.type, XkbSA_LatchMods);
    EXPECT_EQ(act.mods.mask, ShiftMask);
    EXPECT_EQ(act.mods.flags, XkbSA_ClearLocks | XkbSA_LatchToLock);
}

int queued = 0, processed = 0;
void Enqueue(InternalEvent *, DeviceIntPtr) { queued++; }
// The input extension's processing that freezes the device (as a grab
// activated by the event would).
void Freezer(InternalEvent *ev, DeviceIntPtr d)
{
    processed++;
    d->public_.processInputProc = Enqueue;
    ProcessOtherEvent(ev, d);
}

TEST_F(Pipeline, ADeviceFrozenWhileProcessingKeepsItsEnqueueProcedure)
{
    queued = processed = 0;
    master->public_.processInputProc = master->public_.realInputProc = Freezer;
    XkbSetExtension(master, ProcessKeyboardEvent);
    int a = Kc("AC01");
    Direct(master, ET_KeyPress, a);
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(master->public_.processInputProc, Enqueue) << "frozen";
    EXPECT_EQ(master->public_.realInputProc, ProcessKeyboardEvent) << "still wrapped";
    Direct(master, ET_KeyRelease, a);
    EXPECT_EQ(queued, 1);
    // Thawed, events take the pipeline again and reach the wrapped procedure.
    master->public_.processInputProc = master->public_.realInputProc;
    Direct(master, ET_KeyRelease, a);
    EXPECT_EQ(processed, 2);
    EXPECT_FALSE(key_is_down(master, a, STATE_PROCESSED));
}

}  // namespace
