// The compiled keymap (XKM) reader: the file header and table of contents,
// then one reader per section filling a keymap description.
#include <cstdlib>
#include <cstring>

#include "atom.h"
#include "xkbsrv.h"

namespace {

constexpr CARD32 kXkmMagic = ('x' << 24) | ('k' << 16) | ('m' << 8) | XkmFileVersion;
constexpr int kMaxToc = 16;
constexpr int kNameMax = 100;    // 99 characters kept of a name
constexpr int kValueMax = 1024;  // 1023 of a geometry property value

struct TocEntry {
    CARD16 type, format, size, offset;
};

// A reader over the file that counts the bytes it consumed and remembers a
// short read; every section reader checks ok() where the format needs it.
struct Reader {
    FILE *file;
    unsigned count = 0;
    bool failed = false;

    bool bytes(void *buf, size_t n)
    {
        if (failed || (n && fread(buf, 1, n, file) != n)) {
            failed = true;
            memset(buf, 0, n);
            return false;
        }
        count += n;
        return true;
    }
    CARD8 card8()
    {
        CARD8 v = 0;
        bytes(&v, 1);
        return v;
    }
    CARD16 card16()
    {
        CARD16 v = 0;
        bytes(&v, 2);
        return v;
    }
    CARD32 card32()
    {
        CARD32 v = 0;
        bytes(&v, 4);
        return v;
    }
    void skip(size_t n)
    {
        unsigned char b[16];
        while (n > 0 && !failed) {
            size_t k = n < sizeof(b) ? n : sizeof(b);
            bytes(b, k);
            n -= k;
        }
    }
    // Counted string: keeps at most max - 1 characters, NUL-terminated;
    // returns the bytes consumed (0 on a short read).
    int countedString(char *buf, int max)
    {
        unsigned before = count;
        CARD16 len = card16();
        if (failed) {
            buf[0] = '\0';
            return 0;
        }
        int keep = len < max - 1 ? len : max - 1;
        bytes(buf, keep);
        buf[failed ? 0 : keep] = '\0';
        skip(len - keep);
        int pad = (4 - ((2 + len) % 4)) % 4;
        skip(pad);
        if (failed)
            return 0;
        return static_cast<int>(count - before);
    }
};

Atom internName(const char *s) { return s[0] ? XkbInternAtom(s, FALSE) : None; }

int actionDataBytes(int type)
{
    switch (type) {
    case XkbSA_SetMods:
    case XkbSA_LatchMods:
    case XkbSA_LockMods:
    case XkbSA_MovePtr:
    case XkbSA_SetControls:
    case XkbSA_LockControls:
        return 5;
    case XkbSA_SetGroup:
    case XkbSA_LatchGroup:
    case XkbSA_LockGroup:
    case XkbSA_SwitchScreen:
        return 2;
    case XkbSA_PtrBtn:
    case XkbSA_LockPtrBtn:
    case XkbSA_SetPtrDflt:
        return 3;
    case XkbSA_DeviceBtn:
    case XkbSA_LockDeviceBtn:
        return 4;
    case XkbSA_ISOLock:
    case XkbSA_RedirectKey:
    case XkbSA_DeviceValuator:
    case 0x86:
        return 7;
    }
    return 0;
}

int readTypes(Reader &r, XkbDescPtr xkb)
{
    char name[kNameMax];
    if (r.countedString(name, sizeof(name)) == 0)
        return -1;
    if (name[0]) {
        if (SrvXkbAllocNames(xkb, XkbTypesNameMask, 0, 0) != Success)
            return -1;
        xkb->names->types = XkbInternAtom(name, FALSE);
    }
    int num_types = r.card16();
    r.skip(2);
    if (r.failed)
        return -1;
    if (num_types == 0)
        return 1;
    if (SrvXkbAllocClientMap(xkb, XkbKeyTypesMask, num_types) != Success)
        return -1;
    xkb->map->num_types = num_types;
    if (num_types < XkbNumRequiredTypes)
        return -1;
    static const char *const required[] = {"ONE_LEVEL", "TWO_LEVEL", "ALPHABETIC", "KEYPAD"};
    for (int i = 0; i < num_types; i++) {
        XkbKeyTypePtr type = &xkb->map->types[i];
        CARD8 rec[8];
        if (!r.bytes(rec, 8))
            return -1;
        CARD8 realMods = rec[0], numLevels = rec[1];
        CARD16 virtualMods;
        memcpy(&virtualMods, &rec[2], 2);
        CARD8 nMapEntries = rec[4], nLevelNames = rec[5], preserve = rec[6];
        if ((i == XkbOneLevelIndex && numLevels != 1) ||
            (i >= 1 && i < XkbNumRequiredTypes && numLevels != 2))
            return -1;
        free(type->map);
        type->map = nullptr;
        free(type->preserve);
        type->preserve = nullptr;
        free(type->level_names);
        type->level_names = nullptr;
        type->map_count = 0;
        if (nMapEntries) {
            type->map =
                static_cast<XkbKTMapEntryPtr>(calloc(nMapEntries, sizeof(XkbKTMapEntryRec)));
            if (!type->map)
                return -1;
            // Counts follow the arrays at once so that freeing stays consistent.
            type->map_count = nMapEntries;
            for (int e = 0; e < nMapEntries; e++) {
                CARD8 ent[4];
                if (!r.bytes(ent, 4))
                    return -1;
                CARD16 vm;
                memcpy(&vm, &ent[2], 2);
                type->map[e].active = vm == 0;
                type->map[e].level = ent[0];
                type->map[e].mods.mask = type->map[e].mods.real_mods = ent[1];
                type->map[e].mods.vmods = vm;
            }
        }
        if (r.countedString(name, sizeof(name)) == 0)
            return -1;
        if (i < XkbNumRequiredTypes && strcmp(name, required[i]) != 0)
            return -1;
        type->name = internName(name);
        if (preserve && nMapEntries) {
            type->preserve = static_cast<XkbModsPtr>(calloc(nMapEntries, sizeof(XkbModsRec)));
            if (!type->preserve)
                return -1;
            for (int e = 0; e < nMapEntries; e++) {
                CARD8 p[4];
                if (!r.bytes(p, 4))
                    return -1;
                CARD16 vm;
                memcpy(&vm, &p[2], 2);
                type->preserve[e].mask = type->preserve[e].real_mods = p[0];
                type->preserve[e].vmods = vm;
            }
        }
        if (nLevelNames > numLevels)
            return -1;
        if (numLevels) {
            type->level_names = static_cast<Atom *>(calloc(numLevels, sizeof(Atom)));
            if (!type->level_names)
                return -1;
        }
        type->num_levels = numLevels;
        for (int l = 0; l < nLevelNames; l++) {
            if (r.countedString(name, sizeof(name)) == 0)
                return -1;
            type->level_names[l] = internName(name);
        }
        type->mods.mask = type->mods.real_mods = realMods;
        type->mods.vmods = virtualMods;
        type->map_count = nMapEntries;
    }
    return 1;
}

int readCompat(Reader &r, XkbDescPtr xkb)
{
    char name[kNameMax];
    if (r.countedString(name, sizeof(name)) == 0)
        return -1;
    if (name[0]) {
        if (SrvXkbAllocNames(xkb, XkbCompatNameMask, 0, 0) != Success)
            return -1;
        xkb->names->compat = XkbInternAtom(name, FALSE);
    }
    int num_si = r.card16();
    CARD8 groups = r.card8();
    r.skip(1);
    if (r.failed || SrvXkbAllocCompatMap(xkb, XkbAllCompatMask, num_si) != Success)
        return -1;
    XkbCompatMapPtr compat = xkb->compat;
    compat->num_si = 0;
    for (int i = 0; i < num_si; i++) {
        CARD8 rec[16];
        if (!r.bytes(rec, 16))
            return -1;
        CARD32 sym;
        memcpy(&sym, rec, 4);
        CARD8 mods = rec[4], match = rec[5], vmod = rec[6], flags = rec[7], actType = rec[8];
        if (actType == 0x86 && sym == NoSymbol && match == XkbSI_AnyOfOrNone && mods == 0xff) {
            LogMessage(X_WARNING, "XKB: Skipping broken Any+AnyOfOrNone(All) -> Private action "
                                  "from compiled keymap\n");
            continue;
        }
        XkbSymInterpretPtr si = &compat->sym_interpret[compat->num_si++];
        memset(si, 0, sizeof(*si));
        si->sym = sym;
        si->mods = mods;
        si->match = match;
        si->virtual_mod = vmod;
        si->flags = flags;
        si->act.type = actType;
        memcpy(si->act.data, &rec[9], actionDataBytes(actType));
    }
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        if (!(groups & (1 << g)))
            continue;
        CARD8 m[4];
        if (!r.bytes(m, 4))
            return -1;
        CARD16 vm;
        memcpy(&vm, &m[2], 2);
        compat->groups[g].real_mods = m[0];
        compat->groups[g].vmods = vm;
        if (vm == 0) {
            compat->groups[g].mask = m[0];
        } else {
            unsigned real;
            if (SrvXkbVirtualModsToReal(xkb, vm, &real))
                compat->groups[g].mask = m[0] | real;
        }
    }
    return 1;
}

// The key type for a group: by name when one is given, else guessed from
// the group's first two keysyms.
int findTypeForKey(XkbDescPtr xkb, Atom name, int width, const KeySym *syms)
{
    if (name != None) {
        for (int i = 0; i < xkb->map->num_types; i++)
            if (xkb->map->types[i].name == name)
                return i;
    }
    if (width < 2 || (syms && syms[1] == NoSymbol))
        return XkbOneLevelIndex;
    if (syms) {
        if ((_XkbKSCheckCase(syms[0]) & 0x1) && (_XkbKSCheckCase(syms[1]) & 0x2))
            return XkbAlphabeticIndex;
        if ((syms[0] >= 0xff80 && syms[0] <= 0xffbd) || (syms[1] >= 0xff80 && syms[1] <= 0xffbd))
            return XkbKeypadIndex;
    }
    return XkbTwoLevelIndex;
}

int readSymbols(Reader &r, XkbDescPtr xkb)
{
    char name[kNameMax];
    if (r.countedString(name, sizeof(name)) == 0)
        return -1;
    if (SrvXkbAllocNames(xkb, XkbSymbolsNameMask | XkbPhysSymbolsNameMask | XkbGroupNamesMask, 0,
                         0) != Success)
        return -1;
    if (name[0]) {
        xkb->names->symbols = XkbInternAtom(name, FALSE);
        xkb->names->phys_symbols = xkb->names->symbols;
    }
    int minKC = r.card8();
    int maxKC = r.card8();
    CARD8 groupNames = r.card8();
    int totalVModMaps = r.card8();
    if (r.failed)
        return -1;
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        if (!(groupNames & (1 << g)))
            continue;
        if (r.countedString(name, sizeof(name)) == 0)
            return -1;
        xkb->names->groups[g] = internName(name);
    }
    if (xkb->min_key_code < XkbMinLegalKeyCode)
        xkb->min_key_code = minKC;
    if (xkb->max_key_code < XkbMinLegalKeyCode)
        xkb->max_key_code = maxKC;
    if (minKC >= XkbMinLegalKeyCode && minKC < xkb->min_key_code)
        xkb->min_key_code = minKC;
    if (maxKC >= XkbMinLegalKeyCode && maxKC > xkb->max_key_code)
        return -1;
    if (SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, 0) != Success ||
        SrvXkbAllocClientMap(xkb, XkbAllClientInfoMask, 0) != Success ||
        SrvXkbAllocControls(xkb, XkbAllControlsMask) != Success || !xkb->map || !xkb->server)
        return -1;
    if (!xkb->map->types || xkb->map->num_types < XkbNumRequiredTypes)
        return -1;
    for (int kc = minKC; kc <= maxKC; kc++) {
        CARD8 hdr[4];
        if (!r.bytes(hdr, 4))
            return -1;
        int width = hdr[0], numGroups = hdr[1], modmap = hdr[2], flags = hdr[3];
        int nGroups = numGroups & 0x0f;
        if (nGroups > XkbNumKbdGroups)
            return -1;
        XkbSymMapPtr sm = &xkb->map->key_sym_map[kc];
        Atom typeName[XkbNumKbdGroups] = {None, None, None, None};
        int typeIndex[XkbNumKbdGroups] = {0, 0, 0, 0};
        unsigned explicitBits = 0;
        for (int g = 0; g < XkbNumKbdGroups; g++) {
            if (!(flags & (1 << g)))
                continue;
            if (r.countedString(name, sizeof(name)) == 0)
                return -1;
            typeName[g] = name[0] ? XkbInternAtom(name, TRUE) : None;
            typeIndex[g] = findTypeForKey(xkb, typeName[g], width, nullptr);
            if (typeName[g] != None && xkb->map->types[typeIndex[g]].name == typeName[g])
                explicitBits |= 1 << g;
        }
        if (flags & 0x40) {
            xkb->ctrls->per_key_repeat[kc / 8] |= 1 << (kc % 8);
            explicitBits |= XkbExplicitAutoRepeatMask;
        } else if (flags & 0x80) {
            xkb->ctrls->per_key_repeat[kc / 8] &= ~(1 << (kc % 8));
            explicitBits |= XkbExplicitAutoRepeatMask;
        }
        xkb->map->modmap[kc] = modmap;
        KeySym *syms = nullptr;
        if (nGroups > 0) {
            if (nGroups > xkb->ctrls->num_groups)
                xkb->ctrls->num_groups = nGroups;
            syms = SrvXkbResizeKeySyms(xkb, kc, nGroups * width);
            if (!syms)
                return -1;
            for (int i = 0; i < nGroups * width; i++)
                syms[i] = r.card32();
            if (r.failed)
                return -1;
            if (flags & 0x10) {
                // The key's width and groups must be in place for the
                // action array rebuild, which copies per key.
                sm->width = width;
                sm->group_info = numGroups;
                XkbAction *acts = SrvXkbResizeKeyActions(xkb, kc, nGroups * width);
                if (!acts)
                    return -1;
                for (int i = 0; i < nGroups * width; i++)
                    if (!r.bytes(&acts[i], sizeof(XkbAction)))
                        return -1;
                explicitBits |= XkbExplicitInterpretMask;
            }
        }
        for (int g = 0; g < nGroups; g++) {
            if (!(explicitBits & (1 << g)))
                typeIndex[g] = findTypeForKey(xkb, None, width, &syms[g * width]);
            sm->kt_index[g] = typeIndex[g];
        }
        sm->group_info = numGroups;
        sm->width = width;
        if (flags & 0x20) {
            CARD8 b[4];
            if (!r.bytes(b, 4))
                return -1;
            xkb->server->behaviors[kc].type = b[0];
            xkb->server->behaviors[kc].data = b[1];
            explicitBits |= XkbExplicitBehaviorMask;
        }
        xkb->server->c_explicit[kc] = explicitBits;
    }
    for (int i = 0; i < totalVModMaps; i++) {
        CARD8 v[4];
        if (!r.bytes(v, 4))
            return -1;
        CARD16 vm;
        memcpy(&vm, &v[2], 2);
        if (v[0] <= xkb->max_key_code)
            xkb->server->vmodmap[v[0]] = vm;
    }
    return 1;
}

int readIndicators(Reader &r, XkbDescPtr xkb)
{
    if (SrvXkbAllocIndicatorMaps(xkb) != Success ||
        SrvXkbAllocNames(xkb, XkbIndicatorNamesMask, 0, 0) != Success)
        return -1;
    int nLEDs = r.card8();
    r.skip(3);
    xkb->indicators->phys_indicators = r.card32();
    if (r.failed)
        return -1;
    char name[kNameMax];
    for (int i = 0; i < nLEDs; i++) {
        if (r.countedString(name, sizeof(name)) == 0)
            return -1;
        Atom atom = internName(name);
        CARD8 m[12];
        if (!r.bytes(m, 12))
            return -1;
        int led = m[0];
        // Indicator numbers outside 1..32 name no map and are skipped.
        if (led < 1 || led > XkbNumIndicators)
            continue;
        xkb->names->indicators[led - 1] = atom;
        XkbIndicatorMapPtr map = &xkb->indicators->maps[led - 1];
        map->flags = m[1];
        map->which_mods = m[2];
        map->mods.mask = map->mods.real_mods = m[3];
        memcpy(&map->mods.vmods, &m[4], 2);
        map->which_groups = m[6];
        map->groups = m[7];
        memcpy(&map->ctrls, &m[8], 4);
    }
    return 1;
}

int readKeyNames(Reader &r, XkbDescPtr xkb)
{
    char name[kNameMax];
    r.countedString(name, sizeof(name));
    int minKC = r.card8();
    int maxKC = r.card8();
    int nAliases = r.card8();
    r.skip(1);
    if (r.failed || maxKC < minKC || minKC < XkbMinLegalKeyCode)
        return -1;
    if (xkb->min_key_code == 0) {
        xkb->min_key_code = minKC;
        xkb->max_key_code = maxKC;
    } else {
        if (minKC < xkb->min_key_code)
            xkb->min_key_code = minKC;
        if (maxKC > xkb->max_key_code)
            return -1;
    }
    if (SrvXkbAllocNames(xkb, XkbKeycodesNameMask | XkbKeyNamesMask | XkbKeyAliasesMask, 0,
                         nAliases) != Success)
        return -1;
    if (name[0])
        xkb->names->keycodes = XkbInternAtom(name, FALSE);
    // The key-name array may predate a lowered minimum; it covers 0..max.
    if (!r.bytes(&xkb->names->keys[minKC], (maxKC - minKC + 1) * sizeof(XkbKeyNameRec)))
        return -1;
    for (int i = 0; i < nAliases; i++) {
        XkbKeyAliasPtr a = &xkb->names->key_aliases[i];
        if (!r.bytes(a->real, XkbKeyNameLength) || !r.bytes(a->alias, XkbKeyNameLength))
            return -1;
    }
    return 1;
}

void clearDoodadStrings(XkbDoodadPtr d)
{
    if (d->any.type == XkbTextDoodad) {
        free(d->text.text);
        free(d->text.font);
        d->text.text = d->text.font = nullptr;
    } else if (d->any.type == XkbLogoDoodad) {
        free(d->logo.logo_name);
        d->logo.logo_name = nullptr;
    }
}

int readDoodad(Reader &r, XkbGeometryPtr geom, XkbSectionPtr section)
{
    char name[kNameMax];
    unsigned before = r.count;
    if (r.countedString(name, sizeof(name)) == 0)
        return 0;
    CARD8 rec[16];
    if (!r.bytes(rec, 16))
        return 0;
    XkbDoodadPtr d = SrvXkbAddGeomDoodad(geom, section, internName(name));
    if (!d)
        return r.count - before;
    clearDoodadStrings(d);
    d->any.type = rec[0];
    d->any.priority = rec[1];
    memcpy(&d->any.top, &rec[2], 2);
    memcpy(&d->any.left, &rec[4], 2);
    char text[kValueMax];
    switch (d->any.type) {
    case XkbOutlineDoodad:
    case XkbSolidDoodad:
        memcpy(&d->shape.angle, &rec[6], 2);
        d->shape.color_ndx = rec[8];
        d->shape.shape_ndx = rec[9];
        break;
    case XkbTextDoodad:
        memcpy(&d->text.angle, &rec[6], 2);
        memcpy(&d->text.width, &rec[8], 2);
        memcpy(&d->text.height, &rec[10], 2);
        d->text.color_ndx = rec[12];
        r.countedString(text, sizeof(text));
        d->text.text = strdup(text);
        r.countedString(text, sizeof(text));
        d->text.font = strdup(text);
        break;
    case XkbIndicatorDoodad:
        d->indicator.shape_ndx = rec[6];
        d->indicator.on_color_ndx = rec[7];
        d->indicator.off_color_ndx = rec[8];
        break;
    case XkbLogoDoodad:
        memcpy(&d->logo.angle, &rec[6], 2);
        d->logo.color_ndx = rec[8];
        d->logo.shape_ndx = rec[9];
        r.countedString(text, sizeof(text));
        d->logo.logo_name = strdup(text);
        break;
    }
    return r.failed ? 0 : static_cast<int>(r.count - before);
}

int readGeometry(Reader &r, XkbDescPtr xkb)
{
    char name[kNameMax];
    r.countedString(name, sizeof(name));
    CARD8 rec[20];
    if (!r.bytes(rec, 20))
        return -1;
    CARD16 f[10];
    memcpy(f, rec, 20);
    XkbGeometrySizesRec sizes = {};
    sizes.which = XkbGeomAllMask;
    sizes.num_properties = f[3];
    sizes.num_colors = f[4];
    sizes.num_shapes = f[5];
    sizes.num_sections = f[6];
    sizes.num_doodads = f[7];
    sizes.num_key_aliases = f[8];
    if (SrvXkbAllocGeometry(xkb, &sizes) != Success)
        return -1;
    XkbGeometryPtr geom = xkb->geom;
    geom->name = internName(name);
    geom->width_mm = f[0];
    geom->height_mm = f[1];
    int baseColor = rec[4], labelColor = rec[5];
    char value[kValueMax];
    r.countedString(value, sizeof(value));
    free(geom->label_font);
    geom->label_font = strdup(value);
    for (int i = 0; i < sizes.num_properties; i++) {
        r.countedString(name, sizeof(name));
        r.countedString(value, sizeof(value));
        if (r.failed || !SrvXkbAddGeomProperty(geom, name, value))
            return -1;
    }
    for (int i = 0; i < sizes.num_colors; i++) {
        r.countedString(value, sizeof(value));
        if (r.failed || !SrvXkbAddGeomColor(geom, value, i))
            return -1;
    }
    if (baseColor < geom->num_colors)
        geom->base_color = &geom->colors[baseColor];
    if (labelColor < geom->num_colors)
        geom->label_color = &geom->colors[labelColor];
    for (int i = 0; i < sizes.num_shapes; i++) {
        r.countedString(name, sizeof(name));
        CARD8 sh[4];
        if (!r.bytes(sh, 4))
            return -1;
        XkbShapePtr shape = SrvXkbAddGeomShape(geom, internName(name), sh[0]);
        if (!shape)
            return -1;
        for (int o = 0; o < sh[0]; o++) {
            CARD8 oh[4];
            if (!r.bytes(oh, 4))
                return -1;
            XkbOutlinePtr outline = SrvXkbAddGeomOutline(shape, oh[0]);
            if (!outline)
                return -1;
            outline->corner_radius = oh[1];
            for (int p = 0; p < oh[0]; p++) {
                INT16 xy[2];
                if (!r.bytes(xy, 4))
                    return -1;
                outline->points[p].x = xy[0];
                outline->points[p].y = xy[1];
                if (outline->num_points == 0 && o == 0 && p == 0) {
                    shape->bounds.x1 = shape->bounds.x2 = xy[0];
                    shape->bounds.y1 = shape->bounds.y2 = xy[1];
                }
                if (xy[0] < shape->bounds.x1)
                    shape->bounds.x1 = xy[0];
                if (xy[0] > shape->bounds.x2)
                    shape->bounds.x2 = xy[0];
                if (xy[1] < shape->bounds.y1)
                    shape->bounds.y1 = xy[1];
                if (xy[1] > shape->bounds.y2)
                    shape->bounds.y2 = xy[1];
            }
            outline->num_points = oh[0];
        }
        if (sh[1] != 0xff && sh[1] < shape->num_outlines)
            shape->primary = &shape->outlines[sh[1]];
        if (sh[2] != 0xff && sh[2] < shape->num_outlines)
            shape->approx = &shape->outlines[sh[2]];
    }
    for (int i = 0; i < sizes.num_sections; i++) {
        r.countedString(name, sizeof(name));
        CARD8 s[16];
        if (!r.bytes(s, 16))
            return -1;
        XkbSectionPtr section = SrvXkbAddGeomSection(geom, internName(name), s[11], s[12], s[13]);
        if (!section)
            return -1;
        memcpy(&section->top, &s[0], 2);
        memcpy(&section->left, &s[2], 2);
        memcpy(&section->width, &s[4], 2);
        memcpy(&section->height, &s[6], 2);
        memcpy(&section->angle, &s[8], 2);
        section->priority = s[10];
        for (int rw = 0; rw < s[11]; rw++) {
            CARD8 rr[8];
            if (!r.bytes(rr, 8))
                return -1;
            XkbRowPtr row = SrvXkbAddGeomRow(section, rr[4]);
            if (!row)
                return -1;
            memcpy(&row->top, &rr[0], 2);
            memcpy(&row->left, &rr[2], 2);
            row->vertical = rr[5];
            for (int k = 0; k < rr[4]; k++) {
                CARD8 kr[8];
                if (!r.bytes(kr, 8))
                    return -1;
                XkbKeyPtr key = SrvXkbAddGeomKey(row);
                if (!key)
                    return -1;
                memcpy(key->name.name, kr, XkbKeyNameLength);
                memcpy(&key->gap, &kr[4], 2);
                key->shape_ndx = kr[6];
                key->color_ndx = kr[7];
            }
        }
        for (int d = 0; d < s[12]; d++)
            if (readDoodad(r, geom, section) == 0)
                return -1;
        for (int o = 0; o < s[13]; o++) {
            if (r.countedString(name, sizeof(name)) == 0)
                return -1;
            CARD8 oh[4];
            if (!r.bytes(oh, 4))
                return -1;
            XkbOverlayPtr ol = SrvXkbAddGeomOverlay(section, internName(name), oh[0]);
            for (int rw = 0; rw < oh[0]; rw++) {
                CARD8 orow[4];
                if (!r.bytes(orow, 4))
                    return -1;
                XkbOverlayRowPtr row = ol ? SrvXkbAddGeomOverlayRow(ol, orow[0], orow[1]) : nullptr;
                for (int k = 0; k < orow[1]; k++) {
                    XkbOverlayKeyRec pair;
                    if (!r.bytes(&pair, 8))
                        return -1;
                    if (row && row->num_keys < row->sz_keys)
                        row->keys[row->num_keys++] = pair;
                }
            }
        }
    }
    for (int i = 0; i < sizes.num_doodads; i++)
        if (readDoodad(r, geom, nullptr) == 0)
            return -1;
    if (sizes.num_key_aliases > 0 && geom->key_aliases) {
        if (!r.bytes(geom->key_aliases, sizes.num_key_aliases * sizeof(XkbKeyAliasRec)))
            return -1;
        geom->num_key_aliases = sizes.num_key_aliases;
    }
    return 1;
}

int readVirtualMods(Reader &r, XkbDescPtr xkb)
{
    if (SrvXkbAllocServerMap(xkb, XkbVirtualModsMask, 0) != Success)
        return -1;
    CARD16 bound = r.card16();
    CARD16 named = r.card16();
    if (r.failed)
        return -1;
    int nBound = 0;
    for (int i = 0; i < XkbNumVirtualMods; i++) {
        if (bound & (1 << i)) {
            xkb->server->vmods[i] = r.card8();
            nBound++;
        }
    }
    r.skip((4 - nBound % 4) % 4);
    if (r.failed || SrvXkbAllocNames(xkb, XkbVirtualModNamesMask, 0, 0) != Success)
        return -1;
    char name[kNameMax];
    for (int i = 0; i < XkbNumVirtualMods; i++) {
        if (!(named & (1 << i)))
            continue;
        if (r.countedString(name, sizeof(name)) == 0)
            return -1;
        xkb->names->vmods[i] = internName(name);
    }
    return 1;
}

}  // namespace

Atom XkbInternAtom(const char *str, Bool only_if_exists)
{
    if (!str)
        return None;
    return MakeAtom(str, strlen(str), !only_if_exists);
}

Bool XkmProbe(FILE *file)
{
    Reader r{file};
    return r.card32() == kXkmMagic && !r.failed;
}

unsigned XkmReadFile(FILE *file, unsigned need, unsigned want, XkbDescPtr *xkb)
{
    unsigned which = need | want;
    Reader r{file};
    if (r.card32() != kXkmMagic || r.failed)
        return which;
    CARD8 hdr[8];
    if (!r.bytes(hdr, 8))
        return which;
    int numToc = hdr[3];
    CARD16 present;
    memcpy(&present, &hdr[4], 2);
    if (numToc > kMaxToc)
        numToc = kMaxToc;
    TocEntry toc[kMaxToc];
    for (int i = 0; i < numToc; i++)
        if (!r.bytes(&toc[i], sizeof(TocEntry)))
            return which;
    if ((present & need) != need)
        return which;
    if (!*xkb)
        *xkb = SrvXkbAllocKeyboard();
    if (!*xkb)
        return which;
    for (int i = 0; i < numToc; i++) {
        if (fseek(file, toc[i].offset, SEEK_SET) != 0)
            return which;
        Reader sr{file};
        TocEntry sect;
        if (!sr.bytes(&sect, sizeof(sect)) || memcmp(&sect, &toc[i], sizeof(sect)) != 0)
            return which;
        if (sect.type > XkmLastIndex || !(which & (1u << sect.type)))
            continue;
        int loaded = 0;
        switch (sect.type) {
        case XkmTypesIndex:
            loaded = readTypes(sr, *xkb);
            break;
        case XkmCompatMapIndex:
            loaded = readCompat(sr, *xkb);
            break;
        case XkmSymbolsIndex:
            loaded = readSymbols(sr, *xkb);
            break;
        case XkmIndicatorsIndex:
            loaded = readIndicators(sr, *xkb);
            break;
        case XkmKeyNamesIndex:
            loaded = readKeyNames(sr, *xkb);
            break;
        case XkmGeometryIndex:
            loaded = readGeometry(sr, *xkb);
            break;
        case XkmVirtualModsIndex:
            loaded = readVirtualMods(sr, *xkb);
            break;
        }
        // A reader that gives up part way still counts its section loaded.
        if (loaded != 0) {
            which &= ~(1u << sect.type);
            (*xkb)->defined |= 1u << sect.type;
        }
    }
    return which;
}
