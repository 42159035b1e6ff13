// The keymap source handed to the compiler for a set of component names,
// and small keymap helpers beside it: component-mask conversion, key lookup
// by name, letter case of Latin keysyms and component-name patterns.
#include <cstdlib>
#include <cstring>

#include "atom.h"
#include "xkbout.h"
#include "xkbsrv.h"

namespace {

bool complete(const char *name)
{
    return name && name[0] != '+' && name[0] != '|' && !strchr(name, '%');
}

// Replaces *name by a copy of the atom's text.
bool takeAtomName(char **name, Atom atom)
{
    const char *text = NameForAtom(atom);
    if (!text)
        return false;
    char *copy = strdup(text);
    if (!copy)
        return false;
    free(*name);
    *name = copy;
    return true;
}

}  // namespace

Bool XkbWriteXKBKeymapForNames(FILE *file, XkbComponentNamesPtr names, XkbDescPtr xkb,
                               unsigned want, unsigned need)
{
    unsigned done = 0;
    if (complete(names->keycodes))
        done |= XkmKeyNamesMask;
    if (complete(names->types))
        done |= XkmTypesMask;
    if (complete(names->compat))
        done |= XkmCompatMapMask;
    if (complete(names->symbols))
        done |= XkmSymbolsMask;
    if (complete(names->geometry))
        done |= XkmGeometryMask;
    want |= need | done;
    if (want & XkmSymbolsMask)
        want |= XkmKeyNamesMask | XkmTypesMask;
    if (want == 0)
        return FALSE;

    unsigned wantConfig = 0, wantDflts = 0;
    if (xkb) {
        xkb->defined = 0;
        if (xkb->names && xkb->names->keys)
            xkb->defined |= XkmKeyNamesMask;
        if (xkb->map && xkb->map->types)
            xkb->defined |= XkmTypesMask;
        if (xkb->compat)
            xkb->defined |= XkmCompatMapMask;
        if (xkb->map && xkb->map->num_syms)
            xkb->defined |= XkmSymbolsMask;
        if (xkb->indicators)
            xkb->defined |= XkmIndicatorsMask;
        if (xkb->geom)
            xkb->defined |= XkmGeometryMask;

        wantConfig = want & ~done;
        if (!xkb->map || xkb->map->num_types < XkbNumRequiredTypes)
            wantConfig &= ~XkmTypesMask;
        if (!xkb->compat || xkb->compat->num_si < 1)
            wantConfig &= ~XkmCompatMapMask;
        if (!xkb->map || !xkb->map->key_sym_map)
            wantConfig &= ~XkmSymbolsMask;
        if (!xkb->indicators)
            wantConfig &= ~XkmIndicatorsMask;
        if (!xkb->names || !xkb->names->keys)
            wantConfig &= ~XkmKeyNamesMask;
        if (!xkb->geom)
            wantConfig &= ~XkmGeometryMask;
        done |= wantConfig;

        if (xkb->names) {
            XkbNamesPtr n = xkb->names;
            unsigned todo = want & ~done;
            if (todo & XkmTypesMask) {
                if (n->types == None || !takeAtomName(&names->types, n->types))
                    wantDflts |= XkmTypesMask;
                done |= XkmTypesMask;
            }
            if (todo & XkmCompatMapMask) {
                if (n->compat == None || !takeAtomName(&names->compat, n->compat))
                    wantDflts |= XkmCompatMapMask;
                done |= XkmCompatMapMask;
            }
            if (todo & XkmSymbolsMask) {
                if (n->symbols == None || !takeAtomName(&names->symbols, n->symbols))
                    return FALSE;
                done |= XkmSymbolsMask;
            }
            if (todo & XkmKeyNamesMask) {
                if (n->keycodes == None || !takeAtomName(&names->keycodes, n->keycodes))
                    wantDflts |= XkmKeyNamesMask;
                done |= XkmKeyNamesMask;
            }
            if (todo & XkmGeometryMask) {
                if (n->geometry == None || !takeAtomName(&names->geometry, n->geometry))
                    return FALSE;
                done |= XkmGeometryMask;
            }
        }
    }

    if (done & XkmCompatMapMask)
        done |= XkmIndicatorsMask | XkmVirtualModsMask;
    else if (done & (XkmSymbolsMask | XkmTypesMask))
        done |= XkmVirtualModsMask;
    if (need & ~done)
        return FALSE;
    if ((done & XkmSymbolsMask) &&
        (done & (XkmKeyNamesMask | XkmTypesMask)) != (XkmKeyNamesMask | XkmTypesMask))
        return FALSE;

    const unsigned keymapParts = XkmTypesMask | XkmCompatMapMask | XkmSymbolsMask | XkmKeyNamesMask;
    const char *header = nullptr;
    if ((done & keymapParts) == keymapParts &&
        !(done & ~(keymapParts | XkmIndicatorsMask | XkmGeometryMask | XkmVirtualModsMask)))
        header = "xkb_keymap";
    else if ((done & XkmCompatMapMask) &&
             !(done & ~(XkmCompatMapMask | XkmTypesMask | XkmVirtualModsMask | XkmIndicatorsMask)))
        header = "xkb_semantics";
    else if ((done & (XkmKeyNamesMask | XkmSymbolsMask | XkmTypesMask)) ==
                 (XkmKeyNamesMask | XkmSymbolsMask | XkmTypesMask) &&
             !(done & ~(XkmKeyNamesMask | XkmSymbolsMask | XkmTypesMask | XkmVirtualModsMask |
                        XkmGeometryMask)))
        header = "xkb_layout";
    else if (!(done & ~XkmAllIndicesMask) && __builtin_popcount(done & ~XkmVirtualModsMask) <= 1)
        header = nullptr;
    else
        return FALSE;

    if (header)
        fprintf(file, "%s \"default\" {\n", header);
    using Writer = Bool (*)(FILE *, XkbDescPtr, Bool, Bool, XkbFileAddOnFunc, void *);
    struct {
        unsigned bit;
        const char *keyword;
        const char *name;
        Writer write;
    } sections[] = {
        {XkmKeyNamesMask, "keycodes", names->keycodes, XkbWriteXKBKeycodes},
        {XkmTypesMask, "types", names->types, XkbWriteXKBKeyTypes},
        {XkmCompatMapMask, "compatibility", names->compat, XkbWriteXKBCompatMap},
        {XkmSymbolsMask, "symbols", names->symbols, XkbWriteXKBSymbols},
        {XkmGeometryMask, "geometry", names->geometry, XkbWriteXKBGeometry},
    };
    for (auto &s : sections) {
        if (!(done & s.bit))
            continue;
        if (wantConfig & s.bit) {
            // Spelled out from the current keymap; an addition given as
            // "+name" or "|name" ends the section as an include.
            s.write(file, xkb, FALSE, FALSE, _AddIncl, const_cast<char *>(s.name));
            continue;
        }
        if (wantDflts & s.bit) {
            if (s.bit == XkmTypesMask)
                fprintf(stderr, "Default types not implemented yet!\n");
            else if (s.bit == XkmCompatMapMask)
                fprintf(stderr, "Default interps not implemented yet!\n");
            continue;
        }
        if (complete(s.name))
            fprintf(file, "    xkb_%-20s { include \"%s\" };\n", s.keyword, s.name);
    }
    if (header)
        fprintf(file, "};\n");
    return TRUE;
}

unsigned XkbConvertGetByNameComponents(Bool toXkm, unsigned orig)
{
    unsigned rtrn = 0;
    if (toXkm) {
        if (orig & XkbGBN_TypesMask)
            rtrn |= XkmTypesMask;
        if (orig & XkbGBN_CompatMapMask)
            rtrn |= XkmCompatMapMask;
        if (orig & (XkbGBN_ClientSymbolsMask | XkbGBN_ServerSymbolsMask))
            rtrn |= XkmSymbolsMask;
        if (orig & XkbGBN_IndicatorMapMask)
            rtrn |= XkmIndicatorsMask;
        if (orig & XkbGBN_KeyNamesMask)
            rtrn |= XkmKeyNamesMask;
        if (orig & XkbGBN_GeometryMask)
            rtrn |= XkmGeometryMask;
    } else {
        if (orig & XkmTypesMask)
            rtrn |= XkbGBN_TypesMask;
        if (orig & XkmCompatMapMask)
            rtrn |= XkbGBN_CompatMapMask;
        if (orig & XkmSymbolsMask)
            rtrn |= XkbGBN_ClientSymbolsMask | XkbGBN_ServerSymbolsMask;
        if (orig & XkmIndicatorsMask)
            rtrn |= XkbGBN_IndicatorMapMask;
        if (orig & XkmKeyNamesMask)
            rtrn |= XkbGBN_KeyNamesMask;
        if (orig & XkmGeometryMask)
            rtrn |= XkbGBN_GeometryMask;
        if (orig)
            rtrn |= XkbGBN_OtherNamesMask;
    }
    return rtrn;
}

int XkbFindKeycodeByName(XkbDescPtr xkb, const char *name, Bool use_aliases)
{
    if (!xkb || !xkb->names || !xkb->names->keys)
        return 0;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; kc++)
        if (strncmp(xkb->names->keys[kc].name, name, XkbKeyNameLength) == 0)
            return kc;
    if (!use_aliases)
        return 0;
    if (xkb->geom && xkb->geom->key_aliases) {
        for (int i = 0; i < xkb->geom->num_key_aliases; i++) {
            XkbKeyAliasPtr a = &xkb->geom->key_aliases[i];
            if (strncmp(name, a->alias, XkbKeyNameLength) == 0)
                return XkbFindKeycodeByName(xkb, a->real, FALSE);
        }
    }
    if (xkb->names->key_aliases) {
        for (int i = 0; i < xkb->names->num_key_aliases; i++) {
            XkbKeyAliasPtr a = &xkb->names->key_aliases[i];
            if (strncmp(name, a->alias, XkbKeyNameLength) == 0)
                return XkbFindKeycodeByName(xkb, a->real, FALSE);
        }
    }
    return 0;
}

unsigned _XkbKSCheckCase(KeySym ks)
{
    constexpr unsigned lower = 0x1, upper = 0x2;
    if (ks >= 0x1400)
        return 0;
    switch (ks >> 8) {
    case 0:
        if ((ks >= 0x41 && ks <= 0x5a) || (ks >= 0xc0 && ks <= 0xde && ks != 0xd7))
            return upper;
        if ((ks >= 0x61 && ks <= 0x7a) || (ks >= 0xdf && ks <= 0xf6) || (ks >= 0xf8 && ks <= 0xff))
            return lower;
        break;
    case 1:
        if ((ks >= 0x1a1 && ks <= 0x1af && ks != 0x1a2) || (ks >= 0x1c0 && ks <= 0x1de))
            return upper;
        if ((ks >= 0x1b1 && ks <= 0x1bf && ks != 0x1b2 && ks != 0x1b7 && ks != 0x1bd) ||
            (ks >= 0x1e0 && ks <= 0x1fe))
            return lower;
        break;
    case 2:
        if ((ks >= 0x2a1 && ks <= 0x2ac) || (ks >= 0x2c5 && ks <= 0x2de))
            return upper;
        if ((ks >= 0x2b1 && ks <= 0x2bc) || (ks >= 0x2e5 && ks <= 0x2fe))
            return lower;
        break;
    case 3:
        if ((ks >= 0x3a3 && ks <= 0x3ac) || ks == 0x3bd || (ks >= 0x3c0 && ks <= 0x3de))
            return upper;
        if (ks == 0x3a2 || (ks >= 0x3b3 && ks <= 0x3bc) || ks == 0x3bf ||
            (ks >= 0x3e0 && ks <= 0x3fe))
            return lower;
        break;
    case 0x13:
        if (ks == 0x13bc || ks == 0x13be)
            return upper;
        if (ks == 0x13bd)
            return lower;
        break;
    }
    return 0;
}

Bool XkbNameMatchesPattern(const char *name, const char *ptrn)
{
    while (*name && *ptrn) {
        if (*ptrn == '?') {
            if (*name == '(' || *name == ')' || *name == '/')
                return FALSE;
        } else if (*ptrn == '*') {
            if (*name != '(' && *name != ')' && *name != '/' &&
                XkbNameMatchesPattern(name + 1, ptrn))
                return TRUE;
            return XkbNameMatchesPattern(name, ptrn + 1);
        } else if (*ptrn != *name) {
            return FALSE;
        }
        name++;
        ptrn++;
    }
    if (*name)
        return FALSE;
    while (*ptrn == '*')
        ptrn++;
    return *ptrn == '\0';
}
