// Creation and freeing of keymap descriptions and of their compatibility
// map, names, controls and indicator parts.
#include <cstdlib>
#include <cstring>

#include "xkbsrv.h"

XkbDescPtr SrvXkbAllocKeyboard(void)
{
    auto *xkb = static_cast<XkbDescPtr>(calloc(1, sizeof(XkbDescRec)));
    if (xkb)
        xkb->device_spec = XkbUseCoreKbd;
    return xkb;
}

Status SrvXkbAllocCompatMap(XkbDescPtr xkb, unsigned /*which*/, unsigned nSI)
{
    if (!xkb)
        return BadMatch;
    XkbCompatMapPtr compat = xkb->compat;
    if (!compat) {
        compat = static_cast<XkbCompatMapPtr>(calloc(1, sizeof(XkbCompatMapRec)));
        if (!compat)
            return BadAlloc;
        if (nSI) {
            compat->sym_interpret =
                static_cast<XkbSymInterpretPtr>(calloc(nSI, sizeof(XkbSymInterpretRec)));
            if (!compat->sym_interpret) {
                free(compat);
                return BadAlloc;
            }
        }
        compat->size_si = nSI;
        compat->num_si = 0;
        xkb->compat = compat;
        return Success;
    }
    if (compat->size_si >= nSI)
        return Success;
    compat->size_si = nSI;
    if (!compat->sym_interpret)
        compat->num_si = 0;
    auto *grown = static_cast<XkbSymInterpretPtr>(
        realloc(compat->sym_interpret, nSI * sizeof(XkbSymInterpretRec)));
    if (!grown) {
        free(compat->sym_interpret);
        compat->sym_interpret = nullptr;
        compat->num_si = compat->size_si = 0;
        return BadAlloc;
    }
    compat->sym_interpret = grown;
    // Entries past the count are zeroed, also when the count is 0 (the
    // reallocated block holds no meaningful data there).
    memset(&grown[compat->num_si], 0, (nSI - compat->num_si) * sizeof(XkbSymInterpretRec));
    return Success;
}

void SrvXkbFreeCompatMap(XkbDescPtr xkb, unsigned which, Bool freeMap)
{
    if (!xkb || !xkb->compat)
        return;
    XkbCompatMapPtr compat = xkb->compat;
    if (freeMap)
        which = XkbAllCompatMask;
    if (which & XkbGroupCompatMask)
        memset(compat->groups, 0, sizeof(compat->groups));
    if (which & XkbSymInterpMask) {
        if (compat->sym_interpret && compat->size_si)
            free(compat->sym_interpret);
        compat->sym_interpret = nullptr;
        compat->num_si = compat->size_si = 0;
    }
    if (freeMap) {
        free(compat);
        xkb->compat = nullptr;
    }
}

namespace {

// Grows (or creates) a counted array to at least want entries, zeroing the
// new ones; on failure the old array is freed. Returns the array or NULL.
template <typename T>
T *growZeroed(T *old, int have, int want)
{
    if (!old)
        return static_cast<T *>(calloc(want, sizeof(T)));
    if (have >= want)
        return old;
    T *grown = static_cast<T *>(realloc(old, want * sizeof(T)));
    if (!grown) {
        free(old);
        return nullptr;
    }
    memset(&grown[have], 0, (want - have) * sizeof(T));
    return grown;
}

}  // namespace

Status SrvXkbAllocNames(XkbDescPtr xkb, unsigned which, int nTotalRG, int nTotalAliases)
{
    if (!xkb)
        return BadMatch;
    if (!xkb->names) {
        xkb->names = static_cast<XkbNamesPtr>(calloc(1, sizeof(XkbNamesRec)));
        if (!xkb->names)
            return BadAlloc;
    }
    XkbNamesPtr names = xkb->names;
    if ((which & XkbKTLevelNamesMask) && xkb->map && xkb->map->types) {
        for (int i = 0; i < xkb->map->num_types; i++) {
            XkbKeyTypePtr type = &xkb->map->types[i];
            if (!type->level_names) {
                type->level_names = static_cast<Atom *>(calloc(type->num_levels, sizeof(Atom)));
                if (!type->level_names)
                    return BadAlloc;
            }
        }
    }
    if ((which & XkbKeyNamesMask) && !names->keys) {
        if (!XkbIsLegalKeycode(xkb->min_key_code) || !XkbIsLegalKeycode(xkb->max_key_code) ||
            xkb->max_key_code < xkb->min_key_code)
            return BadValue;
        names->keys =
            static_cast<XkbKeyNamePtr>(calloc(xkb->max_key_code + 1, sizeof(XkbKeyNameRec)));
        if (!names->keys)
            return BadAlloc;
    }
    if ((which & XkbKeyAliasesMask) && nTotalAliases > 0) {
        names->key_aliases = growZeroed(names->key_aliases, names->num_key_aliases, nTotalAliases);
        if (!names->key_aliases) {
            names->num_key_aliases = 0;
            return BadAlloc;
        }
        names->num_key_aliases = nTotalAliases;
    }
    if ((which & XkbRGNamesMask) && nTotalRG > 0) {
        names->radio_groups = growZeroed(names->radio_groups, names->num_rg, nTotalRG);
        if (!names->radio_groups)
            return BadAlloc;
        names->num_rg = nTotalRG;
    }
    return Success;
}

void SrvXkbFreeNames(XkbDescPtr xkb, unsigned which, Bool freeMap)
{
    if (!xkb || !xkb->names)
        return;
    XkbNamesPtr names = xkb->names;
    if (freeMap)
        which = XkbAllNamesMask;
    if ((which & XkbKTLevelNamesMask) && xkb->map && xkb->map->types) {
        for (int i = 0; i < xkb->map->num_types; i++) {
            free(xkb->map->types[i].level_names);
            xkb->map->types[i].level_names = nullptr;
        }
    }
    if (which & XkbKeyNamesMask) {
        free(names->keys);
        names->keys = nullptr;
        names->num_keys = 0;
    }
    if (which & XkbKeyAliasesMask) {
        free(names->key_aliases);
        names->key_aliases = nullptr;
        names->num_key_aliases = 0;
    }
    if (which & XkbRGNamesMask) {
        free(names->radio_groups);
        names->radio_groups = nullptr;
        names->num_rg = 0;
    }
    if (freeMap) {
        free(names);
        xkb->names = nullptr;
    }
}

Status SrvXkbAllocControls(XkbDescPtr xkb, unsigned /*which*/)
{
    if (!xkb)
        return BadMatch;
    if (!xkb->ctrls) {
        xkb->ctrls = static_cast<XkbControlsPtr>(calloc(1, sizeof(XkbControlsRec)));
        if (!xkb->ctrls)
            return BadAlloc;
    }
    return Success;
}

Status SrvXkbAllocIndicatorMaps(XkbDescPtr xkb)
{
    if (!xkb)
        return BadMatch;
    if (!xkb->indicators) {
        xkb->indicators = static_cast<XkbIndicatorPtr>(calloc(1, sizeof(XkbIndicatorRec)));
        if (!xkb->indicators)
            return BadAlloc;
    }
    return Success;
}

void SrvXkbFreeKeyboard(XkbDescPtr xkb, unsigned which, Bool freeAll)
{
    if (!xkb)
        return;
    if (freeAll)
        which = XkbAllComponentsMask;
    if (which & XkbClientMapMask)
        SrvXkbFreeClientMap(xkb, XkbAllClientInfoMask, TRUE);
    if (which & XkbServerMapMask)
        SrvXkbFreeServerMap(xkb, XkbAllServerInfoMask, TRUE);
    if (which & XkbCompatMapMask)
        SrvXkbFreeCompatMap(xkb, XkbAllCompatMask, TRUE);
    if (which & XkbIndicatorMapMask) {
        free(xkb->indicators);
        xkb->indicators = nullptr;
    }
    if (which & XkbNamesMask)
        SrvXkbFreeNames(xkb, XkbAllNamesMask, TRUE);
    if ((which & XkbGeometryMask) && xkb->geom) {
        SrvXkbFreeGeometry(xkb->geom, XkbGeomAllMask, TRUE);
        xkb->geom = nullptr;
    }
    if (which & XkbControlsMask) {
        free(xkb->ctrls);
        xkb->ctrls = nullptr;
    }
    if (freeAll)
        free(xkb);
}

void XkbFreeComponentNames(XkbComponentNamesPtr names, Bool freeNames)
{
    if (names) {
        free(names->keymap);
        free(names->keycodes);
        free(names->types);
        free(names->compat);
        free(names->symbols);
        free(names->geometry);
        memset(names, 0, sizeof(*names));
    }
    if (freeNames)
        free(names);
}
