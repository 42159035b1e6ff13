// Keyboard set-up: the rules names used when none are given (the defaults),
// the last names used with the keymap compiled for them, the rules-names
// property, and InitKeyboardDeviceStruct, which makes a device a keyboard.
#include <cstdlib>
#include <cstring>

#include <X11/Xatom.h>

#include "atom.h"
#include "dix.h"
#include "dixstruct.h"
#include "property.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "xkbsrv.h"

namespace {

char *XkbRulesDflt = nullptr;
char *XkbModelDflt = nullptr;
char *XkbLayoutDflt = nullptr;
char *XkbVariantDflt = nullptr;
char *XkbOptionsDflt = nullptr;

char *copyOf(const char *s) { return s ? strdup(s) : nullptr; }

void replace(char **slot, const char *value)
{
    if (!value)
        return;
    char *copy = strdup(value);
    if (!copy)
        return;
    free(*slot);
    *slot = copy;
}

}  // namespace

void XkbGetRulesDflts(XkbRMLVOSet *rmlvo)
{
    rmlvo->rules = copyOf(XkbRulesDflt ? XkbRulesDflt : "evdev");
    rmlvo->model = copyOf(XkbModelDflt ? XkbModelDflt : "pc105");
    rmlvo->layout = copyOf(XkbLayoutDflt ? XkbLayoutDflt : "us");
    rmlvo->variant = copyOf(XkbVariantDflt ? XkbVariantDflt : "");
    rmlvo->options = copyOf(XkbOptionsDflt ? XkbOptionsDflt : "");
}

void XkbSetRulesDflts(XkbRMLVOSet *rmlvo)
{
    replace(&XkbRulesDflt, rmlvo->rules);
    replace(&XkbModelDflt, rmlvo->model);
    replace(&XkbLayoutDflt, rmlvo->layout);
    replace(&XkbVariantDflt, rmlvo->variant);
    replace(&XkbOptionsDflt, rmlvo->options);
}

void XkbFreeRMLVOSet(XkbRMLVOSet *rmlvo, Bool freeRMLVO)
{
    if (!rmlvo)
        return;
    free(rmlvo->rules);
    free(rmlvo->model);
    free(rmlvo->layout);
    free(rmlvo->variant);
    free(rmlvo->options);
    if (freeRMLVO)
        free(rmlvo);
    else
        memset(rmlvo, 0, sizeof(*rmlvo));
}

// ---- keyboard set-up ------------------------------------------------------------

namespace {

char *XkbRulesUsed = nullptr;
char *XkbModelUsed = nullptr;
char *XkbLayoutUsed = nullptr;
char *XkbVariantUsed = nullptr;
char *XkbOptionsUsed = nullptr;

// The keymap compiled last; devices get copies of it.
XkbDescPtr xkb_cached_map = nullptr;

bool sameName(const char *a, const char *b) { return strcmp(a ? a : "", b ? b : "") == 0; }

void setUsed(char **slot, const char *value)
{
    free(*slot);
    *slot = value ? strdup(value) : nullptr;
}

// The built-in key types, for a keymap that defines none.
constexpr int kNumDfltTypes = 9;

struct DfltEntry {
    unsigned char real;
    unsigned short vmods;
    unsigned char level;
};

struct DfltType {
    const char *name;
    unsigned char real;
    unsigned short vmods;
    int levels;
    int nEntries;
    DfltEntry entries[3];
    const char *levelNames[3];
    bool preserveLockOnSecond;
};

constexpr DfltType kDfltTypes[kNumDfltTypes] = {
    {"ONE_LEVEL", 0, 0, 1, 0, {}, {"Any"}, false},
    {"TWO_LEVEL", ShiftMask, 0, 2, 1, {{ShiftMask, 0, 1}}, {"Base", "Shift"}, false},
    {"ALPHABETIC",
     ShiftMask | LockMask,
     0,
     2,
     2,
     {{ShiftMask, 0, 1}, {LockMask, 0, 0}},
     {"Base", "Caps"},
     true},
    {"KEYPAD", ShiftMask, 0x1, 2, 2, {{ShiftMask, 0, 1}, {0, 0x1, 1}}, {"Base", "Number"}, false},
    {"PC_BREAK", ControlMask, 0, 2, 1, {{ControlMask, 0, 1}}, {"Base", "Control"}, false},
    {"PC_SYSRQ", 0, 0x2, 2, 1, {{0, 0x2, 1}}, {"Base", "Alt"}, false},
    {"CTRL+ALT", ControlMask, 0x2, 2, 1, {{ControlMask, 0x2, 1}}, {"Base", "Ctrl+Alt"}, false},
    {"THREE_LEVEL",
     ShiftMask,
     0x4,
     3,
     3,
     {{ShiftMask, 0, 1}, {0, 0x4, 2}, {ShiftMask, 0x4, 2}},
     {"Base", "Shift", "Level3"},
     false},
    {"SHIFT+ALT", ShiftMask, 0x2, 2, 1, {{ShiftMask, 0x2, 1}}, {"Base", "Shift+Alt"}, false},
};

Atom atomFor(const char *s) { return MakeAtom(s, strlen(s), TRUE); }

// Gives the keymap the built-in types; false when memory runs out.
bool addDefaultTypes(XkbDescPtr xkb)
{
    XkbKeyTypeRec types[kNumDfltTypes] = {};
    XkbKTMapEntryRec entries[kNumDfltTypes][3] = {};
    XkbModsRec preserve[2] = {};
    Atom levelNames[kNumDfltTypes][3] = {};
    for (int i = 0; i < kNumDfltTypes; i++) {
        const DfltType &d = kDfltTypes[i];
        XkbKeyTypePtr t = &types[i];
        t->mods.real_mods = t->mods.mask = d.real;
        t->mods.vmods = d.vmods;
        t->num_levels = d.levels;
        t->map_count = d.nEntries;
        for (int e = 0; e < d.nEntries; e++) {
            entries[i][e].active = d.entries[e].vmods == 0;
            entries[i][e].level = d.entries[e].level;
            entries[i][e].mods.real_mods = entries[i][e].mods.mask = d.entries[e].real;
            entries[i][e].mods.vmods = d.entries[e].vmods;
        }
        t->map = d.nEntries ? entries[i] : nullptr;
        if (d.preserveLockOnSecond) {
            preserve[1].real_mods = preserve[1].mask = LockMask;
            t->preserve = preserve;
        }
        t->name = atomFor(d.name);
        for (int l = 0; l < d.levels; l++)
            levelNames[i][l] = atomFor(d.levelNames[l]);
        t->level_names = levelNames[i];
    }
    if (SrvXkbAllocClientMap(xkb, XkbKeyTypesMask, kNumDfltTypes) != Success)
        return false;
    if (SrvXkbCopyKeyTypes(types, xkb->map->types, kNumDfltTypes) != Success)
        return false;
    xkb->map->size_types = xkb->map->num_types = kNumDfltTypes;
    return true;
}

// The built-in symbol interpretations and group compatibility, for a keymap
// that defines no compatibility map; searched in this order.
struct DfltSI {
    KeySym sym;
    unsigned char match, mods, vmod, flags;
    unsigned char act[8];
};

constexpr unsigned char kAll = 0xff, kNoV = XkbNoModifier;
constexpr unsigned char L1 = XkbSI_LevelOneOnly, REP = XkbSI_AutoRepeat;
#define MOVE(x, y)                                                                                 \
    {                                                                                              \
        XkbSA_MovePtr, 0, (x) < 0 ? 0xff : 0, static_cast<unsigned char>(x), (y) < 0 ? 0xff : 0,   \
            static_cast<unsigned char>(y), 0, 0                                                    \
    }
constexpr DfltSI kDfltSI[] = {
    {0xfe02,
     XkbSI_Exactly | L1,
     ShiftMask,
     kNoV,
     0,
     {XkbSA_LatchMods, XkbSA_ClearLocks | XkbSA_LatchToLock, ShiftMask, ShiftMask, 0, 0}},
    {0xff2f, XkbSI_Exactly, LockMask, kNoV, 0, {XkbSA_NoAction}},
    {0xff30, XkbSI_Exactly, LockMask, kNoV, 0, {XkbSA_NoAction}},
    {0xff2e, XkbSI_Exactly, LockMask, kNoV, 0, {XkbSA_NoAction}},
    {0xff2d, XkbSI_Exactly, LockMask, kNoV, 0, {XkbSA_NoAction}},
    {0xffe6,
     XkbSI_AnyOf,
     ShiftMask | LockMask,
     kNoV,
     0,
     {XkbSA_LockMods, 0, ShiftMask, ShiftMask, 0, 0}},
    {0xff7f, XkbSI_AnyOf, kAll, 0, 0, {XkbSA_LockMods, 0, 0, 0, 0, 0x01}},
    {0xffe9, XkbSI_AnyOf, kAll, 1, 0, {XkbSA_SetMods, XkbSA_ClearLocks | XkbSA_UseModMapMods}},
    {0xffea, XkbSI_AnyOf, kAll, 1, 0, {XkbSA_SetMods, XkbSA_ClearLocks | XkbSA_UseModMapMods}},
    {0xff14, XkbSI_AnyOf, kAll, 4, 0, {XkbSA_LockMods, XkbSA_UseModMapMods}},
    {0xfe01, XkbSI_AnyOf, kAll, kNoV, 0, {XkbSA_ISOLock, XkbSA_UseModMapMods}},
    {0xfe03, XkbSI_AnyOf | L1, kAll, 2, 0, {XkbSA_SetMods, XkbSA_ClearLocks, 0, 0, 0, 0x04}},
    {0xfe04,
     XkbSI_AnyOf | L1,
     kAll,
     2,
     0,
     {XkbSA_LatchMods, XkbSA_ClearLocks | XkbSA_LatchToLock, 0, 0, 0, 0x04}},
    {0xff7e,
     XkbSI_AnyOfOrNone | L1,
     kAll,
     3,
     0,
     {XkbSA_SetGroup, XkbSA_ClearLocks | XkbSA_GroupAbsolute, 1}},
    {0xffb1, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(-1, 1)},
    {0xff9c, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(-1, 1)},
    {0xffb2, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(0, 1)},
    {0xff99, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(0, 1)},
    {0xffb3, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(1, 1)},
    {0xff9b, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(1, 1)},
    {0xffb4, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(-1, 0)},
    {0xff96, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(-1, 0)},
    {0xffb6, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(1, 0)},
    {0xff98, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(1, 0)},
    {0xffb7, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(-1, -1)},
    {0xff95, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(-1, -1)},
    {0xffb8, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(0, -1)},
    {0xff97, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(0, -1)},
    {0xffb9, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(1, -1)},
    {0xff9a, XkbSI_AnyOfOrNone, kAll, kNoV, REP, MOVE(1, -1)},
    {0xffb5, XkbSI_AnyOfOrNone, kAll, kNoV, REP, {XkbSA_PtrBtn, 0, 0, 0}},
    {0xff9d, XkbSI_AnyOfOrNone, kAll, kNoV, REP, {XkbSA_PtrBtn, 0, 0, 0}},
    {0xff91,
     XkbSI_AnyOfOrNone,
     kAll,
     kNoV,
     REP,
     {XkbSA_SetPtrDflt, XkbSA_DfltBtnAbsolute, XkbSA_AffectDfltBtn, 1}},
    {0xffaf,
     XkbSI_AnyOfOrNone,
     kAll,
     kNoV,
     REP,
     {XkbSA_SetPtrDflt, XkbSA_DfltBtnAbsolute, XkbSA_AffectDfltBtn, 1}},
    {0xff92,
     XkbSI_AnyOfOrNone,
     kAll,
     kNoV,
     REP,
     {XkbSA_SetPtrDflt, XkbSA_DfltBtnAbsolute, XkbSA_AffectDfltBtn, 2}},
    {0xffaa,
     XkbSI_AnyOfOrNone,
     kAll,
     kNoV,
     REP,
     {XkbSA_SetPtrDflt, XkbSA_DfltBtnAbsolute, XkbSA_AffectDfltBtn, 2}},
    {0xff93,
     XkbSI_AnyOfOrNone,
     kAll,
     kNoV,
     REP,
     {XkbSA_SetPtrDflt, XkbSA_DfltBtnAbsolute, XkbSA_AffectDfltBtn, 3}},
    {0xffad,
     XkbSI_AnyOfOrNone,
     kAll,
     kNoV,
     REP,
     {XkbSA_SetPtrDflt, XkbSA_DfltBtnAbsolute, XkbSA_AffectDfltBtn, 3}},
    {0xffac, XkbSI_AnyOfOrNone, kAll, kNoV, REP, {XkbSA_PtrBtn, 0, 2, 0}},
    {0xffab, XkbSI_AnyOfOrNone, kAll, kNoV, REP, {XkbSA_PtrBtn, 0, 2, 0}},
    {0xffb0, XkbSI_AnyOfOrNone, kAll, kNoV, REP, {XkbSA_LockPtrBtn, XkbSA_LockNoUnlock, 0, 0}},
    {0xff9e, XkbSI_AnyOfOrNone, kAll, kNoV, REP, {XkbSA_LockPtrBtn, XkbSA_LockNoUnlock, 0, 0}},
    {0xffae, XkbSI_AnyOfOrNone, kAll, kNoV, REP, {XkbSA_LockPtrBtn, XkbSA_LockNoLock, 0, 0}},
    {0xff9f, XkbSI_AnyOfOrNone, kAll, kNoV, REP, {XkbSA_LockPtrBtn, XkbSA_LockNoLock, 0, 0}},
    {0xfee8, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_PtrBtn, 0, 0, 0}},
    {0xfee9, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_PtrBtn, 0, 0, 1}},
    {0xfeea, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_PtrBtn, 0, 0, 2}},
    {0xfeeb, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_PtrBtn, 0, 0, 3}},
    {0xfeee, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_PtrBtn, 0, 2, 0}},
    {0xfeef, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_PtrBtn, 0, 2, 1}},
    {0xfef0, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_PtrBtn, 0, 2, 2}},
    {0xfef1, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_PtrBtn, 0, 2, 3}},
    {0xfef4, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_LockPtrBtn, 0, 0, 0}},
    {0xfef5, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_LockPtrBtn, 0, 0, 1}},
    {0xfef6, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_LockPtrBtn, 0, 0, 2}},
    {0xfef7, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_LockPtrBtn, 0, 0, 3}},
    {0xfef9, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_LockControls, 0, 0, 0, 0, XkbMouseKeysMask}},
    {0xfefa,
     XkbSI_AnyOfOrNone,
     kAll,
     kNoV,
     0,
     {XkbSA_LockControls, 0, 0, 0, 0, XkbMouseKeysAccelMask}},
    {0xfefb, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_SetPtrDflt, 0, XkbSA_AffectDfltBtn, 1}},
    {0xfefc, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_SetPtrDflt, 0, XkbSA_AffectDfltBtn, 0xff}},
    {0xfe70,
     XkbSI_AnyOfOrNone,
     kAll,
     kNoV,
     0,
     {XkbSA_LockControls, 0, 0, 0, 0, XkbAccessXKeysMask}},
    {0xfed5, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_Terminate}},
    {0xfe06, XkbSI_AnyOfOrNone | L1, kAll, 3, 0, {XkbSA_LatchGroup, XkbSA_GroupAbsolute, 1}},
    {0xfe08, XkbSI_AnyOfOrNone | L1, kAll, 3, 0, {XkbSA_LockGroup, 0, 1}},
    {0xfe0a, XkbSI_AnyOfOrNone | L1, kAll, 3, 0, {XkbSA_LockGroup, 0, 0xff}},
    {0xfe0c, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_LockGroup, XkbSA_GroupAbsolute, 0}},
    {0xfe0e, XkbSI_AnyOfOrNone, kAll, kNoV, 0, {XkbSA_LockGroup, XkbSA_GroupAbsolute, 1}},
    {NoSymbol, XkbSI_Exactly, LockMask, kNoV, 0, {XkbSA_LockMods, 0, LockMask, LockMask, 0, 0}},
    {NoSymbol, XkbSI_AnyOf, kAll, kNoV, 0, {XkbSA_SetMods, XkbSA_ClearLocks | XkbSA_UseModMapMods}},
};
#undef MOVE
static_assert(sizeof(kDfltSI) / sizeof(kDfltSI[0]) == 69);

void addDefaultCompat(XkbDescPtr xkb)
{
    constexpr int n = sizeof(kDfltSI) / sizeof(kDfltSI[0]);
    if (SrvXkbAllocCompatMap(xkb, XkbAllCompatMask, n) != Success)
        return;
    if (xkb->compat->sym_interpret) {
        xkb->compat->num_si = n;
        for (int i = 0; i < n; i++) {
            XkbSymInterpretPtr si = &xkb->compat->sym_interpret[i];
            si->sym = kDfltSI[i].sym;
            si->match = kDfltSI[i].match;
            si->mods = kDfltSI[i].mods;
            si->virtual_mod = kDfltSI[i].vmod;
            si->flags = kDfltSI[i].flags;
            memcpy(&si->act, kDfltSI[i].act, sizeof(si->act));
        }
    }
    // Group 1 has no modifiers; groups 2 to 4 stand for virtual modifier 3.
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        XkbModsPtr m = &xkb->compat->groups[g];
        m->real_mods = 0;
        m->vmods = g == 0 ? 0 : 0x0008;
        m->mask = m->vmods ? XkbMaskForVMask(xkb, m->vmods) : 0;
    }
}

void freeKeyboardParts(DeviceIntPtr dev, KeyClassPtr keyc, KbdFeedbackPtr feed, XkbSrvInfoPtr xkbi)
{
    free(xkbi);
    free(feed);
    free(keyc);
    dev->key = nullptr;
    dev->kbdfeed = nullptr;
}

}  // namespace

Bool XkbWriteRulesProp(ClientPtr /*client*/, void * /*closure*/)
{
    const char *parts[5] = {XkbRulesUsed, XkbModelUsed, XkbLayoutUsed, XkbVariantUsed,
                            XkbOptionsUsed};
    size_t total = 0;
    for (const char *p : parts)
        total += p ? strlen(p) : 0;
    if (total == 0)
        return TRUE;
    const char *propName = "_XKB_RULES_NAMES";
    Atom name = MakeAtom(propName, strlen(propName), TRUE);
    if (name == None || name == BAD_RESOURCE) {
        ErrorF("[xkb] Atom error: %s not created\n", propName);
        return TRUE;
    }
    char *buf = static_cast<char *>(malloc(total + 5));
    if (!buf) {
        ErrorF("[xkb] Allocation error: %s proprerty not created\n", propName);
        return TRUE;
    }
    char *out = buf;
    for (const char *p : parts) {
        size_t n = p ? strlen(p) : 0;
        memcpy(out, p ? p : "", n);
        out += n;
        *out++ = '\0';
    }
    if (screenInfo.numScreens > 0 && screenInfo.screens[0] && screenInfo.screens[0]->root)
        dixChangeWindowProperty(serverClient, screenInfo.screens[0]->root, name, XA_STRING, 8,
                                PropModeReplace, total + 5, buf, TRUE);
    free(buf);
    return TRUE;
}

void XkbDeleteRulesUsed(void)
{
    for (char **slot :
         {&XkbRulesUsed, &XkbModelUsed, &XkbLayoutUsed, &XkbVariantUsed, &XkbOptionsUsed}) {
        free(*slot);
        *slot = nullptr;
    }
}

void XkbFreeInfo(XkbSrvInfoPtr xkbi)
{
    if (!xkbi)
        return;
    free(xkbi->radioGroups);
    xkbi->radioGroups = nullptr;
    for (OsTimerPtr *timer : {&xkbi->mouseKeyTimer, &xkbi->slowKeysTimer, &xkbi->bounceKeysTimer,
                              &xkbi->repeatKeyTimer, &xkbi->krgTimer, &xkbi->beepTimer}) {
        if (*timer) {
            TimerFree(*timer);
            *timer = nullptr;
        }
    }
    xkbi->beepType = 0;
    SrvXkbFreeKeyboard(xkbi->desc, 0, TRUE);
    xkbi->desc = nullptr;
    free(xkbi->filters);
    free(xkbi);
}

Bool InitKeyboardDeviceStruct(DeviceIntPtr dev, XkbRMLVOSet *rmlvo_in, BellProcPtr bell_func,
                              KbdCtrlProcPtr ctrl_func)
{
    BUG_RETURN_VAL(dev == nullptr, FALSE);
    BUG_RETURN_VAL(dev->key != nullptr, FALSE);
    BUG_RETURN_VAL(dev->kbdfeed != nullptr, FALSE);

    XkbRMLVOSet dflts = {};
    XkbRMLVOSet *rmlvo = rmlvo_in;
    if (!rmlvo) {
        XkbGetRulesDflts(&dflts);
        rmlvo = &dflts;
    }

    auto *keyc = static_cast<KeyClassPtr>(calloc(1, sizeof(KeyClassRec)));
    if (!keyc) {
        ErrorF("XKB: Failed to allocate key class\n");
        XkbFreeRMLVOSet(&dflts, FALSE);
        return FALSE;
    }
    keyc->sourceid = dev->id;
    dev->key = keyc;
    auto *feed = static_cast<KbdFeedbackPtr>(calloc(1, sizeof(KbdFeedbackClassRec)));
    if (!feed) {
        ErrorF("XKB: Failed to allocate key feedback class\n");
        freeKeyboardParts(dev, keyc, nullptr, nullptr);
        XkbFreeRMLVOSet(&dflts, FALSE);
        return FALSE;
    }
    dev->kbdfeed = feed;
    auto *xkbi = static_cast<XkbSrvInfoPtr>(calloc(1, sizeof(XkbSrvInfoRec)));
    if (!xkbi) {
        ErrorF("XKB: Failed to allocate XKB info\n");
        freeKeyboardParts(dev, keyc, feed, nullptr);
        XkbFreeRMLVOSet(&dflts, FALSE);
        return FALSE;
    }
    keyc->xkbInfo = xkbi;

    if (xkb_cached_map && sameName(rmlvo->rules, XkbRulesUsed) &&
        sameName(rmlvo->model, XkbModelUsed) && sameName(rmlvo->layout, XkbLayoutUsed) &&
        sameName(rmlvo->variant, XkbVariantUsed) && sameName(rmlvo->options, XkbOptionsUsed)) {
        LogMessageVerb(X_INFO, 4, "XKB: Reusing cached keymap\n");
    } else {
        if (xkb_cached_map)
            SrvXkbFreeKeyboard(xkb_cached_map, XkbAllComponentsMask, TRUE);
        xkb_cached_map = XkbCompileKeymap(dev, rmlvo);
        if (!xkb_cached_map) {
            ErrorF("XKB: Failed to compile keymap\n");
            freeKeyboardParts(dev, keyc, feed, xkbi);
            XkbFreeRMLVOSet(&dflts, FALSE);
            return FALSE;
        }
    }

    XkbDescPtr xkb = SrvXkbAllocKeyboard();
    if (!xkb) {
        ErrorF("XKB: Failed to allocate keyboard description\n");
        freeKeyboardParts(dev, keyc, feed, xkbi);
        XkbFreeRMLVOSet(&dflts, FALSE);
        return FALSE;
    }
    auto failWithCopy = [&](const char *msg) {
        if (msg)
            ErrorF("%s", msg);
        SrvXkbFreeKeyboard(xkb, 0, TRUE);
        freeKeyboardParts(dev, keyc, feed, xkbi);
        XkbFreeRMLVOSet(&dflts, FALSE);
        return FALSE;
    };
    if (!XkbCopyKeymap(xkb, xkb_cached_map))
        return failWithCopy("XKB: Failed to copy keymap\n");
    xkb->defined = xkb_cached_map->defined;
    xkb->flags = xkb_cached_map->flags;
    xkb->device_spec = xkb_cached_map->device_spec;
    xkbi->desc = xkb;

    if (xkb->min_key_code == 0)
        xkb->min_key_code = 8;
    if (xkb->max_key_code == 0)
        xkb->max_key_code = 255;
    int nKeys = xkb->max_key_code - xkb->min_key_code + 1;
    if (SrvXkbAllocClientMap(xkb, XkbAllClientInfoMask, 0) != Success ||
        SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, nKeys / 3 + 1) != Success) {
        xkbi->desc = nullptr;
        return failWithCopy(nullptr);
    }
    xkbi->dfltPtrDelta = 1;
    xkbi->device = dev;

    if (!(xkb->defined & XkmTypesMask))
        addDefaultTypes(xkb);
    if (!(xkb->defined & XkmCompatMapMask))
        addDefaultCompat(xkb);

    if (SrvXkbAllocNames(xkb, XkbAllNamesMask, 0, 0) == Success) {
        XkbNamesPtr names = xkb->names;
        Atom unknown = atomFor("unknown");
        for (Atom *a : {&names->keycodes, &names->geometry, &names->phys_symbols, &names->symbols,
                        &names->types, &names->compat})
            if (*a == None)
                *a = unknown;
        if (!(xkb->defined & XkmVirtualModsMask)) {
            if (names->vmods[0] == None)
                names->vmods[0] = atomFor("NumLock");
            if (names->vmods[1] == None)
                names->vmods[1] = atomFor("Alt");
            if (names->vmods[3] == None)
                names->vmods[3] = atomFor("ModeSwitch");
        }
        if (!(xkb->defined & XkmIndicatorsMask) || !(xkb->defined & XkmGeometryMask)) {
            static const char *const leds[6] = {"Caps Lock",  "Num Lock",    "Shift Lock",
                                                "Mouse Keys", "Scroll Lock", "Group 2"};
            for (int i = 0; i < 6; i++)
                names->indicators[i] = atomFor(leds[i]);
        }
        names->geometry = xkb->geom && xkb->geom->name != None ? xkb->geom->name : unknown;
    }
    xkbi->radioGroups = nullptr;
    xkbi->nRadioGroups = 0;

    if (SrvXkbAllocControls(xkb, XkbAllControlsMask) != Success)
        FatalError("Couldn't allocate keyboard controls\n");
    XkbControlsPtr ctrls = xkb->ctrls;
    if (!(xkb->defined & XkmSymbolsMask))
        ctrls->num_groups = 1;
    ctrls->groups_wrap = XkbSetGroupInfo(1, XkbWrapIntoRange, 0);
    ctrls->internal = {};
    ctrls->ignore_lock = {};
    ctrls->enabled_ctrls = XkbRepeatKeysMask | XkbMouseKeysAccelMask | XkbAccessXTimeoutMask |
                           XkbAudibleBellMask | XkbIgnoreGroupLockMask;
    if (XkbWantAccessX)
        ctrls->enabled_ctrls |= XkbAccessXKeysMask;
    AccessXInit(dev);

    if (SrvXkbAllocIndicatorMaps(xkb) == Success && !(xkb->defined & XkmIndicatorsMask)) {
        XkbIndicatorPtr ind = xkb->indicators;
        ind->phys_indicators = 0x7;
        ind->maps[0].flags = XkbIM_NoExplicit;
        ind->maps[0].which_mods = XkbIM_UseLocked;
        ind->maps[0].mods.mask = ind->maps[0].mods.real_mods = LockMask;
        ind->maps[1].flags = XkbIM_NoExplicit;
        ind->maps[1].which_mods = XkbIM_UseLocked;
        ind->maps[1].mods.vmods = 0x0001;
        ind->maps[2].flags = XkbIM_NoExplicit;
        ind->maps[2].which_mods = XkbIM_UseLocked;
        ind->maps[2].mods.mask = ind->maps[2].mods.real_mods = Mod3Mask;
    }
    if (XkbSrvLedInfoPtr sli = XkbFindSrvLedInfo(dev, XkbDfltXIClass, XkbDfltXIId, 0))
        XkbCheckIndicatorMaps(dev, sli, XkbAllIndicatorsMask);

    XkbChangesRec changes = {};
    XkbEventCauseRec cause = {};
    unsigned check = 0;
    XkbUpdateActions(dev, xkb->min_key_code, static_cast<CARD8>(nKeys), &changes, &check, &cause);

    if (!dev->focus)
        InitFocusClassDeviceStruct(dev);

    xkbi->kbdProc = ctrl_func;
    feed->BellProc = bell_func;
    feed->CtrlProc = XkbDDXKeybdCtrlProc;
    feed->ctrl = defaultKeyboardControl;
    if (feed->ctrl.autoRepeat)
        ctrls->enabled_ctrls |= XkbRepeatKeysMask;
    memcpy(feed->ctrl.autoRepeats, ctrls->per_key_repeat, sizeof(feed->ctrl.autoRepeats));
    if (XkbSrvLedInfoPtr sli = XkbFindSrvLedInfo(dev, XkbDfltXIClass, XkbDfltXIId, 0))
        XkbCheckIndicatorMaps(dev, sli, XkbAllIndicatorsMask);
    feed->CtrlProc(dev, &feed->ctrl);

    XkbSetRulesDflts(rmlvo);
    setUsed(&XkbRulesUsed, rmlvo->rules);
    setUsed(&XkbModelUsed, rmlvo->model);
    setUsed(&XkbLayoutUsed, rmlvo->layout);
    setUsed(&XkbVariantUsed, rmlvo->variant);
    setUsed(&XkbOptionsUsed, rmlvo->options);
    QueueWorkProc(XkbWriteRulesProp, nullptr, nullptr);

    XkbFreeRMLVOSet(&dflts, FALSE);
    return TRUE;
}

const XkbStateRec *XkbKeyboardState(DeviceIntPtr kbd)
{
    return kbd && kbd->key && kbd->key->xkbInfo ? &kbd->key->xkbInfo->state : nullptr;
}

const XkbStateRec *XkbKeyboardPrevState(DeviceIntPtr kbd)
{
    return kbd && kbd->key && kbd->key->xkbInfo ? &kbd->key->xkbInfo->prev_state : nullptr;
}

CARD8 XkbKeyModifierMap(DeviceIntPtr kbd, int key)
{
    if (!kbd || !kbd->key || !kbd->key->xkbInfo)
        return 0;
    XkbDescPtr xkb = kbd->key->xkbInfo->desc;
    if (!xkb || !xkb->map || !xkb->map->modmap || key < xkb->min_key_code ||
        key > xkb->max_key_code)
        return 0;
    return xkb->map->modmap[key];
}

Bool XkbKeycodeRange(DeviceIntPtr kbd, int *min_keycode, int *max_keycode)
{
    if (!kbd || !kbd->key || !kbd->key->xkbInfo || !kbd->key->xkbInfo->desc)
        return FALSE;
    *min_keycode = kbd->key->xkbInfo->desc->min_key_code;
    *max_keycode = kbd->key->xkbInfo->desc->max_key_code;
    return TRUE;
}

void XkbDeleteRulesDflts(void)
{
    for (char **slot :
         {&XkbRulesDflt, &XkbModelDflt, &XkbLayoutDflt, &XkbVariantDflt, &XkbOptionsDflt}) {
        free(*slot);
        *slot = nullptr;
    }
    if (xkb_cached_map) {
        SrvXkbFreeKeyboard(xkb_cached_map, XkbAllComponentsMask, TRUE);
        xkb_cached_map = nullptr;
    }
}
