// Keymap derivation: virtual modifiers to real, key actions, behaviours,
// auto-repeat and virtual-modifier maps from the compatibility map, and the
// propagation of changed virtual-modifier bindings; core keyboard-mapping and
// modifier-mapping changes and the repeat controls of core keyboard control.
#include <cstring>
#include <algorithm>
#include <utility>

#include <X11/Xproto.h>

#include "xkbsrv.h"

Bool SrvXkbVirtualModsToReal(XkbDescPtr xkb, unsigned virtual_mask, unsigned *mask_rtrn)
{
    if (!xkb || !mask_rtrn || !xkb->server)
        return FALSE;
    if (virtual_mask == 0) {
        *mask_rtrn = 0;
        return TRUE;
    }
    unsigned mask = 0;
    for (int i = 0; i < XkbNumVirtualMods; i++)
        if (virtual_mask & (1u << i))
            mask |= xkb->server->vmods[i];
    *mask_rtrn = mask;
    return TRUE;
}

namespace {

// Smallest range covering the recorded range and key.
void mergeKey(XkbMapChangesPtr mc, unsigned bit, int key, unsigned char *first, unsigned char *num)
{
    if (!(mc->changed & bit) || *num == 0) {
        mc->changed |= bit;
        *first = key;
        *num = 1;
        return;
    }
    int lo = *first, hi = *first + *num - 1;
    if (key < lo)
        lo = key;
    if (key > hi)
        hi = key;
    *first = lo;
    *num = hi - lo + 1;
}

bool matchHolds(unsigned op, unsigned imods, unsigned m)
{
    switch (op & XkbSI_OpMask) {
    case XkbSI_NoneOf:
        return (imods & m) == 0;
    case XkbSI_AnyOfOrNone:
        return m == 0 || (imods & m) != 0;
    case XkbSI_AnyOf:
        return (imods & m) != 0;
    case XkbSI_AllOf:
        return (imods & m) == imods;
    case XkbSI_Exactly:
        return imods == m;
    }
    return false;
}

XkbSymInterpretPtr findInterp(XkbDescPtr xkb, KeySym sym, int level, unsigned mods)
{
    XkbCompatMapPtr compat = xkb->compat;
    XkbSymInterpretPtr any = nullptr;
    for (int i = 0; i < compat->num_si; i++) {
        XkbSymInterpretPtr si = &compat->sym_interpret[i];
        if (si->sym != NoSymbol && si->sym != sym)
            continue;
        unsigned m = (level == 0 || !(si->match & XkbSI_LevelOneOnly)) ? mods : 0;
        if (!matchHolds(si->match, si->mods, m))
            continue;
        if (si->sym != NoSymbol)
            return si->act.type == XkbSA_NoAction ? nullptr : si;
        if (!any)
            any = si;
    }
    return any && any->act.type != XkbSA_NoAction ? any : nullptr;
}

void setRepeat(XkbDescPtr xkb, int key, bool on, XkbChangesPtr changes)
{
    unsigned char *byte = &xkb->ctrls->per_key_repeat[key / 8];
    unsigned char bit = 1 << (key % 8);
    bool was = (*byte & bit) != 0;
    if (on)
        *byte |= bit;
    else
        *byte &= ~bit;
    if (was != on && changes)
        changes->ctrls.changed_ctrls |= XkbPerKeyRepeatMask;
}

}  // namespace

Bool SrvXkbApplyCompatMapToKey(XkbDescPtr xkb, KeyCode key, XkbChangesPtr changes)
{
    if (!xkb || !xkb->map || !xkb->map->key_sym_map || !xkb->compat ||
        !xkb->compat->sym_interpret || key < xkb->min_key_code || key > xkb->max_key_code)
        return FALSE;
    if ((!xkb->server || !xkb->server->key_acts) &&
        SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, 0) != Success)
        return FALSE;
    XkbServerMapPtr srv = xkb->server;
    if (srv->c_explicit && (srv->c_explicit[key] & XkbExplicitInterpretMask))
        return TRUE;
    unsigned explicitBits = srv->c_explicit ? srv->c_explicit[key] : 0;
    unsigned mods = xkb->map->modmap ? xkb->map->modmap[key] : 0;
    int width = XkbKeyGroupsWidth(xkb, key);
    // A key's actions always number its keysyms; only the keysyms of four
    // groups of the widest type (255 levels) are looked up.
    int nSyms = XkbKeyNumSyms(xkb, key);
    const int kMaxInterps = XkbNumKbdGroups * 255;
    int nInterps = std::min(nSyms, kMaxInterps);
    XkbSymInterpretPtr interps[kMaxInterps] = {};
    KeySym *syms = XkbKeySymsPtr(xkb, key);
    bool found = false;
    for (int n = 0; n < nInterps; n++) {
        if (syms[n] == NoSymbol)
            continue;
        interps[n] = findInterp(xkb, syms[n], width ? n % width : 0, mods);
        found = found || interps[n];
    }
    unsigned changed = 0;
    if (!found) {
        if (srv->key_acts[key]) {
            srv->key_acts[key] = 0;
            changed |= XkbKeyActionsMask;
        }
    } else {
        changed |= XkbKeyActionsMask;
        XkbAction *acts = SrvXkbResizeKeyActions(xkb, key, nSyms);
        if (!acts)
            return FALSE;
        unsigned short newVMods = 0;
        for (int n = 0; n < nSyms; n++) {
            XkbSymInterpretPtr si = n < nInterps ? interps[n] : nullptr;
            if (!si) {
                acts[n].type = XkbSA_NoAction;
                continue;
            }
            acts[n] = *reinterpret_cast<XkbAction *>(&si->act);
            unsigned effective = 0;
            if (n == 0 || !(si->match & XkbSI_LevelOneOnly)) {
                effective = mods;
                // A client may store any index; only the sixteen real ones name a modifier.
                if (si->virtual_mod < XkbNumVirtualMods)
                    newVMods |= 1 << si->virtual_mod;
            }
            switch (acts[n].type) {
            case XkbSA_SetMods:
            case XkbSA_LatchMods:
            case XkbSA_LockMods:
            case XkbSA_ISOLock: {
                if (acts[n].mods.flags & XkbSA_UseModMapMods)
                    acts[n].mods.mask = acts[n].mods.real_mods = effective;
                unsigned vmask = XkbModActionVMods(&acts[n].mods);
                unsigned real;
                if (vmask && SrvXkbVirtualModsToReal(xkb, vmask, &real))
                    acts[n].mods.mask |= real;
                break;
            }
            }
        }
        if (srv->vmodmap && !(explicitBits & XkbExplicitVModMapMask) &&
            srv->vmodmap[key] != newVMods) {
            srv->vmodmap[key] = newVMods;
            changed |= XkbVirtualModMapMask;
        }
        if (interps[0]) {
            if ((interps[0]->flags & XkbSI_LockingKey) &&
                !(explicitBits & XkbExplicitBehaviorMask)) {
                srv->behaviors[key].type = XkbKB_Lock;
                changed |= XkbKeyBehaviorsMask;
            }
            if (!(explicitBits & XkbExplicitAutoRepeatMask) && xkb->ctrls)
                setRepeat(xkb, key, interps[0]->flags & XkbSI_AutoRepeat, changes);
        }
    }
    if (!found || !interps[0]) {
        if (!(explicitBits & XkbExplicitAutoRepeatMask) && xkb->ctrls)
            setRepeat(xkb, key, true, changes);
        if (!(explicitBits & XkbExplicitBehaviorMask) && srv->behaviors[key].type == XkbKB_Lock) {
            srv->behaviors[key].type = XkbKB_Default;
            changed |= XkbKeyBehaviorsMask;
        }
    }
    if (changes) {
        XkbMapChangesPtr mc = &changes->map;
        if (changed & XkbKeyActionsMask)
            mergeKey(mc, XkbKeyActionsMask, key, &mc->first_key_act, &mc->num_key_acts);
        if (changed & XkbKeyBehaviorsMask)
            mergeKey(mc, XkbKeyBehaviorsMask, key, &mc->first_key_behavior, &mc->num_key_behaviors);
        if (changed & XkbVirtualModMapMask)
            mergeKey(mc, XkbVirtualModMapMask, key, &mc->first_vmodmap_key, &mc->num_vmodmap_keys);
        mc->changed |= changed;
    }
    return TRUE;
}

namespace {

unsigned maskFor(XkbDescPtr xkb, unsigned real, unsigned vmods)
{
    unsigned bound = 0;
    SrvXkbVirtualModsToReal(xkb, vmods, &bound);
    return real | bound;
}

}  // namespace

Bool SrvXkbApplyVirtualModChanges(XkbDescPtr xkb, unsigned changed, XkbChangesPtr changes)
{
    if (!xkb || !xkb->map || changed == 0)
        return FALSE;
    bool checkState = false;
    for (int i = 0; i < xkb->map->num_types; i++) {
        XkbKeyTypePtr type = &xkb->map->types[i];
        if (!(type->mods.vmods & changed))
            continue;
        type->mods.mask = maskFor(xkb, type->mods.real_mods, type->mods.vmods);
        if (type->map && type->mods.vmods) {
            for (int e = 0; e < type->map_count; e++) {
                XkbKTMapEntryPtr entry = &type->map[e];
                if (entry->mods.vmods) {
                    unsigned bound = maskFor(xkb, 0, entry->mods.vmods);
                    entry->mods.mask = entry->mods.real_mods | bound;
                    entry->active = bound != 0;
                } else {
                    entry->active = TRUE;
                }
            }
        }
        if (changes)
            mergeKey(&changes->map, XkbKeyTypesMask, i, &changes->map.first_type,
                     &changes->map.num_types);
    }
    if (xkb->ctrls) {
        for (auto [mods, bit] : {std::pair{&xkb->ctrls->internal, XkbInternalModsMask},
                                 std::pair{&xkb->ctrls->ignore_lock, XkbIgnoreLockModsMask}}) {
            if (!(mods->vmods & changed))
                continue;
            unsigned mask = maskFor(xkb, mods->real_mods, mods->vmods);
            if (mask != mods->mask) {
                mods->mask = mask;
                if (changes) {
                    changes->ctrls.changed_ctrls |= bit;
                    checkState = true;
                }
            }
        }
    }
    if (xkb->indicators) {
        for (int i = 0; i < XkbNumIndicators; i++) {
            XkbIndicatorMapPtr map = &xkb->indicators->maps[i];
            if (!(map->mods.vmods & changed))
                continue;
            unsigned mask = maskFor(xkb, map->mods.real_mods, map->mods.vmods);
            if (mask != map->mods.mask) {
                map->mods.mask = mask;
                if (changes) {
                    changes->indicators.map_changes |= 1u << i;
                    checkState = true;
                }
            }
        }
    }
    if (xkb->compat) {
        for (int g = 0; g < XkbNumKbdGroups; g++) {
            XkbModsPtr mods = &xkb->compat->groups[g];
            unsigned mask = maskFor(xkb, mods->real_mods, mods->vmods);
            if (mask != mods->mask) {
                mods->mask = mask;
                if (changes) {
                    changes->compat.changed_groups |= 1 << g;
                    checkState = true;
                }
            }
        }
    }
    if (xkb->server && xkb->server->key_acts) {
        int lo = -1, hi = -1;
        for (int key = xkb->min_key_code; key <= xkb->max_key_code; key++) {
            if (!XkbKeyHasActions(xkb, key))
                continue;
            XkbAction *acts = XkbKeyActionsPtr(xkb, key);
            for (int n = 0; n < XkbKeyNumActions(xkb, key); n++) {
                switch (acts[n].type) {
                case XkbSA_SetMods:
                case XkbSA_LatchMods:
                case XkbSA_LockMods:
                case XkbSA_ISOLock: {
                    unsigned vmask = XkbModActionVMods(&acts[n].mods);
                    if (!(vmask & changed))
                        break;
                    acts[n].mods.mask = maskFor(xkb, acts[n].mods.real_mods, vmask);
                    if (lo < 0)
                        lo = key;
                    hi = key;
                    break;
                }
                }
            }
        }
        if (changes && lo >= 0) {
            XkbMapChangesPtr mc = &changes->map;
            if (mc->changed & XkbKeyActionsMask) {
                int first = mc->first_key_act, last = first + mc->num_key_acts - 1;
                lo = lo < first ? lo : first;
                hi = hi > last ? hi : last;
            }
            mc->changed |= XkbKeyActionsMask;
            mc->first_key_act = lo;
            mc->num_key_acts = hi - lo + 1;
        }
    }
    return checkState;
}

void XkbUpdateDescActions(XkbDescPtr xkb, KeyCode first, CARD8 num, XkbChangesPtr changes)
{
    for (int key = first; key < first + num && key <= xkb->max_key_code; key++)
        SrvXkbApplyCompatMapToKey(xkb, key, changes);
    XkbMapChangesPtr mc = &changes->map;
    if ((mc->changed & (XkbModifierMapMask | XkbVirtualModMapMask)) && xkb->server &&
        xkb->server->vmodmap && xkb->map && xkb->map->modmap) {
        unsigned char newVMods[XkbNumVirtualMods] = {};
        unsigned present = 0;
        for (int key = xkb->min_key_code; key <= xkb->max_key_code; key++) {
            unsigned vm = xkb->server->vmodmap[key];
            if (!vm)
                continue;
            for (int i = 0; i < XkbNumVirtualMods; i++)
                if (vm & (1u << i)) {
                    newVMods[i] |= xkb->map->modmap[key];
                    present |= 1u << i;
                }
        }
        for (int i = 0; i < XkbNumVirtualMods; i++) {
            if ((present & (1u << i)) && newVMods[i] != xkb->server->vmods[i]) {
                xkb->server->vmods[i] = newVMods[i];
                mc->changed |= XkbVirtualModsMask;
                mc->vmods |= 1u << i;
            }
        }
    }
    if (mc->changed & XkbVirtualModsMask)
        SrvXkbApplyVirtualModChanges(xkb, mc->vmods, changes);
    int last = first + num - 1;
    if (mc->changed & XkbKeyActionsMask) {
        int f = mc->first_key_act, l = f + mc->num_key_acts - 1;
        if (first < f)
            f = first;
        if (last > l)
            l = last;
        mc->first_key_act = f;
        mc->num_key_acts = l - f + 1;
    } else {
        mc->changed |= XkbKeyActionsMask;
        mc->first_key_act = first;
        mc->num_key_acts = num;
    }
}

void XkbUpdateActions(DeviceIntPtr pXDev, KeyCode first, CARD8 num, XkbChangesPtr changes,
                      unsigned *needChecksRtrn, XkbEventCausePtr /*cause*/)
{
    if (needChecksRtrn)
        *needChecksRtrn = 0;
    XkbSrvInfoPtr xkbi = pXDev->key->xkbInfo;
    XkbDescPtr xkb = xkbi->desc;
    if (pXDev->kbdfeed && xkb->ctrls)
        memcpy(xkb->ctrls->per_key_repeat, pXDev->kbdfeed->ctrl.autoRepeats, XkbPerKeyBitArraySize);
    XkbUpdateDescActions(xkb, first, num, changes);
    if ((changes->ctrls.changed_ctrls & XkbPerKeyRepeatMask) && pXDev->kbdfeed && xkb->ctrls) {
        memcpy(pXDev->kbdfeed->ctrl.autoRepeats, xkb->ctrls->per_key_repeat, XkbPerKeyBitArraySize);
        if (pXDev->kbdfeed->CtrlProc)
            pXDev->kbdfeed->CtrlProc(pXDev, &pXDev->kbdfeed->ctrl);
    }
}

// ---- core mapping changes -----------------------------------------------------------

void XkbUpdateKeyTypesFromCore(DeviceIntPtr pXDev, KeySymsPtr pCore, KeyCode first, CARD8 num,
                               XkbChangesPtr changes)
{
    XkbDescPtr xkb = pXDev->key->xkbInfo->desc;
    int last = std::min((int)first + num - 1, (int)xkb->max_key_code);
    // The core table must cover the keys it is read for.
    last = std::min(last, (int)pCore->maxKeyCode);
    if (first < xkb->min_key_code || first < pCore->minKeyCode || last < first ||
        pCore->mapWidth <= 0)
        return;
    XkbMapChangesPtr mc = &changes->map;
    for (int key = first; key <= last; key++) {
        KeySym *row = &pCore->map[(size_t)(key - pCore->minKeyCode) * pCore->mapWidth];
        unsigned explicitTypes = xkb->server && xkb->server->c_explicit
                                     ? xkb->server->c_explicit[key] & XkbExplicitKeyTypesMask
                                     : 0;
        int types[XkbNumKbdGroups];
        for (int g = 0; g < XkbNumKbdGroups; g++)
            types[g] = XkbKeyKeyTypeIndex(xkb, key, g);
        // Room for four groups of a protected type of up to 255 levels.
        KeySym syms[XkbNumKbdGroups * 255];
        int nG =
            SrvXkbKeyTypesForCoreSymbols(xkb, pCore->mapWidth, row, explicitTypes, types, syms);
        if (SrvXkbChangeTypesOfKey(xkb, key, nG, XkbAllGroupsMask, types, mc) != Success)
            continue;
        int n = XkbKeyNumSyms(xkb, key);
        if (n > 0)
            memcpy(XkbKeySymsPtr(xkb, key), syms,
                   (size_t)std::min(n, (int)(sizeof(syms) / sizeof(syms[0]))) * sizeof(KeySym));
    }
    int num_keys = last - first + 1;
    if (mc->changed & XkbKeySymsMask) {
        int f = mc->first_key_sym, l = f + mc->num_key_syms - 1;
        f = std::min(f, (int)first);
        l = std::max(l, last);
        mc->first_key_sym = (KeyCode)f;
        mc->num_key_syms = (CARD8)(l - f + 1);
    } else {
        mc->changed |= XkbKeySymsMask;
        mc->first_key_sym = first;
        mc->num_key_syms = (CARD8)num_keys;
    }
}

void XkbApplyMappingChange(DeviceIntPtr kbd, KeySymsPtr map, KeyCode first_key, CARD8 num_keys,
                           CARD8 *modmap, ClientPtr client)
{
    if (!kbd->key || !kbd->key->xkbInfo)
        return;
    XkbDescPtr xkb = kbd->key->xkbInfo->desc;
    XkbChangesRec changes;
    XkbEventCauseRec cause;
    memset(&changes, 0, sizeof(changes));
    memset(&cause, 0, sizeof(cause));
    unsigned check = 0;
    if (map && first_key && num_keys) {
        cause.mjr = X_ChangeKeyboardMapping;
        cause.client = client;
        XkbUpdateKeyTypesFromCore(kbd, map, first_key, num_keys, &changes);
        XkbUpdateActions(kbd, first_key, num_keys, &changes, &check, &cause);
    }
    if (modmap) {
        if (!xkb->map->modmap && SrvXkbAllocClientMap(xkb, XkbModifierMapMask, 0) != Success)
            return;
        if (!cause.mjr) {
            cause.mjr = X_SetModifierMapping;
            cause.client = client;
        }
        memcpy(xkb->map->modmap, modmap, (size_t)xkb->max_key_code + 1);
        changes.map.changed |= XkbModifierMapMask;
        changes.map.first_modmap_key = xkb->min_key_code;
        changes.map.num_modmap_keys = (CARD8)(xkb->max_key_code - xkb->min_key_code + 1);
        XkbUpdateActions(kbd, xkb->min_key_code, changes.map.num_modmap_keys, &changes, &check,
                         &cause);
    }
    XkbSendNotification(kbd, &changes, &cause);
}

void XkbSetRepeatKeys(DeviceIntPtr pXDev, int key, int onoff)
{
    if (!pXDev->key || !pXDev->key->xkbInfo || !pXDev->key->xkbInfo->desc->ctrls)
        return;
    XkbControlsPtr ctrls = pXDev->key->xkbInfo->desc->ctrls;
    XkbControlsRec old = *ctrls;
    if (key == -1) {
        if (onoff)
            ctrls->enabled_ctrls |= XkbRepeatKeysMask;
        else
            ctrls->enabled_ctrls &= ~XkbRepeatKeysMask;
    } else if (key >= 0 && key < 256 && pXDev->kbdfeed) {
        ctrls->per_key_repeat[key / 8] = pXDev->kbdfeed->ctrl.autoRepeats[key / 8];
    }
    xkbControlsNotify cn;
    memset(&cn, 0, sizeof(cn));
    if (XkbComputeControlsNotify(pXDev, &old, ctrls, &cn, TRUE)) {
        cn.keycode = 0;
        cn.eventType = 0;
        cn.requestMajor = 0;
        cn.requestMinor = 0;
        XkbSendControlsNotify(pXDev, &cn);
    }
}

void XkbDisableComputedAutoRepeats(DeviceIntPtr pXDev, unsigned key)
{
    if (!pXDev->key || !pXDev->key->xkbInfo || key > 255)
        return;
    XkbDescPtr xkb = pXDev->key->xkbInfo->desc;
    if (!xkb->server || !xkb->server->c_explicit || key < xkb->min_key_code ||
        key > xkb->max_key_code)
        return;
    xkb->server->c_explicit[key] |= XkbExplicitAutoRepeatMask;
    xkbMapNotify mn;
    memset(&mn, 0, sizeof(mn));
    mn.changed = XkbExplicitComponentsMask;
    mn.firstKeyExplicit = (CARD8)key;
    mn.nKeyExplicit = 1;
    XkbSendMapNotify(pXDev, &mn);
}

Bool XkbEnableDisableControls(XkbSrvInfoPtr xkbi, unsigned long change, unsigned long newValues,
                              XkbChangesPtr changes, XkbEventCausePtr cause)
{
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    if (!ctrls)
        return FALSE;
    unsigned old = ctrls->enabled_ctrls;
    ctrls->enabled_ctrls = (unsigned)((old & ~change) | (change & newValues));
    if (ctrls->enabled_ctrls == old)
        return FALSE;
    if (cause) {
        xkbControlsNotify cn;
        memset(&cn, 0, sizeof(cn));
        cn.numGroups = ctrls->num_groups;
        cn.changedControls = XkbControlsEnabledMask;
        cn.enabledControls = ctrls->enabled_ctrls;
        cn.enabledControlChanges = ctrls->enabled_ctrls ^ old;
        cn.keycode = cause->kc;
        cn.eventType = cause->event;
        cn.requestMajor = cause->mjr;
        cn.requestMinor = cause->mnr;
        XkbSendControlsNotify(xkbi->device, &cn);
    } else if (changes) {
        changes->ctrls.enabled_ctrls_changes ^= ctrls->enabled_ctrls ^ old;
        if (changes->ctrls.enabled_ctrls_changes)
            changes->ctrls.changed_ctrls |= XkbControlsEnabledMask;
        else
            changes->ctrls.changed_ctrls &= ~XkbControlsEnabledMask;
    }
    // The LEDs that look at controls, on this keyboard and the other devices.
    XkbUpdateIndicators(xkbi->device, XkbIndicatorsToUpdate(xkbi->device, 0, TRUE), TRUE, changes,
                        cause);
    return TRUE;
}

void XkbCheckSecondaryEffects(XkbSrvInfoPtr xkbi, unsigned which, XkbChangesPtr changes,
                              XkbEventCausePtr cause)
{
    if (which & XkbStateNotifyMask)
        XkbComputeDerivedState(xkbi);
    if (which & XkbIndicatorStateNotifyMask)
        XkbUpdateIndicators(xkbi->device, XkbAllIndicatorsMask, TRUE, changes, cause);
}

void XkbMergeLockedPtrBtns(DeviceIntPtr master)
{
    if (!master->key || !master->key->xkbInfo)
        return;
    CARD8 buttons = 0;
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
        if (d == master || !d->key || !d->key->xkbInfo || IsMaster(d))
            continue;
        if (GetMaster(d, PICK_MASTER_KBD) == master)
            buttons |= d->key->xkbInfo->lockedPtrButtons;
    }
    master->key->xkbInfo->lockedPtrButtons = buttons;
}

XkbGeometryPtr XkbLookupNamedGeometry(DeviceIntPtr dev, Atom name, Bool *shouldFree)
{
    *shouldFree = FALSE;
    XkbDescPtr xkb = dev->key && dev->key->xkbInfo ? dev->key->xkbInfo->desc : nullptr;
    XkbGeometryPtr geom = xkb ? xkb->geom : nullptr;
    if (geom && (name == None || geom->name == name))
        return geom;
    *shouldFree = TRUE;
    return nullptr;
}
