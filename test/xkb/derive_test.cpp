// Keymap copies and key actions derived from the compatibility map, on the
// us keymap compiled from the system's layouts.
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

struct UsKeymap : testing::Test {
    static XkbDescPtr us;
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
        XkbRMLVOSet names = {strdup("evdev"), strdup("pc105"), strdup("us"), strdup(""),
                             strdup("")};
        us = XkbCompileKeymap(dev, &names);
        XkbFreeRMLVOSet(&names, FALSE);
        free(dev);
        XkbPrivateDirectory = saved;
        fs::remove_all(tmpl);
        ASSERT_NE(us, nullptr);
    }
    static void TearDownTestSuite()
    {
        SrvXkbFreeKeyboard(us, 0, TRUE);
        us = nullptr;
        FreeAllAtoms();
    }
    static int key(const char *name) { return XkbFindKeycodeByName(us, name, TRUE); }
};
XkbDescPtr UsKeymap::us = nullptr;

TEST_F(UsKeymap, CopyIsDeepAndEqual)
{
    XkbDescPtr copy = SrvXkbAllocKeyboard();
    ASSERT_TRUE(XkbCopyKeymap(copy, us));
    EXPECT_TRUE(XkbCopyKeymap(copy, copy));
    EXPECT_FALSE(XkbCopyKeymap(nullptr, us));
    EXPECT_EQ(copy->min_key_code, us->min_key_code);
    EXPECT_EQ(copy->max_key_code, us->max_key_code);
    ASSERT_NE(copy->map->syms, us->map->syms);
    EXPECT_EQ(memcmp(copy->map->syms, us->map->syms, us->map->num_syms * sizeof(KeySym)), 0);
    EXPECT_EQ(memcmp(copy->map->key_sym_map, us->map->key_sym_map,
                     (us->max_key_code + 1) * sizeof(XkbSymMapRec)),
              0);
    ASSERT_EQ(copy->map->num_types, us->map->num_types);
    for (int i = 0; i < us->map->num_types; i++) {
        EXPECT_EQ(copy->map->types[i].name, us->map->types[i].name);
        if (us->map->types[i].map) {
            EXPECT_NE(copy->map->types[i].map, us->map->types[i].map);
        }
    }
    EXPECT_EQ(copy->compat->num_si, us->compat->num_si);
    EXPECT_EQ(
        memcmp(copy->names->keys, us->names->keys, (us->max_key_code + 1) * sizeof(XkbKeyNameRec)),
        0);
    ASSERT_NE(copy->geom, nullptr);
    ASSERT_EQ(copy->geom->num_sections, us->geom->num_sections);
    for (int i = 0; i < copy->geom->num_sections; i++)
        EXPECT_EQ(copy->geom->sections[i].num_overlays, 0);

    // Copying a keymap without optional parts removes them from the copy.
    XkbDescPtr bare = SrvXkbAllocKeyboard();
    bare->min_key_code = 8;
    bare->max_key_code = 20;
    ASSERT_TRUE(XkbCopyKeymap(copy, bare));
    EXPECT_EQ(copy->map, nullptr);
    EXPECT_EQ(copy->server, nullptr);
    EXPECT_EQ(copy->names, nullptr);
    EXPECT_EQ(copy->compat, nullptr);
    EXPECT_EQ(copy->geom, nullptr);
    EXPECT_EQ(copy->ctrls, nullptr);
    EXPECT_EQ(copy->indicators, nullptr);
    EXPECT_EQ(copy->max_key_code, 20);
    SrvXkbFreeKeyboard(bare, 0, TRUE);
    SrvXkbFreeKeyboard(copy, 0, TRUE);
}

TEST_F(UsKeymap, ActionsAndRepeatFollowTheInterpretations)
{
    XkbDescPtr xkb = SrvXkbAllocKeyboard();
    ASSERT_TRUE(XkbCopyKeymap(xkb, us));
    memset(xkb->ctrls->per_key_repeat, 0, sizeof(xkb->ctrls->per_key_repeat));
    XkbChangesRec changes = {};
    XkbUpdateDescActions(xkb, xkb->min_key_code, xkb->max_key_code - xkb->min_key_code + 1,
                         &changes);
    auto action = [&](const char *name, int level) -> XkbAction {
        int kc = key(name);
        EXPECT_TRUE(XkbKeyHasActions(xkb, kc)) << name;
        return XkbKeyHasActions(xkb, kc) ? XkbKeyActionsPtr(xkb, kc)[level] : XkbAction{};
    };
    auto repeats = [&](const char *name) {
        int kc = key(name);
        return (xkb->ctrls->per_key_repeat[kc / 8] >> (kc % 8)) & 1;
    };
    struct {
        const char *key;
        int type;
        unsigned mask;
        bool repeat;
    } cases[] = {
        {"LFSH", XkbSA_SetMods, ShiftMask, false},   {"RTSH", XkbSA_SetMods, ShiftMask, false},
        {"LCTL", XkbSA_SetMods, ControlMask, false}, {"CAPS", XkbSA_LockMods, LockMask, false},
        {"LALT", XkbSA_SetMods, Mod1Mask, false},    {"NMLK", XkbSA_LockMods, Mod2Mask, false},
    };
    for (auto &c : cases) {
        XkbAction a = action(c.key, 0);
        EXPECT_EQ(a.type, c.type) << c.key;
        EXPECT_EQ(a.mods.mask, c.mask) << c.key;
        EXPECT_EQ(repeats(c.key), c.repeat) << c.key;
    }
    EXPECT_TRUE(repeats("AC01"));
    EXPECT_TRUE(repeats("SPCE"));
    EXPECT_EQ(xkb->server->key_acts[key("AC01")], 0) << "a letter key has no action";
    // Num_Lock binds the NumLock virtual modifier to Mod2 through the modmap.
    unsigned real = 0;
    int numLock = -1;
    for (int i = 0; i < XkbNumVirtualMods; i++)
        if (xkb->names->vmods[i] != None &&
            strcmp(NameForAtom(xkb->names->vmods[i]), "NumLock") == 0)
            numLock = i;
    ASSERT_GE(numLock, 0);
    ASSERT_TRUE(SrvXkbVirtualModsToReal(xkb, 1u << numLock, &real));
    EXPECT_EQ(real, static_cast<unsigned>(Mod2Mask));
    EXPECT_EQ(xkb->map->types[XkbKeypadIndex].mods.mask, ShiftMask | Mod2Mask);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
}

TEST_F(UsKeymap, CoreMapRows)
{
    auto *dev = static_cast<DeviceIntPtr>(calloc(1, sizeof(DeviceIntRec)));
    auto *keyc = static_cast<KeyClassPtr>(calloc(1, sizeof(KeyClassRec)));
    auto *xkbi = static_cast<XkbSrvInfoPtr>(calloc(1, sizeof(XkbSrvInfoRec)));
    dev->key = keyc;
    keyc->xkbInfo = xkbi;
    xkbi->desc = us;
    KeySymsPtr core = XkbGetCoreMap(dev);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->minKeyCode, 8);
    EXPECT_EQ(core->maxKeyCode, 255);
    ASSERT_GE(core->mapWidth, 4);
    auto row = [&](const char *name) { return &core->map[(key(name) - 8) * core->mapWidth]; };
    // One two-level group: its two keysyms, then the same again.
    KeySym *a = row("AC01");
    EXPECT_EQ(a[0], static_cast<KeySym>('a'));
    EXPECT_EQ(a[1], static_cast<KeySym>('A'));
    EXPECT_EQ(a[2], static_cast<KeySym>('a'));
    EXPECT_EQ(a[3], static_cast<KeySym>('A'));
    EXPECT_EQ(row("AE01")[1], static_cast<KeySym>('!'));
    EXPECT_EQ(row("LFSH")[0], 0xffe1u);
    free(core->map);
    free(core);
    free(xkbi);
    free(keyc);
    free(dev);
}

}  // namespace
