// Key types from core symbols on the us keymap of the core keyboard: the
// types and keysym layout core rows get, the change of a key's types that
// keeps its keysyms, and core mapping changes applied through the keyboard.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../input/input_fixture.h"
#include "dixaccess.h"
#include "xkbsrv.h"

namespace {

constexpr KeySym kNo = NoSymbol;

class CoreSymbols : public tarn::test::InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        xkb_ = inputInfo.keyboard->key->xkbInfo->desc;
    }
    XkbDescPtr xkb_ = nullptr;
};

TEST_F(CoreSymbols, RowsGiveTypesAndGroups)
{
    struct Case {
        const char *name;
        std::vector<KeySym> row;
        int groups;
        std::vector<int> types;      // of the groups present
        std::vector<KeySym> group1;  // first two levels
    } cases[] = {
        {"a A", {'a', 'A'}, 1, {XkbAlphabeticIndex}, {'a', 'A'}},
        {"a alone", {'a', kNo}, 1, {XkbAlphabeticIndex}, {'a', 'A'}},
        {"digit alone", {'1', kNo}, 1, {XkbOneLevelIndex}, {'1', kNo}},
        {"keypad", {0xff95, 0xffb7}, 1, {XkbKeypadIndex}, {0xff95, 0xffb7}},
        {"replicated", {'a', 'A', 'a', 'A'}, 1, {XkbAlphabeticIndex}, {'a', 'A'}},
        {"two groups",
         {'a', 'A', 'b', 'B'},
         2,
         {XkbAlphabeticIndex, XkbAlphabeticIndex},
         {'a', 'A'}},
        {"empty group 2", {'a', 'A', kNo, kNo}, 1, {XkbAlphabeticIndex}, {'a', 'A'}},
        {"digit and symbol", {'1', '!'}, 1, {XkbTwoLevelIndex}, {'1', '!'}},
        {"nothing", {kNo, kNo}, 0, {}, {}},
    };
    for (const Case &c : cases) {
        int types[XkbNumKbdGroups] = {0, 0, 0, 0};
        KeySym out[XkbMaxSymsPerKey];
        std::vector<KeySym> row = c.row;
        int n = SrvXkbKeyTypesForCoreSymbols(xkb_, (int)row.size(), row.data(), 0, types, out);
        ASSERT_EQ(n, c.groups) << c.name;
        for (int g = 0; g < n; g++)
            EXPECT_EQ(types[g], c.types[g]) << c.name << " group " << g;
        if (n) {
            EXPECT_EQ(out[0], c.group1[0]) << c.name;
            EXPECT_EQ(out[1], c.group1[1]) << c.name;
        }
        if (n == 2) {
            EXPECT_EQ(out[2], (KeySym)'b');
            EXPECT_EQ(out[3], (KeySym)'B');
        }
    }
}

TEST_F(CoreSymbols, ProtectedGroupKeepsItsType)
{
    // Group 1 is explicitly ONE_LEVEL: the row keeps that type and level.
    int types[XkbNumKbdGroups] = {XkbOneLevelIndex, 0, 0, 0};
    KeySym row[] = {'a', 'A'};
    KeySym out[XkbMaxSymsPerKey];
    int n = SrvXkbKeyTypesForCoreSymbols(xkb_, 2, row, XkbExplicitKeyType1Mask, types, out);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(types[0], XkbOneLevelIndex);
    EXPECT_EQ(out[0], (KeySym)'a');
}

TEST_F(CoreSymbols, ChangeTypesOfKeyKeepsKeysymsAndRecordsTheRange)
{
    int key = 38;  // a, A in one ALPHABETIC group
    ASSERT_EQ(XkbKeyNumGroups(xkb_, key), 1);
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = 10;
    changes.num_key_syms = 3;  // 10..12
    int types[XkbNumKbdGroups] = {XkbAlphabeticIndex, XkbTwoLevelIndex, 0, 0};
    ASSERT_EQ(SrvXkbChangeTypesOfKey(xkb_, key, 2, XkbAllGroupsMask, types, &changes), Success);
    EXPECT_EQ(XkbKeyNumGroups(xkb_, key), 2);
    EXPECT_EQ(XkbKeyKeyTypeIndex(xkb_, key, 1), XkbTwoLevelIndex);
    KeySym *syms = XkbKeySymsPtr(xkb_, key);
    EXPECT_EQ(syms[0], (KeySym)'a');
    EXPECT_EQ(syms[1], (KeySym)'A');
    EXPECT_EQ(syms[2], kNo);  // the new group starts empty
    EXPECT_EQ(changes.first_key_sym, 10);
    EXPECT_EQ(changes.num_key_syms, key - 10 + 1);
    // Its actions moved with it (one per keysym).
    EXPECT_EQ(XkbKeyNumActions(xkb_, key), XkbKeyHasActions(xkb_, key) ? 4 : 1);

    // A type index equal to the number of types, and an empty group set.
    types[0] = xkb_->map->num_types;
    EXPECT_EQ(SrvXkbChangeTypesOfKey(xkb_, key, 1, XkbGroup1Mask, types, nullptr), BadMatch);
    types[0] = XkbOneLevelIndex;
    EXPECT_EQ(SrvXkbChangeTypesOfKey(xkb_, key, 1, 0, types, nullptr), BadMatch);
    EXPECT_EQ(SrvXkbChangeTypesOfKey(xkb_, key, 5, XkbGroup1Mask, types, nullptr), BadMatch);
    EXPECT_EQ(SrvXkbChangeTypesOfKey(xkb_, 7, 1, XkbGroup1Mask, types, nullptr), BadMatch);

    // No groups: no keysyms.
    ASSERT_EQ(SrvXkbChangeTypesOfKey(xkb_, key, 0, XkbAllGroupsMask, types, nullptr), Success);
    EXPECT_EQ(XkbKeyNumGroups(xkb_, key), 0);
    EXPECT_EQ(XkbKeyNumSyms(xkb_, key), 0);
}

TEST_F(CoreSymbols, ApplyMappingChangeRederivesTypesAndActions)
{
    DeviceIntPtr kbd = inputInfo.keyboard;
    // Key 38 becomes Shift_L alone; key 39 becomes b, B.
    KeySym rows[] = {0xffe1, kNo, 'b', 'B'};
    KeySymsRec map{rows, 38, 39, 2};
    // The us keymap fixes the type of group 1 of letter keys; free them so
    // the types are derived from the rows.
    xkb_->server->c_explicit[38] = xkb_->server->c_explicit[39] = 0;
    XkbApplyMappingChange(kbd, &map, 38, 2, nullptr, serverClient);
    EXPECT_EQ(XkbKeyNumGroups(xkb_, 38), 1);
    EXPECT_EQ(XkbKeyKeyTypeIndex(xkb_, 38, 0), XkbOneLevelIndex);
    EXPECT_EQ(XkbKeySymsPtr(xkb_, 38)[0], (KeySym)0xffe1);
    EXPECT_EQ(XkbKeyKeyTypeIndex(xkb_, 39, 0), XkbAlphabeticIndex);
    EXPECT_EQ(XkbKeySymsPtr(xkb_, 39)[1], (KeySym)'B');
    // The core table reads the change back.
    KeySymsPtr core = XkbGetCoreMap(kbd);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->map[(39 - core->minKeyCode) * core->mapWidth], (KeySym)'b');
    free(core->map);
    free(core);

    // Giving key 38 Shift in the modifier map gives it a SetMods action
    // from the compatibility map's Shift_L interpretation.
    CARD8 modmap[256];
    memcpy(modmap, xkb_->map->modmap, (size_t)xkb_->max_key_code + 1);
    modmap[38] = ShiftMask;
    XkbApplyMappingChange(kbd, nullptr, 0, 0, modmap, serverClient);
    EXPECT_EQ(xkb_->map->modmap[38], ShiftMask);
    ASSERT_TRUE(XkbKeyHasActions(xkb_, 38));
    XkbAction act = XkbKeyActionsPtr(xkb_, 38)[0];
    EXPECT_EQ(act.type, XkbSA_SetMods);
    EXPECT_EQ(act.mods.mask, ShiftMask);
}

TEST_F(CoreSymbols, RandomCoreRowsKeepTheKeymapConsistent)
{
    // Rows of any width, with some group types fixed by the keymap, must
    // leave every key with a width that matches its types (the sanitizer
    // checks every keysym and action copy on the way).
    std::mt19937 rng(20261226);
    const KeySym pool[] = {kNo,    'a',    'A',    'z',    '1',   '!',
                           0xff95, 0xffb7, 0xffe1, 0xffe5, 0x1a1, 0x6c1};
    DeviceIntPtr kbd = inputInfo.keyboard;
    for (int round = 0; round < 300; round++) {
        int first = 8 + (int)(rng() % 248);
        int num = 1 + (int)(rng() % std::min(16, 256 - first));
        int width = 1 + (int)(rng() % 12);
        std::vector<KeySym> rows((size_t)num * width);
        for (KeySym &k : rows)
            k = pool[rng() % (sizeof(pool) / sizeof(pool[0]))];
        for (int key = first; key < first + num; key++) {
            xkb_->server->c_explicit[key] = (unsigned char)(rng() % 16);
            for (int g = 0; g < XkbNumKbdGroups; g++)
                xkb_->map->key_sym_map[key].kt_index[g] =
                    (unsigned char)(rng() % xkb_->map->num_types);
        }
        KeySymsRec map{rows.data(), (KeyCode)first, (KeyCode)(first + num - 1), width};
        XkbApplyMappingChange(kbd, &map, (KeyCode)first, (CARD8)num, nullptr, serverClient);
        for (int key = first; key < first + num; key++) {
            int groups = XkbKeyNumGroups(xkb_, key);
            ASSERT_LE(groups, XkbNumKbdGroups);
            int levels = 0;
            for (int g = 0; g < groups; g++) {
                int t = XkbKeyKeyTypeIndex(xkb_, key, g);
                ASSERT_LT(t, xkb_->map->num_types) << key;
                levels = std::max(levels, (int)xkb_->map->types[t].num_levels);
            }
            if (groups) {
                EXPECT_EQ(XkbKeyGroupsWidth(xkb_, key), levels)
                    << "round " << round << " key " << key;
            }
        }
        KeySymsPtr core = XkbGetCoreMap(kbd);
        if (core) {
            free(core->map);
            free(core);
        }
    }
}

TEST_F(CoreSymbols, EnablingControlsRecordsTheAccumulatedChange)
{
    XkbSrvInfoPtr xkbi = inputInfo.keyboard->key->xkbInfo;
    unsigned start = xkb_->ctrls->enabled_ctrls;
    ASSERT_TRUE(start & XkbRepeatKeysMask);
    ASSERT_FALSE(start & XkbSlowKeysMask);
    XkbChangesRec changes{};
    // Already so: nothing changes, nothing is recorded.
    EXPECT_FALSE(
        XkbEnableDisableControls(xkbi, XkbRepeatKeysMask, XkbRepeatKeysMask, &changes, nullptr));
    EXPECT_EQ(changes.ctrls.changed_ctrls, 0u);
    EXPECT_TRUE(XkbEnableDisableControls(xkbi, XkbSlowKeysMask | XkbRepeatKeysMask, XkbSlowKeysMask,
                                         &changes, nullptr));
    EXPECT_EQ(xkb_->ctrls->enabled_ctrls, (start | XkbSlowKeysMask) & ~XkbRepeatKeysMask);
    EXPECT_EQ(changes.ctrls.enabled_ctrls_changes, (unsigned)(XkbSlowKeysMask | XkbRepeatKeysMask));
    EXPECT_TRUE(changes.ctrls.changed_ctrls & XkbControlsEnabledMask);
    // Turning them back leaves no accumulated change.
    EXPECT_TRUE(XkbEnableDisableControls(xkbi, XkbSlowKeysMask | XkbRepeatKeysMask,
                                         XkbRepeatKeysMask, &changes, nullptr));
    EXPECT_EQ(xkb_->ctrls->enabled_ctrls, start);
    EXPECT_EQ(changes.ctrls.enabled_ctrls_changes, 0u);
    EXPECT_FALSE(changes.ctrls.changed_ctrls & XkbControlsEnabledMask);
}

TEST_F(CoreSymbols, DeviceLookupsCheckTheClass)
{
    DeviceIntPtr dev = nullptr;
    int err = 0;
    EXPECT_EQ(_XkbLookupKeyboard(&dev, XkbUseCoreKbd, serverClient, ACCESS_READ, &err), Success);
    EXPECT_EQ(dev, inputInfo.keyboard);
    EXPECT_EQ(_XkbLookupKeyboard(&dev, XkbDfltXIId, serverClient, ACCESS_READ, &err), Success);
    EXPECT_EQ(dev, inputInfo.keyboard);
    EXPECT_EQ(_XkbLookupButtonDevice(&dev, XkbUseCorePtr, serverClient, ACCESS_READ, &err),
              Success);
    EXPECT_EQ(dev, inputInfo.pointer);
    // The pointer has no key class: the extension's BadKeyboard error.
    int saved = XkbKeyboardErrorCode;
    XkbKeyboardErrorCode = 137;
    err = 0;
    EXPECT_EQ(_XkbLookupKeyboard(&dev, inputInfo.pointer->id, serverClient, ACCESS_READ, &err),
              137);
    XkbKeyboardErrorCode = saved;
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(err, XkbErr_BadClass);
    // No such device.
    EXPECT_NE(_XkbLookupAnyDevice(&dev, 77, serverClient, ACCESS_READ, &err), Success);
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(err, XkbErr_BadDevice);
}

}  // namespace
