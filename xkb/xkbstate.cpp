// Keyboard state: out-of-range groups, the effective group of a key, the
// derived state fields and what changed between two states, virtual to
// real modifier masks of actions, and keysym case conversion.
#include <algorithm>
#include <cstdlib>

#include "dixevents.h"
#include "xkbsrv.h"

int XkbAdjustGroup(int group, XkbControlsPtr ctrls)
{
    int n = ctrls->num_groups;
    if (n == 0)
        return 0;
    if (group >= 0 && group < n)
        return group;
    int target = XkbOutOfRangeGroupNumber(ctrls->groups_wrap);
    switch (XkbOutOfRangeGroupAction(ctrls->groups_wrap)) {
    case XkbClampIntoRange:
        return group < 0 ? 0 : n - 1;
    case XkbRedirectIntoRange:
        return target < n ? target : 0;
    default:
        if (group < 0) {
            while (group < 0)
                group += n;
            return group;
        }
        return group % n;
    }
}

int XkbGetEffectiveGroup(XkbSrvInfoPtr xkbi, XkbStatePtr state, CARD8 keycode)
{
    XkbDescPtr xkb = xkbi->desc;
    if (keycode < xkb->min_key_code || keycode > xkb->max_key_code)
        return -1;
    int group = state->group;
    int k = XkbKeyNumGroups(xkb, keycode);
    if (group == 0 || k <= 1)
        return 0;
    if (group < k)
        return group;
    unsigned info = XkbKeyGroupInfo(xkb, keycode);
    switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange:
        return k - 1;
    case XkbRedirectIntoRange: {
        int target = XkbOutOfRangeGroupNumber(info);
        return target < k ? target : 0;
    }
    default:
        return group % k;
    }
}

void XkbComputeDerivedState(XkbSrvInfoPtr xkbi)
{
    XkbStatePtr s = &xkbi->state;
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    if (!ctrls)
        return;
    s->mods = s->base_mods | s->latched_mods | s->locked_mods;
    s->lookup_mods = s->mods & ~ctrls->internal.mask;
    s->grab_mods = (s->lookup_mods & ~ctrls->ignore_lock.mask) |
                   ((s->base_mods | s->latched_mods) & ctrls->ignore_lock.mask);
    if (s->locked_group >= ctrls->num_groups)
        s->locked_group = XkbAdjustGroup(static_cast<signed char>(s->locked_group), ctrls);
    auto adjusted = [&](int sum) {
        unsigned char g = static_cast<unsigned char>(sum);
        if (g >= ctrls->num_groups)
            g = XkbAdjustGroup(static_cast<signed char>(g), ctrls);
        return g;
    };
    s->group = adjusted(s->base_group + s->latched_group + s->locked_group);
    XkbCompatMapPtr compat = xkbi->desc->compat;
    if (compat) {
        unsigned g = compat->groups[s->group & 0x3].mask;
        s->compat_state = g | s->mods;
        s->compat_lookup_mods = g | s->lookup_mods;
        if (ctrls->enabled_ctrls & XkbIgnoreGroupLockMask)
            g = compat->groups[adjusted(s->base_group + s->latched_group) & 0x3].mask;
        s->compat_grab_mods = g | s->grab_mods;
    }
}

unsigned XkbStateChangedFlags(XkbStatePtr old, XkbStatePtr now)
{
    unsigned changed = 0;
    changed |= old->mods != now->mods ? XkbModifierStateMask : 0;
    changed |= old->base_mods != now->base_mods ? XkbModifierBaseMask : 0;
    changed |= old->latched_mods != now->latched_mods ? XkbModifierLatchMask : 0;
    changed |= old->locked_mods != now->locked_mods ? XkbModifierLockMask : 0;
    changed |= old->group != now->group ? XkbGroupStateMask : 0;
    changed |= old->base_group != now->base_group ? XkbGroupBaseMask : 0;
    changed |= old->latched_group != now->latched_group ? XkbGroupLatchMask : 0;
    changed |= old->locked_group != now->locked_group ? XkbGroupLockMask : 0;
    changed |= old->compat_state != now->compat_state ? XkbCompatStateMask : 0;
    changed |= old->grab_mods != now->grab_mods ? XkbGrabModsMask : 0;
    changed |= old->compat_grab_mods != now->compat_grab_mods ? XkbCompatGrabModsMask : 0;
    changed |= old->lookup_mods != now->lookup_mods ? XkbLookupModsMask : 0;
    changed |= old->compat_lookup_mods != now->compat_lookup_mods ? XkbCompatLookupModsMask : 0;
    changed |= old->ptr_buttons != now->ptr_buttons ? XkbPointerButtonMask : 0;
    return changed;
}

unsigned XkbMaskForVMask(XkbDescPtr xkb, unsigned vmask)
{
    unsigned mask = 0;
    if (!xkb->server)
        return 0;
    for (int i = 0; i < XkbNumVirtualMods; i++)
        if (vmask & (1u << i))
            mask |= xkb->server->vmods[i];
    return mask;
}

void XkbSetActionKeyMods(XkbDescPtr xkb, XkbAction *act, unsigned mods)
{
    switch (act->type) {
    case XkbSA_SetMods:
    case XkbSA_LatchMods:
    case XkbSA_LockMods:
    case XkbSA_ISOLock: {
        if (act->mods.flags & XkbSA_UseModMapMods)
            act->mods.real_mods = act->mods.mask = mods;
        unsigned vmask = XkbModActionVMods(&act->mods);
        if (vmask)
            act->mods.mask |= XkbMaskForVMask(xkb, vmask);
        break;
    }
    }
}

namespace {

struct CaseRange {
    KeySym first, last;
    int delta;  // added to make the other case
};

// Upper-case ranges (lower = sym + delta) and lower-case ranges (upper =
// sym - delta) of the Latin, Cyrillic and Greek blocks.
constexpr CaseRange kUpper[] = {
    {0x41, 0x5a, 0x20},   {0xc0, 0xd6, 0x20},   {0xd8, 0xde, 0x20},    {0x1a1, 0x1a1, 0x10},
    {0x1a3, 0x1a6, 0x10}, {0x1a9, 0x1ac, 0x10}, {0x1ae, 0x1af, 0x10},  {0x1c0, 0x1de, 0x20},
    {0x2a1, 0x2a6, 0x10}, {0x2ab, 0x2ac, 0x10}, {0x2c5, 0x2de, 0x20},  {0x3a3, 0x3ac, 0x10},
    {0x3bd, 0x3bd, 0x2},  {0x3c0, 0x3de, 0x20}, {0x6b1, 0x6bf, -0x10}, {0x6e0, 0x6ff, -0x20},
    {0x7a1, 0x7ab, 0x10}, {0x7c1, 0x7d9, 0x20},
};
constexpr CaseRange kLower[] = {
    {0x61, 0x7a, 0x20},   {0xe0, 0xf6, 0x20},   {0xf8, 0xfe, 0x20},    {0x1b1, 0x1b1, 0x10},
    {0x1b3, 0x1b6, 0x10}, {0x1b9, 0x1bc, 0x10}, {0x1be, 0x1bf, 0x10},  {0x1e0, 0x1fe, 0x20},
    {0x2b1, 0x2b6, 0x10}, {0x2bb, 0x2bc, 0x10}, {0x2e5, 0x2fe, 0x20},  {0x3b3, 0x3bc, 0x10},
    {0x3bf, 0x3bf, 0x2},  {0x3e0, 0x3fe, 0x20}, {0x6a1, 0x6af, -0x10}, {0x6c0, 0x6df, -0x20},
    {0x7b1, 0x7bb, 0x10}, {0x7e1, 0x7f9, 0x20},
};

}  // namespace

void XkbConvertCase(KeySym sym, KeySym *lower, KeySym *upper)
{
    *lower = *upper = sym;
    if (sym >= 0x800)
        return;
    for (const CaseRange &r : kUpper)
        if (sym >= r.first && sym <= r.last) {
            *lower = sym + r.delta;
            return;
        }
    if (sym == 0x7b6 || sym == 0x7ba || sym == 0x7f3)
        return;
    for (const CaseRange &r : kLower)
        if (sym >= r.first && sym <= r.last) {
            *upper = sym - r.delta;
            return;
        }
}

KeySymsPtr XkbGetCoreMap(DeviceIntPtr keybd)
{
    if (!keybd || !keybd->key || !keybd->key->xkbInfo)
        return nullptr;
    XkbDescPtr xkb = keybd->key->xkbInfo->desc;
    if (!xkb || !xkb->map || !xkb->map->key_sym_map || !xkb->map->syms || !xkb->map->types)
        return nullptr;
    auto levels = [&](int key, int g) {
        return static_cast<int>(XkbKeyKeyType(xkb, key, g)->num_levels);
    };
    int c = 0, d = 0, e = 0;
    for (int key = xkb->min_key_code; key <= xkb->max_key_code; key++) {
        int k = XkbKeyNumGroups(xkb, key);
        if (k <= 0)
            continue;
        int w1 = levels(key, 0);
        int needed;
        if (k == 1)
            needed = w1 > 2 ? w1 + 2 : 2;
        else {
            int w2 = levels(key, 1);
            needed = (w1 > 2 ? w1 : 2) + (w2 > 2 ? w2 : 2);
            if (k >= 3)
                needed += levels(key, 2);
            if (k == 4)
                needed += levels(key, 3);
        }
        c = needed > c ? needed : c;
        d = k > d ? k : d;
        e = w1 > e ? w1 : e;
    }
    if (c == 0)
        return nullptr;
    // The core protocol counts keysyms per keycode in a byte: keys wider
    // than that are cut at the row's end.
    int mapWidth = std::min(c > d * e ? c : d * e, 255);
    int nKeys = xkb->max_key_code - xkb->min_key_code + 1;
    auto *rec = static_cast<KeySymsPtr>(calloc(1, sizeof(KeySymsRec)));
    KeySym *map =
        static_cast<KeySym *>(calloc(static_cast<size_t>(nKeys) * mapWidth, sizeof(KeySym)));
    if (!rec || !map) {
        free(rec);
        free(map);
        return nullptr;
    }
    rec->map = map;
    rec->mapWidth = mapWidth;
    rec->minKeyCode = xkb->min_key_code;
    rec->maxKeyCode = xkb->max_key_code;
    for (int key = xkb->min_key_code; key <= xkb->max_key_code; key++) {
        int k = XkbKeyNumGroups(xkb, key);
        if (k <= 0)
            continue;
        KeySym *row = &map[(key - xkb->min_key_code) * mapWidth];
        KeySym *syms = XkbKeySymsPtr(xkb, key);
        int width = XkbKeyGroupsWidth(xkb, key);
        auto put = [&](int col, KeySym sym) {
            if (col >= 0 && col < mapWidth)
                row[col] = sym;
        };
        auto sym = [&](int g, int l) {
            return l < width ? syms[g * width + l] : static_cast<KeySym>(NoSymbol);
        };
        int w1 = levels(key, 0);
        for (int l = 0; l < w1 && l < 2; l++)
            put(l, sym(0, l));
        for (int l = 2; l < w1; l++)
            put(l + 2, sym(0, l));
        if (k == 1) {
            put(2, row[0]);
            if (mapWidth > 3)
                put(3, row[1]);
            if (w1 > 2 && w1 + 2 < mapWidth)
                for (int col = w1 + 2; col <= 2 * w1 - 1 && col < mapWidth; col++)
                    put(col, row[4 + col - (w1 + 2)]);
            if (d > 2) {
                int col = w1 < 2 ? 4 : 2 * w1;
                for (int g = 3; g <= d && col < mapWidth; g++)
                    for (int l = 0; l < w1 && col < mapWidth; l++)
                        put(col++, sym(0, l));
            }
            continue;
        }
        int base = w1 > 2 ? w1 : 2;
        int w2 = levels(key, 1);
        for (int l = 0; l < w2 && l < 2; l++)
            put(2 + l, sym(1, l));
        for (int l = 2; l < w2; l++)
            put(base + l, sym(1, l));
        int col = base + (w2 < 2 ? 2 : w2);
        for (int g = 2; g < k; g++)
            for (int l = 0; l < levels(key, g); l++)
                put(col++, sym(g, l));
    }
    return rec;
}

// ---- device lookups ------------------------------------------------------------------

namespace {

// Resolves the core keyboard and core pointer specs, then looks the device up.
int LookupDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode, int *xkb_err)
{
    *pDev = nullptr;
    if (id == XkbUseCoreKbd) {
        if (DeviceIntPtr kbd = PickKeyboard(client))
            id = kbd->id;
    } else if (id == XkbUseCorePtr) {
        if (DeviceIntPtr ptr = PickPointer(client))
            id = ptr->id;
    }
    DeviceIntPtr dev = nullptr;
    int rc = dixLookupDevice(&dev, id, client, access_mode);
    if (rc != Success || !dev) {
        *xkb_err = XkbErr_BadDevice;
        return rc != Success ? rc : BadImplementation;
    }
    *pDev = dev;
    return Success;
}

int RequireClass(DeviceIntPtr *pDev, bool ok, int *xkb_err)
{
    if (ok)
        return Success;
    *pDev = nullptr;
    *xkb_err = XkbErr_BadClass;
    return XkbKeyboardErrorCode;
}

}  // namespace

int _XkbLookupAnyDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                        int *xkb_err)
{
    return LookupDevice(pDev, id, client, access_mode, xkb_err);
}

int _XkbLookupKeyboard(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode, int *xkb_err)
{
    if (id == XkbDfltXIId)
        id = XkbUseCoreKbd;
    int rc = LookupDevice(pDev, id, client, access_mode, xkb_err);
    if (rc != Success)
        return rc;
    return RequireClass(pDev, (*pDev)->key && (*pDev)->key->xkbInfo, xkb_err);
}

int _XkbLookupBellDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                         int *xkb_err)
{
    int rc = LookupDevice(pDev, id, client, access_mode, xkb_err);
    if (rc != Success)
        return rc;
    return RequireClass(pDev, (*pDev)->kbdfeed || (*pDev)->bell, xkb_err);
}

int _XkbLookupLedDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                        int *xkb_err)
{
    if (id == XkbDfltXIId)
        id = XkbUseCorePtr;
    int rc = LookupDevice(pDev, id, client, access_mode, xkb_err);
    if (rc != Success)
        return rc;
    return RequireClass(pDev, (*pDev)->kbdfeed || (*pDev)->leds, xkb_err);
}

int _XkbLookupButtonDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                           int *xkb_err)
{
    int rc = LookupDevice(pDev, id, client, access_mode, xkb_err);
    if (rc != Success)
        return rc;
    return RequireClass(pDev, (*pDev)->button != nullptr, xkb_err);
}
