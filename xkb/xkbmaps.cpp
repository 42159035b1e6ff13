// Allocation and resizing of a keymap's client map (key types, keysyms,
// modifier map) and server map (actions, behaviours, explicit components,
// virtual modifiers), and widening of its keycode range.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "xkbsrv.h"

namespace {

bool legalRange(XkbDescPtr xkb)
{
    return XkbIsLegalKeycode(xkb->min_key_code) && xkb->max_key_code >= xkb->min_key_code;
}

template <typename T>
T *perKey(XkbDescPtr xkb)
{
    return static_cast<T *>(calloc(xkb->max_key_code + 1, sizeof(T)));
}

int keyNumSyms(XkbClientMapPtr map, int key) { return XkbCMKeyNumSyms(map, key); }

// The shared symbol and action arrays are counted in 16 bits.
constexpr int kMaxSharedEntries = 0xffff;

// The largest level count of a key's group types, with type_ndx taken at
// levels; a group naming no type counts as the key's width.
int keyWidthWith(XkbClientMapPtr map, int key, int type_ndx, int levels)
{
    const XkbSymMapRec &sm = map->key_sym_map[key];
    int width = 0;
    for (int g = 0; g < XkbNumGroups(sm.group_info); g++) {
        int t = sm.kt_index[g];
        int n = t == type_ndx ? levels : t < map->num_types ? map->types[t].num_levels : sm.width;
        width = std::max(width, n);
    }
    return width;
}

}  // namespace

Status SrvXkbAllocClientMap(XkbDescPtr xkb, unsigned which, unsigned nTotalTypes)
{
    if (!xkb || (nTotalTypes > 0 && nTotalTypes < XkbNumRequiredTypes))
        return BadValue;
    if ((which & XkbKeySymsMask) && !legalRange(xkb))
        return BadValue;
    if (!xkb->map) {
        xkb->map = static_cast<XkbClientMapPtr>(calloc(1, sizeof(XkbClientMapRec)));
        if (!xkb->map)
            return BadAlloc;
    }
    XkbClientMapPtr map = xkb->map;
    if ((which & XkbKeyTypesMask) && nTotalTypes > 0) {
        if (!map->types) {
            map->types = static_cast<XkbKeyTypePtr>(calloc(nTotalTypes, sizeof(XkbKeyTypeRec)));
            if (!map->types)
                return BadAlloc;
            map->num_types = 0;
            map->size_types = nTotalTypes;
        } else if (map->size_types < nTotalTypes) {
            auto *grown = static_cast<XkbKeyTypePtr>(
                realloc(map->types, nTotalTypes * sizeof(XkbKeyTypeRec)));
            if (!grown) {
                free(map->types);
                map->types = nullptr;
                map->num_types = map->size_types = 0;
                return BadAlloc;
            }
            map->types = grown;
            map->size_types = nTotalTypes;
            memset(&map->types[map->num_types], 0,
                   (map->size_types - map->num_types) * sizeof(XkbKeyTypeRec));
        }
    }
    if (which & XkbKeySymsMask) {
        if (!map->syms) {
            int nKeys = xkb->max_key_code - xkb->min_key_code + 1;
            map->size_syms = (nKeys * 15) / 10;
            map->syms = static_cast<KeySym *>(calloc(map->size_syms, sizeof(KeySym)));
            if (!map->syms) {
                map->size_syms = 0;
                return BadAlloc;
            }
            map->num_syms = 1;
            map->syms[0] = NoSymbol;
        }
        if (!map->key_sym_map) {
            map->key_sym_map = perKey<XkbSymMapRec>(xkb);
            if (!map->key_sym_map)
                return BadAlloc;
        }
    }
    if (which & XkbModifierMapMask) {
        if (!legalRange(xkb))
            return BadMatch;
        if (!map->modmap) {
            map->modmap = perKey<unsigned char>(xkb);
            if (!map->modmap)
                return BadAlloc;
        }
    }
    return Success;
}

Status SrvXkbAllocServerMap(XkbDescPtr xkb, unsigned which, unsigned nNewActions)
{
    if (!xkb)
        return BadMatch;
    if (!xkb->server) {
        xkb->server = static_cast<XkbServerMapPtr>(calloc(1, sizeof(XkbServerMapRec)));
        if (!xkb->server)
            return BadAlloc;
    }
    XkbServerMapPtr map = xkb->server;
    if (which & XkbExplicitComponentsMask) {
        if (!legalRange(xkb))
            return BadMatch;
        if (!map->c_explicit) {
            map->c_explicit = perKey<unsigned char>(xkb);
            if (!map->c_explicit)
                return BadAlloc;
        }
    }
    if (which & XkbKeyActionsMask) {
        if (!legalRange(xkb))
            return BadMatch;
        if (nNewActions < 1)
            nNewActions = 1;
        if (!map->acts) {
            map->acts = static_cast<XkbAction *>(calloc(nNewActions + 1, sizeof(XkbAction)));
            if (!map->acts)
                return BadAlloc;
            map->num_acts = 1;
            map->size_acts = nNewActions + 1;
        } else if (static_cast<unsigned>(map->size_acts - map->num_acts) < nNewActions) {
            unsigned need = map->num_acts + nNewActions;
            auto *grown = static_cast<XkbAction *>(realloc(map->acts, need * sizeof(XkbAction)));
            if (!grown) {
                free(map->acts);
                map->acts = nullptr;
                map->num_acts = map->size_acts = 0;
                return BadAlloc;
            }
            map->acts = grown;
            map->size_acts = need;
            memset(&map->acts[map->num_acts], 0, (need - map->num_acts) * sizeof(XkbAction));
        }
        if (!map->key_acts) {
            map->key_acts = perKey<unsigned short>(xkb);
            if (!map->key_acts)
                return BadAlloc;
        }
    }
    if (which & XkbKeyBehaviorsMask) {
        if (!legalRange(xkb))
            return BadMatch;
        if (!map->behaviors) {
            map->behaviors = perKey<XkbBehavior>(xkb);
            if (!map->behaviors)
                return BadAlloc;
        }
    }
    if (which & XkbVirtualModMapMask) {
        if (!legalRange(xkb))
            return BadMatch;
        if (!map->vmodmap) {
            map->vmodmap = perKey<unsigned short>(xkb);
            if (!map->vmodmap)
                return BadAlloc;
        }
    }
    return Success;
}

Status SrvXkbCopyKeyTypes(XkbKeyTypePtr from, XkbKeyTypePtr into, int num_types)
{
    if (!from || !into || num_types < 0)
        return BadMatch;
    for (int i = 0; i < num_types; i++, from++, into++) {
        free(into->map);
        free(into->preserve);
        free(into->level_names);
        *into = *from;
        into->map = nullptr;
        into->preserve = nullptr;
        into->level_names = nullptr;
        if (from->map && into->map_count > 0) {
            into->map =
                static_cast<XkbKTMapEntryPtr>(calloc(into->map_count, sizeof(XkbKTMapEntryRec)));
            if (!into->map)
                return BadAlloc;
            memcpy(into->map, from->map, into->map_count * sizeof(XkbKTMapEntryRec));
        }
        if (from->preserve && into->map_count > 0) {
            into->preserve = static_cast<XkbModsPtr>(calloc(into->map_count, sizeof(XkbModsRec)));
            if (!into->preserve)
                return BadAlloc;
            memcpy(into->preserve, from->preserve, into->map_count * sizeof(XkbModsRec));
        }
        if (from->level_names && into->num_levels > 0) {
            into->level_names = static_cast<Atom *>(calloc(into->num_levels, sizeof(Atom)));
            if (!into->level_names)
                return BadAlloc;
            memcpy(into->level_names, from->level_names, into->num_levels * sizeof(Atom));
        }
    }
    return Success;
}

namespace {

bool keyUsesType(XkbClientMapPtr map, int key, int type_ndx)
{
    for (int g = XkbCMKeyNumGroups(map, key) - 1; g >= 0; g--)
        if (map->key_sym_map[key].kt_index[g] == type_ndx)
            return true;
    return false;
}

}  // namespace

Status SrvXkbResizeKeyType(XkbDescPtr xkb, int type_ndx, int map_count, Bool want_preserve,
                           int new_num_lvls)
{
    if (!xkb || !xkb->map || type_ndx < 0 || type_ndx >= xkb->map->num_types || map_count < 0 ||
        new_num_lvls < 1)
        return BadValue;
    switch (type_ndx) {
    case XkbOneLevelIndex:
        if (new_num_lvls != 1)
            return BadMatch;
        break;
    case XkbTwoLevelIndex:
    case XkbAlphabeticIndex:
    case XkbKeypadIndex:
        if (new_num_lvls != 2)
            return BadMatch;
        break;
    }
    XkbClientMapPtr map = xkb->map;
    XkbKeyTypePtr type = &map->types[type_ndx];
    if (map_count == 0) {
        free(type->map);
        type->map = nullptr;
        free(type->preserve);
        type->preserve = nullptr;
        type->map_count = 0;
    } else {
        if (map_count > type->map_count || !type->map) {
            auto *grown = static_cast<XkbKTMapEntryPtr>(
                realloc(type->map, map_count * sizeof(XkbKTMapEntryRec)));
            if (!grown) {
                free(type->map);
                type->map = nullptr;
                free(type->preserve);
                type->preserve = nullptr;
                type->map_count = 0;
                return BadAlloc;
            }
            type->map = grown;
        }
        if (want_preserve) {
            if (map_count > type->map_count || !type->preserve) {
                auto *grown = static_cast<XkbModsPtr>(
                    realloc(type->preserve, map_count * sizeof(XkbModsRec)));
                if (!grown) {
                    free(type->preserve);
                    type->preserve = nullptr;
                    return BadAlloc;
                }
                type->preserve = grown;
            }
        } else {
            free(type->preserve);
            type->preserve = nullptr;
        }
        type->map_count = map_count;
    }
    if (new_num_lvls > type->num_levels || !type->level_names) {
        auto *grown = static_cast<Atom *>(realloc(type->level_names, new_num_lvls * sizeof(Atom)));
        if (!grown) {
            free(type->level_names);
            type->level_names = nullptr;
            return BadAlloc;
        }
        type->level_names = grown;
    }

    if (map->key_sym_map && map->syms) {
        int minKC = xkb->min_key_code, maxKC = xkb->max_key_code;
        if (new_num_lvls > type->num_levels) {
            bool anyRecorded = false;
            static_assert(XkbMaxLegalKeyCode + 1 == 256);
            bool recorded[256] = {};
            int nTotal = 1;
            for (int k = minKC; k <= maxKC; k++) {
                int width = XkbCMKeyGroupsWidth(map, k);
                int groups = XkbCMKeyNumGroups(map, k);
                if (width < type->num_levels || width >= new_num_lvls ||
                    !keyUsesType(map, k, type_ndx)) {
                    nTotal += width * groups;
                    continue;
                }
                nTotal += groups * new_num_lvls;
                recorded[k] = true;
                anyRecorded = true;
            }
            if (anyRecorded) {
                if (nTotal > kMaxSharedEntries)
                    return BadAlloc;
                int size = std::min((nTotal * 15) / 10, kMaxSharedEntries);
                auto *syms = static_cast<KeySym *>(calloc(size, sizeof(KeySym)));
                if (!syms)
                    return BadAlloc;
                map->size_syms = size;
                syms[0] = NoSymbol;
                int pos = 1;
                for (int k = minKC; k <= maxKC; k++) {
                    XkbSymMapPtr sm = &map->key_sym_map[k];
                    int width = XkbCMKeyGroupsWidth(map, k);
                    int groups = XkbCMKeyNumGroups(map, k);
                    KeySym *old = &map->syms[sm->offset];
                    if (recorded[k]) {
                        for (int g = 0; g < groups; g++)
                            memcpy(&syms[pos + g * new_num_lvls], &old[g * width],
                                   width * sizeof(KeySym));
                        sm->offset = pos;
                        pos += groups * new_num_lvls;
                    } else {
                        int n = width * groups;
                        if (n > 0)
                            memcpy(&syms[pos], old, n * sizeof(KeySym));
                        sm->offset = pos;
                        pos += n;
                    }
                }
                free(map->syms);
                map->syms = syms;
                map->num_syms = pos;
                type->num_levels = new_num_lvls;
                // The spread keys take the new width, and their actions
                // follow their symbols (one key at a time, so that every
                // other key's actions match its width meanwhile).
                bool actsOk = true;
                for (int k = minKC; k <= maxKC; k++) {
                    if (!recorded[k])
                        continue;
                    int oldWidth = XkbCMKeyGroupsWidth(map, k);
                    map->key_sym_map[k].width = (unsigned char)new_num_lvls;
                    if (!SrvXkbRelayoutKeyActions(xkb, k, XkbCMKeyNumGroups(map, k), oldWidth))
                        actsOk = false;
                }
                return actsOk ? Success : BadAlloc;
            }
        } else if (new_num_lvls < type->num_levels) {
            for (int k = minKC; k <= maxKC; k++) {
                int width = XkbCMKeyGroupsWidth(map, k);
                if (width < type->num_levels || !keyUsesType(map, k, type_ndx))
                    continue;
                int nClear = width - new_num_lvls;
                if (nClear <= 0)
                    continue;
                KeySym *syms = &map->syms[map->key_sym_map[k].offset];
                for (int g = 0; g < XkbCMKeyNumGroups(map, k); g++)
                    if (map->key_sym_map[k].kt_index[g] == type_ndx)
                        memset(&syms[g * width + new_num_lvls], 0, nClear * sizeof(KeySym));
            }
            // A key whose widest type lost levels gets the narrower width:
            // its groups move together (in place, towards the front) and
            // its actions follow.
            bool actsOk = true;
            for (int k = minKC; k <= maxKC; k++) {
                if (!keyUsesType(map, k, type_ndx))
                    continue;
                int width = XkbCMKeyGroupsWidth(map, k);
                int narrow = keyWidthWith(map, k, type_ndx, new_num_lvls);
                if (narrow >= width)
                    continue;
                int groups = XkbCMKeyNumGroups(map, k);
                if (map->key_sym_map[k].offset) {
                    KeySym *syms = &map->syms[map->key_sym_map[k].offset];
                    for (int g = 1; g < groups; g++)
                        memmove(&syms[g * narrow], &syms[g * width], narrow * sizeof(KeySym));
                }
                map->key_sym_map[k].width = (unsigned char)narrow;
                if (!SrvXkbRelayoutKeyActions(xkb, k, groups, width))
                    actsOk = false;
            }
            if (!actsOk) {
                type->num_levels = new_num_lvls;
                return BadAlloc;
            }
        }
    }
    type->num_levels = new_num_lvls;
    return Success;
}

KeySym *SrvXkbResizeKeySyms(XkbDescPtr xkb, int key, int needed)
{
    XkbClientMapPtr map = xkb->map;
    if (needed == 0) {
        map->key_sym_map[key].offset = 0;
        return map->syms;
    }
    int nOld = keyNumSyms(map, key);
    if (nOld >= needed)
        return &map->syms[map->key_sym_map[key].offset];
    if (map->size_syms - map->num_syms >= needed) {
        if (nOld > 0)
            memcpy(&map->syms[map->num_syms], &map->syms[map->key_sym_map[key].offset],
                   nOld * sizeof(KeySym));
        memset(&map->syms[map->num_syms + nOld], 0, (needed - nOld) * sizeof(KeySym));
        map->key_sym_map[key].offset = map->num_syms;
        map->num_syms += needed;
        return &map->syms[map->key_sym_map[key].offset];
    }
    int size = std::min(map->size_syms + std::max(needed, 32), kMaxSharedEntries);
    int total = 1 + needed;
    for (int k = xkb->min_key_code; k <= xkb->max_key_code; k++)
        if (k != key)
            total += keyNumSyms(map, k);
    if (total > size)
        return nullptr;
    auto *syms = static_cast<KeySym *>(calloc(size, sizeof(KeySym)));
    if (!syms)
        return nullptr;
    syms[0] = NoSymbol;
    int pos = 1;
    for (int k = xkb->min_key_code; k <= xkb->max_key_code; k++) {
        int n = keyNumSyms(map, k);
        if (n == 0 && k != key)
            continue;
        int take = k == key ? needed : n;
        if (n > 0)
            memcpy(&syms[pos], &map->syms[map->key_sym_map[k].offset], n * sizeof(KeySym));
        map->key_sym_map[k].offset = pos;
        pos += take;
    }
    free(map->syms);
    map->syms = syms;
    map->num_syms = pos;
    map->size_syms = size;
    return &map->syms[map->key_sym_map[key].offset];
}

XkbAction *SrvXkbResizeKeyActions(XkbDescPtr xkb, int key, int needed)
{
    XkbServerMapPtr srv = xkb->server;
    if (needed == 0) {
        srv->key_acts[key] = 0;
        return nullptr;
    }
    if (srv->key_acts[key] && keyNumSyms(xkb->map, key) >= needed)
        return &srv->acts[srv->key_acts[key]];
    if (srv->size_acts - srv->num_acts >= needed) {
        srv->key_acts[key] = srv->num_acts;
        srv->num_acts += needed;
        return &srv->acts[srv->key_acts[key]];
    }
    int size = std::min(srv->num_acts + needed + 8, kMaxSharedEntries);
    int total = 1 + needed;
    for (int k = xkb->min_key_code; k <= xkb->max_key_code; k++)
        if (k != key && srv->key_acts[k])
            total += keyNumSyms(xkb->map, k);
    if (total > size)
        return nullptr;
    auto *acts = static_cast<XkbAction *>(calloc(size, sizeof(XkbAction)));
    if (!acts)
        return nullptr;
    srv->size_acts = size;
    int pos = 1;
    for (int k = xkb->min_key_code; k <= xkb->max_key_code; k++) {
        if (srv->key_acts[k] == 0 && k != key)
            continue;
        int nCopy = k == key ? needed : keyNumSyms(xkb->map, k);
        int nOld = srv->key_acts[k] ? keyNumSyms(xkb->map, k) : 1;
        if (k == key)
            nOld = std::min(nOld, needed);
        memcpy(&acts[pos], &srv->acts[srv->key_acts[k]], std::min(nOld, nCopy) * sizeof(XkbAction));
        srv->key_acts[k] = pos;
        pos += nCopy;
    }
    free(srv->acts);
    srv->acts = acts;
    srv->num_acts = pos;
    return &srv->acts[srv->key_acts[key]];
}

Bool SrvXkbRelayoutKeyActions(XkbDescPtr xkb, int key, int oldGroups, int oldWidth)
{
    XkbServerMapPtr srv = xkb->server;
    if (!srv || !srv->key_acts || !srv->acts || !srv->key_acts[key])
        return TRUE;
    XkbClientMapPtr map = xkb->map;
    int groups = XkbCMKeyNumGroups(map, key);
    int width = XkbCMKeyGroupsWidth(map, key);
    if (groups == oldGroups && width == oldWidth)
        return TRUE;
    int needed = groups * width;
    if (needed == 0) {
        srv->key_acts[key] = 0;
        return TRUE;
    }
    // The old run holds oldGroups x oldWidth actions (at most 4 x 255).
    XkbAction saved[XkbNumKbdGroups * 255];
    int nOld = std::clamp(oldGroups * oldWidth, 0, (int)(sizeof(saved) / sizeof(saved[0])));
    memcpy(saved, &srv->acts[srv->key_acts[key]], nOld * sizeof(XkbAction));
    // Without actions the key gets a fresh run rather than its old one.
    srv->key_acts[key] = 0;
    XkbAction *acts = SrvXkbResizeKeyActions(xkb, key, needed);
    if (!acts)
        return FALSE;
    memset(acts, 0, needed * sizeof(XkbAction));
    int common = std::min({groups, oldGroups, (int)XkbNumKbdGroups});
    int levels = std::min(width, oldWidth);
    for (int g = 0; g < common; g++)
        memcpy(&acts[g * width], &saved[g * oldWidth], levels * sizeof(XkbAction));
    return TRUE;
}

namespace {

template <typename F>
void extendRange(F *flags, unsigned int bit, int kc, unsigned char *first, unsigned char *num)
{
    if (!(*flags & bit)) {
        *flags |= bit;
        *first = kc;
        *num = 1;
        return;
    }
    int last = *first + *num - 1;
    if (kc < *first) {
        *first = kc;
        *num = last - kc + 1;
    } else if (kc > last) {
        *num = kc - *first + 1;
    }
}

// Grows a per-key array to maxKC + 1 entries, zeroing from oldMax + 1.
template <typename T>
bool growPerKey(T **array, int oldMax, int maxKC)
{
    if (!*array)
        return true;
    T *grown = static_cast<T *>(realloc(*array, (maxKC + 1) * sizeof(T)));
    if (!grown) {
        free(*array);
        *array = nullptr;
        return false;
    }
    memset(&grown[oldMax + 1], 0, (maxKC - oldMax) * sizeof(T));
    *array = grown;
    return true;
}

}  // namespace

Status SrvXkbChangeKeycodeRange(XkbDescPtr xkb, int minKC, int maxKC, XkbChangesPtr changes)
{
    if (!xkb || minKC < XkbMinLegalKeyCode || maxKC > XkbMaxLegalKeyCode)
        return BadValue;
    if (minKC > maxKC)
        return BadMatch;
    XkbClientMapPtr map = xkb->map;
    XkbServerMapPtr srv = xkb->server;
    XkbNamesPtr names = xkb->names;
    XkbMapChangesPtr mc = changes ? &changes->map : nullptr;
    auto note = [&](unsigned bit, int kc, unsigned char *first, unsigned char *num) {
        extendRange(&mc->changed, bit, kc, first, num);
    };
    auto noteNames = [&](int kc) {
        if (changes)
            extendRange(&changes->names.changed, XkbKeyNamesMask, kc, &changes->names.first_key,
                        &changes->names.num_keys);
    };
    if (minKC < xkb->min_key_code) {
        int oldMin = xkb->min_key_code;
        if (mc)
            mc->min_key_code = minKC;
        int n = oldMin - minKC;
        if (map && map->key_sym_map) {
            memset(&map->key_sym_map[minKC], 0, n * sizeof(XkbSymMapRec));
            if (mc)
                note(XkbKeySymsMask, minKC, &mc->first_key_sym, &mc->num_key_syms);
        }
        if (map && map->modmap) {
            memset(&map->modmap[minKC], 0, n);
            if (mc)
                note(XkbModifierMapMask, minKC, &mc->first_modmap_key, &mc->num_modmap_keys);
        }
        if (srv && srv->behaviors) {
            memset(&srv->behaviors[minKC], 0, n * sizeof(XkbBehavior));
            if (mc)
                note(XkbKeyBehaviorsMask, minKC, &mc->first_key_behavior, &mc->num_key_behaviors);
        }
        if (srv && srv->key_acts) {
            memset(&srv->key_acts[minKC], 0, n * sizeof(unsigned short));
            if (mc)
                note(XkbKeyActionsMask, minKC, &mc->first_key_act, &mc->num_key_acts);
        }
        if (srv && srv->vmodmap) {
            memset(&srv->vmodmap[minKC], 0, n * sizeof(unsigned short));
            if (mc)
                note(XkbVirtualModMapMask, minKC, &mc->first_vmodmap_key, &mc->num_vmodmap_keys);
        }
        if (names && names->keys) {
            memset(&names->keys[minKC], 0, n * sizeof(XkbKeyNameRec));
            noteNames(minKC);
        }
        xkb->min_key_code = minKC;
    }
    if (maxKC > xkb->max_key_code) {
        int oldMax = xkb->max_key_code;
        if (mc)
            mc->max_key_code = maxKC;
        if (map && map->key_sym_map) {
            if (!growPerKey(&map->key_sym_map, oldMax, maxKC))
                return BadAlloc;
            if (mc)
                note(XkbKeySymsMask, maxKC, &mc->first_key_sym, &mc->num_key_syms);
        }
        if (map && map->modmap) {
            if (!growPerKey(&map->modmap, oldMax, maxKC))
                return BadAlloc;
            if (mc)
                note(XkbModifierMapMask, maxKC, &mc->first_modmap_key, &mc->num_modmap_keys);
        }
        if (srv && srv->behaviors) {
            if (!growPerKey(&srv->behaviors, oldMax, maxKC))
                return BadAlloc;
            if (mc)
                note(XkbKeyBehaviorsMask, maxKC, &mc->first_key_behavior, &mc->num_key_behaviors);
        }
        if (srv && srv->key_acts) {
            if (!growPerKey(&srv->key_acts, oldMax, maxKC))
                return BadAlloc;
            if (mc)
                note(XkbKeyActionsMask, maxKC, &mc->first_key_act, &mc->num_key_acts);
        }
        if (srv && srv->vmodmap) {
            if (!growPerKey(&srv->vmodmap, oldMax, maxKC))
                return BadAlloc;
            if (mc)
                note(XkbVirtualModMapMask, maxKC, &mc->first_vmodmap_key, &mc->num_vmodmap_keys);
        }
        if (srv && srv->c_explicit) {
            if (!growPerKey(&srv->c_explicit, oldMax, maxKC))
                return BadAlloc;
        }
        if (names && names->keys) {
            if (!growPerKey(&names->keys, oldMax, maxKC))
                return BadAlloc;
            noteNames(maxKC);
        }
        xkb->max_key_code = maxKC;
    }
    return Success;
}

void SrvXkbFreeClientMap(XkbDescPtr xkb, unsigned what, Bool freeMap)
{
    if (!xkb || !xkb->map)
        return;
    XkbClientMapPtr map = xkb->map;
    if (freeMap)
        what = XkbAllClientInfoMask;
    if (what & XkbKeyTypesMask) {
        if (map->types) {
            for (int i = 0; i < map->num_types; i++) {
                free(map->types[i].map);
                free(map->types[i].preserve);
                free(map->types[i].level_names);
            }
            free(map->types);
            map->types = nullptr;
        }
        map->num_types = map->size_types = 0;
    }
    if (what & XkbKeySymsMask) {
        free(map->key_sym_map);
        map->key_sym_map = nullptr;
        free(map->syms);
        map->syms = nullptr;
        map->size_syms = map->num_syms = 0;
    }
    if (what & XkbModifierMapMask) {
        free(map->modmap);
        map->modmap = nullptr;
    }
    if (freeMap) {
        free(map);
        xkb->map = nullptr;
    }
}

void SrvXkbFreeServerMap(XkbDescPtr xkb, unsigned what, Bool freeMap)
{
    if (!xkb || !xkb->server)
        return;
    XkbServerMapPtr map = xkb->server;
    if (freeMap)
        what = XkbAllServerInfoMask;
    if (what & XkbExplicitComponentsMask) {
        free(map->c_explicit);
        map->c_explicit = nullptr;
    }
    if (what & XkbKeyActionsMask) {
        free(map->key_acts);
        map->key_acts = nullptr;
        free(map->acts);
        map->acts = nullptr;
        map->num_acts = map->size_acts = 0;
    }
    if (what & XkbKeyBehaviorsMask) {
        free(map->behaviors);
        map->behaviors = nullptr;
    }
    if (what & XkbVirtualModMapMask) {
        free(map->vmodmap);
        map->vmodmap = nullptr;
    }
    if (freeMap) {
        free(map);
        xkb->server = nullptr;
    }
}
