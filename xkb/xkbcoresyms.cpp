// Key types from core symbols: which key types and keysym layout a row of
// core keysyms gets, and the change of a key's types that keeps its keysyms
// and actions.
#include <algorithm>
#include <cstring>

#include "xkbsrv.h"

namespace {

bool IsKeypadSym(KeySym sym) { return sym >= 0xff80 && sym <= 0xffbd; }

// Smallest range covering the recorded range and the key.
void MergeKeyRange(unsigned char *first, unsigned char *num, int key)
{
    int lo = *first, hi = *first + *num - 1;
    lo = std::min(lo, key);
    hi = std::max(hi, key);
    *first = (unsigned char)lo;
    *num = (unsigned char)(hi - lo + 1);
}

}  // namespace

int SrvXkbKeyTypesForCoreSymbols(XkbDescPtr xkb, int map_width, KeySym *core_syms,
                                 unsigned protected_, int *types_inout, KeySym *xkb_syms_rtrn)
{
    auto core = [&](int i) { return i < map_width ? core_syms[i] : (KeySym)NoSymbol; };
    int nSyms[XkbNumKbdGroups];
    int width = 2;
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        if ((protected_ & (1u << g)) && types_inout[g] >= 0 &&
            types_inout[g] < xkb->map->num_types) {
            nSyms[g] = xkb->map->types[types_inout[g]].num_levels;
            width = std::max(width, nSyms[g]);
        } else {
            types_inout[g] = XkbTwoLevelIndex;
            nSyms[g] = 2;
        }
    }
    nSyms[0] = std::max(nSyms[0], 2);
    nSyms[1] = std::max(nSyms[1], 2);
    auto out = [&](int g, int l) -> KeySym & { return xkb_syms_rtrn[g * width + l]; };
    for (int i = 0; i < XkbNumKbdGroups * width; i++)
        xkb_syms_rtrn[i] = NoSymbol;

    out(0, 0) = core(0);
    out(0, 1) = core(1);
    for (int l = 2; l < nSyms[0]; l++)
        out(0, l) = core(2 + l);
    out(1, 0) = core(2);
    out(1, 1) = core(3);
    for (int l = 2; l < nSyms[1]; l++)
        out(1, l) = core(nSyms[0] + l);

    int nGroups = 0;
    // A row whose further groups repeat group 1 is one group.
    if ((protected_ & 0x0e) == 0) {
        int w = nSyms[0];
        bool replicated = core(0) == core(2) && core(1) == core(3);
        // A row too narrow for group 2's upper levels (as a wide group 1
        // is written out) repeats group 1 as far as it reaches.
        for (int l = 2; replicated && l < w && l + w < map_width; l++)
            replicated = core(2 + l) == core(l + w);
        // A third or fourth group repeats group 1 or is empty (the core
        // table writes copies only for the groups some key has); one the
        // row only begins counts too, its missing keysyms being NoSymbol,
        // so that none of the row is lost.
        for (int j = 2; replicated && j <= 3 && map_width > w * j; j++) {
            bool same = true, empty = true;
            for (int l = 0; l < w; l++) {
                KeySym sym = core(l + w * j);
                same = same && core(l < 2 ? l : 2 + l) == sym;
                empty = empty && sym == NoSymbol;
            }
            replicated = same || empty;
        }
        if (replicated) {
            nSyms[1] = nSyms[2] = nSyms[3] = 0;
            nGroups = 1;
        }
    }
    if (nGroups == 0) {
        int t = nSyms[0] + nSyms[1];
        if (t >= map_width && !(protected_ & 0x0c)) {
            nSyms[2] = nSyms[3] = 0;
            nGroups = 2;
        } else {
            for (int l = 0; l < nSyms[2]; l++)
                out(2, l) = core(t + l);
            t += nSyms[2];
            if (t < map_width || (protected_ & 0x08)) {
                for (int l = 0; l < nSyms[3]; l++)
                    out(3, l) = core(t + l);
                nGroups = 4;
            } else {
                nSyms[3] = 0;
                nGroups = 3;
            }
        }
    }

    bool empty[XkbNumKbdGroups] = {};
    for (int g = 0; g < nGroups; g++) {
        KeySym *s = &out(g, 0);
        bool prot = protected_ & (1u << g);
        if (nSyms[g] > 1 && s[1] == NoSymbol && s[0] != NoSymbol) {
            KeySym lower, upper;
            XkbConvertCase(s[0], &lower, &upper);
            if (upper != lower) {
                s[0] = lower;
                s[1] = upper;
                if (!prot)
                    types_inout[g] = XkbAlphabeticIndex;
            } else if (!prot) {
                types_inout[g] = XkbOneLevelIndex;
            }
        }
        if (!prot && types_inout[g] == XkbTwoLevelIndex) {
            if (IsKeypadSym(s[0]) || IsKeypadSym(s[1])) {
                types_inout[g] = XkbKeypadIndex;
            } else {
                KeySym lower, upper;
                XkbConvertCase(s[0], &lower, &upper);
                if (s[0] == lower && s[1] == upper)
                    types_inout[g] = XkbAlphabeticIndex;
            }
        }
        empty[g] = true;
        for (int l = 0; l < nSyms[g] && empty[g]; l++)
            empty[g] = s[l] == NoSymbol;
    }

    while (nGroups > 0 && empty[nGroups - 1] && !(protected_ & (1u << (nGroups - 1))))
        nGroups--;
    if (nGroups <= 1)
        return nGroups;

    if (empty[1] && !empty[0]) {
        if (!(protected_ & 0x03)) {
            nSyms[1] = nSyms[0];
            types_inout[1] = types_inout[0];
            out(1, 0) = out(0, 0);
            out(1, 1) = out(0, 1);
        } else if (types_inout[0] == types_inout[1]) {
            for (int l = 0; l < nSyms[0]; l++)
                out(1, l) = out(0, l);
        }
    }

    auto levels = [&](int g) { return xkb->map->types[types_inout[g]].num_levels; };
    bool sameType = true;
    bool allOneLevel = levels(0) == 1;
    bool canonical = types_inout[0] <= XkbLastRequiredType;
    for (int g = 1; (sameType || allOneLevel) && g < nGroups; g++) {
        sameType = sameType && types_inout[g] == types_inout[0];
        if (allOneLevel)
            allOneLevel = levels(g) == 1;
        if (types_inout[g] > XkbLastRequiredType)
            canonical = false;
    }
    if ((sameType || canonical) && !(protected_ & 0x0e)) {
        bool identical = true;
        for (int g = 1; identical && g < nGroups; g++) {
            if (nSyms[g] != nSyms[0]) {
                identical = false;
                break;
            }
            for (int l = 0; identical && l < nSyms[g]; l++)
                identical = out(g, l) == out(0, l);
        }
        if (identical)
            return 1;
    }
    if (allOneLevel) {
        // Every group keeps its first keysym, packed one per group.
        int pos = nSyms[0];
        KeySym first[XkbNumKbdGroups];
        for (int g = 1; g < nGroups; g++) {
            first[g] = xkb_syms_rtrn[pos];
            pos += nSyms[g];
        }
        for (int g = 1; g < nGroups; g++)
            xkb_syms_rtrn[g] = first[g];
        for (int g = 0; g < nGroups; g++)
            nSyms[g] = 1;
    }
    return nGroups;
}

Status SrvXkbChangeTypesOfKey(XkbDescPtr xkb, int key, int nGroups, unsigned groups,
                              int *newTypesIn, XkbMapChangesPtr changes)
{
    if (!xkb || !xkb->map || !xkb->map->types || !xkb->map->key_sym_map || !newTypesIn ||
        key < xkb->min_key_code || key > xkb->max_key_code || !(groups & XkbAllGroupsMask) ||
        nGroups < 0 || nGroups > XkbNumKbdGroups)
        return BadMatch;
    XkbClientMapPtr map = xkb->map;
    XkbSymMapPtr sm = &map->key_sym_map[key];
    if (nGroups == 0) {
        for (int g = 0; g < XkbNumKbdGroups; g++)
            sm->kt_index[g] = XkbOneLevelIndex;
        sm->group_info = XkbSetNumGroups(sm->group_info, 0);
        SrvXkbResizeKeySyms(xkb, key, 0);
        return Success;
    }
    int oldGroups = XkbKeyNumGroups(xkb, key);
    int oldWidth = XkbKeyGroupsWidth(xkb, key);
    int newTypes[XkbNumKbdGroups];
    int width = 0;
    for (int g = 0; g < nGroups; g++) {
        if (groups & (1u << g))
            newTypes[g] = newTypesIn[g];
        else if (g < oldGroups)
            newTypes[g] = sm->kt_index[g];
        else if (oldGroups > 0)
            newTypes[g] = sm->kt_index[0];
        else
            newTypes[g] = XkbTwoLevelIndex;
        if (newTypes[g] < 0 || newTypes[g] >= map->num_types)
            return BadMatch;
        width = std::max(width, (int)map->types[newTypes[g]].num_levels);
    }
    if (xkb->ctrls && xkb->ctrls->num_groups < nGroups)
        xkb->ctrls->num_groups = (unsigned char)nGroups;

    if (width != oldWidth || nGroups != oldGroups) {
        if (oldGroups == 0 || oldWidth == 0) {
            if (!SrvXkbResizeKeySyms(xkb, key, width * nGroups))
                return BadAlloc;
            // Actions of a key without keysyms are too few for its new ones.
            if (xkb->server && xkb->server->key_acts)
                xkb->server->key_acts[key] = 0;
            sm->group_info = XkbSetNumGroups(sm->group_info, nGroups);
            sm->width = (unsigned char)width;
            for (int g = 0; g < nGroups; g++)
                sm->kt_index[g] = (unsigned char)newTypes[g];
            return Success;
        }
        KeySym oldSyms[XkbMaxSymsPerKey];
        int nOld = std::min(oldGroups * oldWidth, (int)XkbMaxSymsPerKey);
        memcpy(oldSyms, XkbKeySymsPtr(xkb, key), (size_t)nOld * sizeof(KeySym));
        bool hasActs = XkbKeyHasActions(xkb, key);
        XkbAction oldActs[XkbMaxSymsPerKey];
        if (hasActs)
            memcpy(oldActs, XkbKeyActionsPtr(xkb, key), (size_t)nOld * sizeof(XkbAction));
        int nNew = width * nGroups;
        KeySym *syms = SrvXkbResizeKeySyms(xkb, key, nNew);
        if (!syms)
            return BadAlloc;
        memset(syms, 0, (size_t)nNew * sizeof(KeySym));
        int common = std::min(oldGroups, nGroups);
        for (int g = 0; g < common; g++) {
            int n = std::min(map->types[sm->kt_index[g]].num_levels,
                             map->types[newTypes[g]].num_levels);
            for (int l = 0; l < n && g * oldWidth + l < nOld; l++)
                syms[g * width + l] = oldSyms[g * oldWidth + l];
        }
        if (hasActs) {
            XkbAction *acts = SrvXkbResizeKeyActions(xkb, key, nNew);
            if (!acts)
                return BadAlloc;
            memset(acts, 0, (size_t)nNew * sizeof(XkbAction));
            for (int g = 0; g < common; g++) {
                int n = std::min(map->types[sm->kt_index[g]].num_levels,
                                 map->types[newTypes[g]].num_levels);
                for (int l = 0; l < n && g * oldWidth + l < nOld; l++)
                    acts[g * width + l] = oldActs[g * oldWidth + l];
            }
        }
        sm->group_info = XkbSetNumGroups(sm->group_info, nGroups);
        sm->width = (unsigned char)width;
    }
    for (int g = 0; g < nGroups; g++)
        sm->kt_index[g] = (unsigned char)newTypes[g];
    sm->width = (unsigned char)width;
    if (changes) {
        if (changes->changed & XkbKeySymsMask) {
            MergeKeyRange(&changes->first_key_sym, &changes->num_key_syms, key);
        } else {
            changes->changed |= XkbKeySymsMask;
            changes->first_key_sym = (KeyCode)key;
            changes->num_key_syms = 1;
        }
    }
    return Success;
}
