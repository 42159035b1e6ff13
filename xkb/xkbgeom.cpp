// Allocation of keyboard geometry: growth of its counted arrays, adders that
// find an element by name before appending, and freeing of parts or all.
#include <cstdlib>
#include <cstring>

#include "xkbsrv.h"

Bool XkbGeomRealloc(void **buffer, int szItems, int nrItems, int itemSize, int clearance)
{
    if (!buffer)
        return FALSE;
    if ((*buffer && szItems <= 0) || (!*buffer && szItems != 0))
        return FALSE;
    void *items = *buffer;
    if (nrItems != szItems) {
        items = realloc(items, static_cast<size_t>(nrItems) * itemSize);
        if (!items && nrItems > 0)
            return FALSE;
    }
    if (clearance != XKB_GEOM_CLEAR_NONE && items) {
        int from = clearance == XKB_GEOM_CLEAR_ALL ? 0 : szItems;
        if (nrItems > from)
            memset(static_cast<char *>(items) + static_cast<size_t>(from) * itemSize, 0,
                   static_cast<size_t>(nrItems - from) * itemSize);
    }
    *buffer = items;
    return TRUE;
}

namespace {

template <typename T>
Status geomAlloc(T **old, unsigned short *num, unsigned short *total, int num_new)
{
    if (num_new < 1)
        return Success;
    if (!*old)
        *num = *total = 0;
    if (*num + num_new <= *total)
        return Success;
    // Grown from the allocated size (not the count in use), so that an array
    // that exists and has no entries yet can still be grown.
    int want = *num + num_new;
    void *buf = *old;
    if (!XkbGeomRealloc(&buf, *old ? *total : 0, want, sizeof(T), XKB_GEOM_CLEAR_EXCESS)) {
        free(*old);
        *old = nullptr;
        *num = *total = 0;
        return BadAlloc;
    }
    *old = static_cast<T *>(buf);
    *total = want;
    return Success;
}

// Room for one more entry.
template <typename T>
bool roomForOne(T **array, unsigned short *num, unsigned short *sz)
{
    if (*num < *sz && *array)
        return true;
    return geomAlloc(array, num, sz, 1) == Success;
}

void clearDoodad(XkbDoodadPtr doodad)
{
    switch (doodad->any.type) {
    case XkbTextDoodad:
        free(doodad->text.text);
        doodad->text.text = nullptr;
        free(doodad->text.font);
        doodad->text.font = nullptr;
        break;
    case XkbLogoDoodad:
        free(doodad->logo.logo_name);
        doodad->logo.logo_name = nullptr;
        break;
    }
}

// Removes entries [first, first + count) of a leaf array, or all of it.
template <typename T>
void freeLeafElems(Bool freeAll, int first, int count, unsigned short *num, unsigned short *sz,
                   T **elems)
{
    if (freeAll || !*elems) {
        *num = *sz = 0;
        free(*elems);
        *elems = nullptr;
        return;
    }
    if (first >= *num || first < 0 || count < 1)
        return;
    if (first + count >= *num) {
        *num = first;
        return;
    }
    memmove(&(*elems)[first], &(*elems)[first + count], (*num - (first + count)) * sizeof(T));
    *num -= count;
}

template <typename T, typename Clear>
void freeNonLeafElems(Bool freeAll, int first, int count, unsigned short *num, unsigned short *sz,
                      T **elems, Clear clear)
{
    if (freeAll) {
        first = 0;
        count = *num;
    } else {
        if (first >= *num || first < 0 || count < 1)
            return;
        if (first + count > *num)
            count = *num - first;
    }
    if (!*elems)
        return;
    for (int i = first; i < first + count; i++)
        clear(&(*elems)[i]);
    if (freeAll) {
        free(*elems);
        *elems = nullptr;
        *num = *sz = 0;
    } else {
        memmove(&(*elems)[first], &(*elems)[first + count], (*num - (first + count)) * sizeof(T));
        *num -= count;
    }
}

void clearProperty(XkbPropertyPtr p)
{
    free(p->name);
    p->name = nullptr;
    free(p->value);
    p->value = nullptr;
}

void clearColor(XkbColorPtr c)
{
    free(c->spec);
    c->spec = nullptr;
}

void clearOutline(XkbOutlinePtr o) { SrvXkbFreeGeomPoints(o, 0, o->num_points, TRUE); }

void clearShape(XkbShapePtr s) { SrvXkbFreeGeomOutlines(s, 0, s->num_outlines, TRUE); }

void clearRow(XkbRowPtr r) { SrvXkbFreeGeomKeys(r, 0, r->num_keys, TRUE); }

void clearSection(XkbSectionPtr s)
{
    SrvXkbFreeGeomRows(s, 0, s->num_rows, TRUE);
    if (s->doodads) {
        SrvXkbFreeGeomDoodads(s->doodads, s->num_doodads, TRUE);
        s->doodads = nullptr;
    }
    s->num_doodads = s->sz_doodads = 0;
    if (s->overlays) {
        for (int i = 0; i < s->num_overlays; i++) {
            XkbOverlayPtr ol = &s->overlays[i];
            for (int r = 0; r < ol->num_rows; r++)
                free(ol->rows[r].keys);
            free(ol->rows);
        }
        free(s->overlays);
        s->overlays = nullptr;
    }
    s->num_overlays = s->sz_overlays = 0;
}

}  // namespace

void SrvXkbFreeGeomProperties(XkbGeometryPtr g, int first, int count, Bool freeAll)
{
    freeNonLeafElems(freeAll, first, count, &g->num_properties, &g->sz_properties, &g->properties,
                     clearProperty);
}

void SrvXkbFreeGeomColors(XkbGeometryPtr g, int first, int count, Bool freeAll)
{
    freeNonLeafElems(freeAll, first, count, &g->num_colors, &g->sz_colors, &g->colors, clearColor);
}

void SrvXkbFreeGeomShapes(XkbGeometryPtr g, int first, int count, Bool freeAll)
{
    freeNonLeafElems(freeAll, first, count, &g->num_shapes, &g->sz_shapes, &g->shapes, clearShape);
}

void SrvXkbFreeGeomSections(XkbGeometryPtr g, int first, int count, Bool freeAll)
{
    freeNonLeafElems(freeAll, first, count, &g->num_sections, &g->sz_sections, &g->sections,
                     clearSection);
}

void SrvXkbFreeGeomKeyAliases(XkbGeometryPtr g, int first, int count, Bool freeAll)
{
    freeLeafElems(freeAll, first, count, &g->num_key_aliases, &g->sz_key_aliases, &g->key_aliases);
}

void SrvXkbFreeGeomOutlines(XkbShapePtr s, int first, int count, Bool freeAll)
{
    freeNonLeafElems(freeAll, first, count, &s->num_outlines, &s->sz_outlines, &s->outlines,
                     clearOutline);
}

void SrvXkbFreeGeomPoints(XkbOutlinePtr o, int first, int count, Bool freeAll)
{
    freeLeafElems(freeAll, first, count, &o->num_points, &o->sz_points, &o->points);
}

void SrvXkbFreeGeomRows(XkbSectionPtr s, int first, int count, Bool freeAll)
{
    freeNonLeafElems(freeAll, first, count, &s->num_rows, &s->sz_rows, &s->rows, clearRow);
}

void SrvXkbFreeGeomKeys(XkbRowPtr r, int first, int count, Bool freeAll)
{
    freeLeafElems(freeAll, first, count, &r->num_keys, &r->sz_keys, &r->keys);
}

void XkbFreeGeomOverlayKeys(XkbOverlayRowPtr r, int first, int count, Bool freeAll)
{
    freeLeafElems(freeAll, first, count, &r->num_keys, &r->sz_keys, &r->keys);
}

void SrvXkbFreeGeomDoodads(XkbDoodadPtr doodads, int nDoodads, Bool freeAll)
{
    if (!doodads)
        return;
    for (int i = 0; i < nDoodads; i++)
        clearDoodad(&doodads[i]);
    if (freeAll)
        free(doodads);
}

void SrvXkbFreeGeometry(XkbGeometryPtr geom, unsigned which, Bool freeMap)
{
    if (!geom)
        return;
    if (freeMap)
        which = XkbGeomAllMask;
    if ((which & XkbGeomPropertiesMask) && geom->properties)
        SrvXkbFreeGeomProperties(geom, 0, geom->num_properties, TRUE);
    if ((which & XkbGeomColorsMask) && geom->colors)
        SrvXkbFreeGeomColors(geom, 0, geom->num_colors, TRUE);
    if ((which & XkbGeomShapesMask) && geom->shapes)
        SrvXkbFreeGeomShapes(geom, 0, geom->num_shapes, TRUE);
    if ((which & XkbGeomSectionsMask) && geom->sections)
        SrvXkbFreeGeomSections(geom, 0, geom->num_sections, TRUE);
    if ((which & XkbGeomDoodadsMask) && geom->doodads) {
        SrvXkbFreeGeomDoodads(geom->doodads, geom->num_doodads, TRUE);
        geom->doodads = nullptr;
        geom->num_doodads = geom->sz_doodads = 0;
    }
    if ((which & XkbGeomKeyAliasesMask) && geom->key_aliases)
        SrvXkbFreeGeomKeyAliases(geom, 0, geom->num_key_aliases, TRUE);
    if (freeMap) {
        free(geom->label_font);
        free(geom);
    }
}

Status SrvXkbAllocGeometry(XkbDescPtr xkb, XkbGeometrySizesPtr sizes)
{
    if (!xkb->geom) {
        xkb->geom = static_cast<XkbGeometryPtr>(calloc(1, sizeof(XkbGeometryRec)));
        if (!xkb->geom)
            return BadAlloc;
    }
    XkbGeometryPtr g = xkb->geom;
    Status rtrn = Success;
    if (sizes->which & XkbGeomPropertiesMask)
        rtrn =
            geomAlloc(&g->properties, &g->num_properties, &g->sz_properties, sizes->num_properties);
    if (rtrn == Success && (sizes->which & XkbGeomColorsMask))
        rtrn = geomAlloc(&g->colors, &g->num_colors, &g->sz_colors, sizes->num_colors);
    if (rtrn == Success && (sizes->which & XkbGeomShapesMask))
        rtrn = geomAlloc(&g->shapes, &g->num_shapes, &g->sz_shapes, sizes->num_shapes);
    if (rtrn == Success && (sizes->which & XkbGeomSectionsMask))
        rtrn = geomAlloc(&g->sections, &g->num_sections, &g->sz_sections, sizes->num_sections);
    if (rtrn == Success && (sizes->which & XkbGeomDoodadsMask))
        rtrn = geomAlloc(&g->doodads, &g->num_doodads, &g->sz_doodads, sizes->num_doodads);
    if (rtrn == Success && (sizes->which & XkbGeomKeyAliasesMask))
        rtrn = geomAlloc(&g->key_aliases, &g->num_key_aliases, &g->sz_key_aliases,
                         sizes->num_key_aliases);
    if (rtrn != Success) {
        SrvXkbFreeGeometry(g, XkbGeomAllMask, TRUE);
        xkb->geom = nullptr;
    }
    return rtrn;
}

XkbPropertyPtr SrvXkbAddGeomProperty(XkbGeometryPtr geom, const char *name, const char *value)
{
    if (!geom || !name || !value)
        return nullptr;
    for (int i = 0; i < geom->num_properties; i++) {
        XkbPropertyPtr p = &geom->properties[i];
        if (p->name && strcmp(p->name, name) == 0) {
            char *copy = strdup(value);
            if (!copy)
                return nullptr;
            free(p->value);
            p->value = copy;
            return p;
        }
    }
    if (!roomForOne(&geom->properties, &geom->num_properties, &geom->sz_properties))
        return nullptr;
    XkbPropertyPtr p = &geom->properties[geom->num_properties];
    p->name = strdup(name);
    if (!p->name)
        return nullptr;
    p->value = strdup(value);
    if (!p->value) {
        free(p->name);
        p->name = nullptr;
        return nullptr;
    }
    geom->num_properties++;
    return p;
}

XkbKeyAliasPtr SrvXkbAddGeomKeyAlias(XkbGeometryPtr geom, const char *aliasStr, const char *realStr)
{
    if (!geom || !aliasStr || !realStr || !aliasStr[0] || !realStr[0])
        return nullptr;
    for (int i = 0; i < geom->num_key_aliases; i++) {
        XkbKeyAliasPtr a = &geom->key_aliases[i];
        if (strncmp(a->alias, aliasStr, XkbKeyNameLength) == 0) {
            memset(a->real, 0, XkbKeyNameLength);
            strncpy(a->real, realStr, XkbKeyNameLength);
            return a;
        }
    }
    if (!roomForOne(&geom->key_aliases, &geom->num_key_aliases, &geom->sz_key_aliases))
        return nullptr;
    XkbKeyAliasPtr a = &geom->key_aliases[geom->num_key_aliases];
    memset(a, 0, sizeof(*a));
    strncpy(a->alias, aliasStr, XkbKeyNameLength);
    strncpy(a->real, realStr, XkbKeyNameLength);
    geom->num_key_aliases++;
    return a;
}

XkbColorPtr SrvXkbAddGeomColor(XkbGeometryPtr geom, const char *spec, unsigned pixel)
{
    if (!geom || !spec)
        return nullptr;
    for (int i = 0; i < geom->num_colors; i++) {
        XkbColorPtr c = &geom->colors[i];
        if (c->spec && strcmp(c->spec, spec) == 0) {
            c->pixel = pixel;
            return c;
        }
    }
    if (!roomForOne(&geom->colors, &geom->num_colors, &geom->sz_colors))
        return nullptr;
    XkbColorPtr c = &geom->colors[geom->num_colors];
    c->pixel = pixel;
    c->spec = strdup(spec);
    if (!c->spec)
        return nullptr;
    geom->num_colors++;
    return c;
}

XkbShapePtr SrvXkbAddGeomShape(XkbGeometryPtr geom, Atom name, int sz_outlines)
{
    if (!geom || name == None || sz_outlines < 0)
        return nullptr;
    for (int i = 0; i < geom->num_shapes; i++)
        if (geom->shapes[i].name == name)
            return &geom->shapes[i];
    if (!roomForOne(&geom->shapes, &geom->num_shapes, &geom->sz_shapes))
        return nullptr;
    XkbShapePtr s = &geom->shapes[geom->num_shapes];
    memset(s, 0, sizeof(*s));
    if (sz_outlines > 0 &&
        geomAlloc(&s->outlines, &s->num_outlines, &s->sz_outlines, sz_outlines) != Success)
        return nullptr;
    s->name = name;
    s->primary = s->approx = nullptr;
    geom->num_shapes++;
    return s;
}

XkbOutlinePtr SrvXkbAddGeomOutline(XkbShapePtr shape, int sz_points)
{
    if (!shape || sz_points < 0)
        return nullptr;
    if (!roomForOne(&shape->outlines, &shape->num_outlines, &shape->sz_outlines))
        return nullptr;
    XkbOutlinePtr o = &shape->outlines[shape->num_outlines];
    memset(o, 0, sizeof(*o));
    if (sz_points > 0 && geomAlloc(&o->points, &o->num_points, &o->sz_points, sz_points) != Success)
        return nullptr;
    shape->num_outlines++;
    return o;
}

XkbSectionPtr SrvXkbAddGeomSection(XkbGeometryPtr geom, Atom name, int sz_rows, int sz_doodads,
                                   int sz_over)
{
    if (!geom || name == None || sz_rows < 0)
        return nullptr;
    for (int i = 0; i < geom->num_sections; i++) {
        XkbSectionPtr s = &geom->sections[i];
        if (s->name != name)
            continue;
        if ((sz_rows > 0 && geomAlloc(&s->rows, &s->num_rows, &s->sz_rows, sz_rows) != Success) ||
            (sz_doodads > 0 &&
             geomAlloc(&s->doodads, &s->num_doodads, &s->sz_doodads, sz_doodads) != Success) ||
            (sz_over > 0 &&
             geomAlloc(&s->overlays, &s->num_overlays, &s->sz_overlays, sz_over) != Success))
            return nullptr;
        return s;
    }
    if (!roomForOne(&geom->sections, &geom->num_sections, &geom->sz_sections))
        return nullptr;
    XkbSectionPtr s = &geom->sections[geom->num_sections];
    memset(s, 0, sizeof(*s));
    if (sz_rows > 0 && geomAlloc(&s->rows, &s->num_rows, &s->sz_rows, sz_rows) != Success)
        return nullptr;
    if (sz_doodads > 0 &&
        geomAlloc(&s->doodads, &s->num_doodads, &s->sz_doodads, sz_doodads) != Success) {
        free(s->rows);
        s->rows = nullptr;
        s->num_rows = s->sz_rows = 0;
        return nullptr;
    }
    s->name = name;
    geom->num_sections++;
    return s;
}

XkbRowPtr SrvXkbAddGeomRow(XkbSectionPtr section, int sz_keys)
{
    if (!section || sz_keys < 0)
        return nullptr;
    if (!roomForOne(&section->rows, &section->num_rows, &section->sz_rows))
        return nullptr;
    XkbRowPtr r = &section->rows[section->num_rows];
    memset(r, 0, sizeof(*r));
    if (sz_keys > 0 && geomAlloc(&r->keys, &r->num_keys, &r->sz_keys, sz_keys) != Success)
        return nullptr;
    section->num_rows++;
    return r;
}

XkbKeyPtr SrvXkbAddGeomKey(XkbRowPtr row)
{
    if (!row)
        return nullptr;
    if (!roomForOne(&row->keys, &row->num_keys, &row->sz_keys))
        return nullptr;
    XkbKeyPtr k = &row->keys[row->num_keys++];
    memset(k, 0, sizeof(*k));
    return k;
}

XkbDoodadPtr SrvXkbAddGeomDoodad(XkbGeometryPtr geom, XkbSectionPtr section, Atom name)
{
    if (!geom || name == None)
        return nullptr;
    if (section && section->num_doodads > 0) {
        for (int i = 0; i < section->num_doodads; i++)
            if (section->doodads[i].any.name == name)
                return &section->doodads[i];
    } else {
        for (int i = 0; i < geom->num_doodads; i++)
            if (geom->doodads[i].any.name == name)
                return &geom->doodads[i];
    }
    XkbDoodadPtr d;
    if (section) {
        if (!roomForOne(&section->doodads, &section->num_doodads, &section->sz_doodads))
            return nullptr;
        d = &section->doodads[section->num_doodads++];
    } else {
        if (!roomForOne(&geom->doodads, &geom->num_doodads, &geom->sz_doodads))
            return nullptr;
        d = &geom->doodads[geom->num_doodads++];
    }
    memset(d, 0, sizeof(*d));
    d->any.name = name;
    return d;
}

XkbOverlayPtr SrvXkbAddGeomOverlay(XkbSectionPtr section, Atom name, int sz_rows)
{
    if (!section || name == None || sz_rows == 0)
        return nullptr;
    for (int i = 0; i < section->num_overlays; i++) {
        XkbOverlayPtr ol = &section->overlays[i];
        if (ol->name != name)
            continue;
        if (sz_rows > 0 && geomAlloc(&ol->rows, &ol->num_rows, &ol->sz_rows, sz_rows) != Success)
            return nullptr;
        return ol;
    }
    if (!roomForOne(&section->overlays, &section->num_overlays, &section->sz_overlays))
        return nullptr;
    XkbOverlayPtr ol = &section->overlays[section->num_overlays];
    memset(ol, 0, sizeof(*ol));
    if (sz_rows > 0 && geomAlloc(&ol->rows, &ol->num_rows, &ol->sz_rows, sz_rows) != Success)
        return nullptr;
    ol->name = name;
    ol->section_under = section;
    section->num_overlays++;
    return ol;
}

XkbOverlayRowPtr SrvXkbAddGeomOverlayRow(XkbOverlayPtr overlay, int row_under, int sz_keys)
{
    if (!overlay || sz_keys < 0 || !overlay->section_under || row_under < 0 ||
        row_under >= overlay->section_under->num_rows)
        return nullptr;
    for (int i = 0; i < overlay->num_rows; i++) {
        XkbOverlayRowPtr r = &overlay->rows[i];
        if (r->row_under != row_under)
            continue;
        if (r->sz_keys < sz_keys &&
            geomAlloc(&r->keys, &r->num_keys, &r->sz_keys, sz_keys) != Success)
            return nullptr;
        return r;
    }
    if (!roomForOne(&overlay->rows, &overlay->num_rows, &overlay->sz_rows))
        return nullptr;
    XkbOverlayRowPtr r = &overlay->rows[overlay->num_rows];
    memset(r, 0, sizeof(*r));
    if (sz_keys > 0 && geomAlloc(&r->keys, &r->num_keys, &r->sz_keys, sz_keys) != Success)
        return nullptr;
    r->row_under = row_under;
    overlay->num_rows++;
    return r;
}

XkbOverlayKeyPtr SrvXkbAddGeomOverlayKey(XkbOverlayPtr overlay, XkbOverlayRowPtr row,
                                         const char *over, const char *under)
{
    if (!overlay || !row || !over || !under || !overlay->section_under)
        return nullptr;
    XkbSectionPtr section = overlay->section_under;
    if (row->row_under >= section->num_rows)
        return nullptr;
    XkbRowPtr rowUnder = &section->rows[row->row_under];
    bool found = false;
    for (int i = 0; i < rowUnder->num_keys && !found; i++)
        found = strncmp(rowUnder->keys[i].name.name, under, XkbKeyNameLength) == 0;
    if (!found)
        return nullptr;
    if (!roomForOne(&row->keys, &row->num_keys, &row->sz_keys))
        return nullptr;
    XkbOverlayKeyPtr key = &row->keys[row->num_keys];
    memset(key, 0, sizeof(*key));
    strncpy(key->under.name, under, XkbKeyNameLength);
    strncpy(key->over.name, over, XkbKeyNameLength);
    row->num_keys++;
    return key;
}
