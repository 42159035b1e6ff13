// Keyboard state derivation on a compiled us,de keymap: a table of state
// components and the derived state and keysym each gives, the expected
// values computed here from the keymap's own types and compat groups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "atom.h"
#include "inputstr.h"
#include "os.h"
#include "xkbsrv.h"

namespace fs = std::filesystem;

namespace {

struct UsDe : testing::Test {
    static XkbDescPtr xkb;
    static void SetUpTestSuite()
    {
        LogInit(nullptr, nullptr);
        InitAtoms();
        char tmpl[] = "/tmp/tarn-xkb-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        std::string dir = std::string(tmpl) + "/";
        const char *saved = XkbPrivateDirectory;
        XkbPrivateDirectory = dir.c_str();
        auto *dev = static_cast<DeviceIntPtr>(calloc(1, sizeof(DeviceIntRec)));
        XkbRMLVOSet names = {strdup("evdev"), strdup("pc105"), strdup("us,de"), strdup(""),
                             strdup("")};
        xkb = XkbCompileKeymap(dev, &names);
        XkbFreeRMLVOSet(&names, FALSE);
        free(dev);
        XkbPrivateDirectory = saved;
        fs::remove_all(tmpl);
        ASSERT_NE(xkb, nullptr);
        ASSERT_NE(xkb->ctrls, nullptr);
        xkb->ctrls->groups_wrap = XkbSetGroupInfo(1, XkbWrapIntoRange, 0);
        // As keyboard set-up does: bind the virtual modifiers from the keys.
        XkbChangesRec changes = {};
        XkbUpdateDescActions(xkb, xkb->min_key_code, xkb->max_key_code - xkb->min_key_code + 1,
                             &changes);
    }
    static void TearDownTestSuite()
    {
        SrvXkbFreeKeyboard(xkb, 0, TRUE);
        FreeAllAtoms();
    }
};
XkbDescPtr UsDe::xkb = nullptr;

// The keysym a key gives in a state, by the type's map (test's own lookup).
KeySym lookup(XkbSrvInfoPtr xkbi, int kc)
{
    XkbDescPtr xkb = xkbi->desc;
    int group = XkbGetEffectiveGroup(xkbi, &xkbi->state, kc);
    XkbKeyTypePtr type = XkbKeyKeyType(xkb, kc, group);
    unsigned mods = xkbi->state.lookup_mods & type->mods.mask;
    int level = 0;
    for (int i = 0; i < type->map_count; i++)
        if (type->map[i].active && type->map[i].mods.mask == mods)
            level = type->map[i].level;
    return XkbKeySymsPtr(xkb, kc)[group * XkbKeyGroupsWidth(xkb, kc) + level];
}

TEST_F(UsDe, StateTable)
{
    ASSERT_EQ(xkb->ctrls->num_groups, 2);
    XkbSrvInfoRec info = {};
    info.desc = xkb;
    unsigned numLock = 0;
    for (int i = 0; i < XkbNumVirtualMods; i++)
        if (xkb->names->vmods[i] != None &&
            strcmp(NameForAtom(xkb->names->vmods[i]), "NumLock") == 0)
            numLock = XkbMaskForVMask(xkb, 1u << i);
    ASSERT_EQ(numLock, static_cast<unsigned>(Mod2Mask));
    int kA = XkbFindKeycodeByName(xkb, "AC01", TRUE), kY = XkbFindKeycodeByName(xkb, "AD06", TRUE);
    int kKP1 = XkbFindKeycodeByName(xkb, "KP1", TRUE);
    struct Row {
        const char *what;
        unsigned base, latched, locked;
        int baseGroup, latchedGroup, lockedGroup;
        int key;
        KeySym sym;
    } rows[] = {
        {"nothing", 0, 0, 0, 0, 0, 0, kA, 'a'},
        {"Shift held", ShiftMask, 0, 0, 0, 0, 0, kA, 'A'},
        {"Shift latched", 0, ShiftMask, 0, 0, 0, 0, kA, 'A'},
        {"Caps locked", 0, 0, LockMask, 0, 0, 0, kA, 'A'},
        {"Caps locked and Shift", ShiftMask, 0, LockMask, 0, 0, 0, kA, 'a'},
        {"group locked", 0, 0, 0, 0, 0, 1, kY, 'z'},
        {"group latched", 0, 0, 0, 0, 1, 0, kY, 'z'},
        {"group locked and held wraps", 0, 0, 0, 1, 0, 1, kY, 'y'},
        {"group locked with Shift", ShiftMask, 0, 0, 0, 0, 1, kY, 'Z'},
        {"Num_Lock locked", 0, 0, Mod2Mask, 0, 0, 0, kKP1, 0xffb1},
        {"Num_Lock off", 0, 0, 0, 0, 0, 0, kKP1, 0xff9c},
        {"Num_Lock and Shift", ShiftMask, 0, Mod2Mask, 0, 0, 0, kKP1, 0xff9c},
    };
    for (const Row &r : rows) {
        info.state = {};
        info.state.base_mods = r.base;
        info.state.latched_mods = r.latched;
        info.state.locked_mods = r.locked;
        info.state.base_group = r.baseGroup;
        info.state.latched_group = r.latchedGroup;
        info.state.locked_group = r.lockedGroup;
        XkbComputeDerivedState(&info);
        unsigned mods = r.base | r.latched | r.locked;
        int group = (r.baseGroup + r.latchedGroup + r.lockedGroup) % 2;
        EXPECT_EQ(info.state.mods, mods) << r.what;
        EXPECT_EQ(info.state.lookup_mods, mods & ~xkb->ctrls->internal.mask) << r.what;
        EXPECT_EQ(info.state.group, group) << r.what;
        EXPECT_EQ(info.state.compat_state, xkb->compat->groups[group].mask | mods) << r.what;
        EXPECT_EQ(lookup(&info, r.key), r.sym) << r.what;
    }
}

TEST(XkbState, GroupAdjustmentAndEffectiveGroup)
{
    XkbControlsRec ctrls = {};
    ctrls.num_groups = 3;
    struct {
        unsigned wrap;
        int in, out;
    } adjust[] = {
        {XkbWrapIntoRange, 4, 1},
        {XkbWrapIntoRange, -1, 2},
        {XkbClampIntoRange, 4, 2},
        {XkbClampIntoRange, -1, 0},
        {XkbSetGroupInfo(0, XkbRedirectIntoRange, 1), 5, 1},
        {XkbSetGroupInfo(0, XkbRedirectIntoRange, 3), 5, 0},
        {XkbWrapIntoRange, 1, 1},
    };
    for (auto &a : adjust) {
        ctrls.groups_wrap = a.wrap;
        EXPECT_EQ(XkbAdjustGroup(a.in, &ctrls), a.out) << a.in << " wrap " << a.wrap;
    }
    ctrls.num_groups = 0;
    EXPECT_EQ(XkbAdjustGroup(2, &ctrls), 0);

    KeySym lower, upper;
    XkbConvertCase(0xd7, &lower, &upper);
    EXPECT_EQ(lower, 0xd7u);
    EXPECT_EQ(upper, 0xd7u);
    XkbConvertCase(0xdf, &lower, &upper);
    EXPECT_EQ(upper, 0xdfu);
    XkbConvertCase(0x1a1, &lower, &upper);
    EXPECT_EQ(lower, 0x1b1u);
    XkbConvertCase(0x1b1, &lower, &upper);
    EXPECT_EQ(upper, 0x1a1u);
    XkbConvertCase('q', &lower, &upper);
    EXPECT_EQ(upper, static_cast<KeySym>('Q'));
    XkbConvertCase(0x6c1, &lower, &upper);
    EXPECT_EQ(upper, 0x6e1u);
}

}  // namespace
