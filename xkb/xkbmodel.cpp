// Deep copy of a keymap description, component by component.
#include <cstdlib>
#include <cstring>

#include "xkbsrv.h"

namespace {

// A fresh copy of n entries, or NULL for none; *ok turns false when memory
// runs out.
template <typename T>
T *dupArray(const T *src, size_t n, bool *ok)
{
    if (!src || n == 0)
        return nullptr;
    T *out = static_cast<T *>(malloc(n * sizeof(T)));
    if (!out) {
        *ok = false;
        return nullptr;
    }
    memcpy(out, src, n * sizeof(T));
    return out;
}

char *dupString(const char *s, bool *ok)
{
    if (!s)
        return nullptr;
    char *out = strdup(s);
    if (!out)
        *ok = false;
    return out;
}

bool copyClientMap(XkbDescPtr dst, XkbDescPtr src)
{
    SrvXkbFreeClientMap(dst, XkbAllClientInfoMask, TRUE);
    if (!src->map)
        return true;
    XkbClientMapPtr s = src->map;
    auto *d = static_cast<XkbClientMapPtr>(calloc(1, sizeof(XkbClientMapRec)));
    if (!d)
        return false;
    dst->map = d;
    bool ok = true;
    int perKey = src->max_key_code + 1;
    d->syms = dupArray(s->syms, s->size_syms, &ok);
    d->size_syms = d->syms ? s->size_syms : 0;
    d->num_syms = d->syms ? s->num_syms : 0;
    d->key_sym_map = dupArray(s->key_sym_map, s->key_sym_map ? perKey : 0, &ok);
    d->modmap = dupArray(s->modmap, s->modmap ? perKey : 0, &ok);
    if (s->types && s->num_types > 0) {
        d->types = static_cast<XkbKeyTypePtr>(calloc(s->num_types, sizeof(XkbKeyTypeRec)));
        if (!d->types)
            return false;
        d->size_types = d->num_types = s->num_types;
        if (SrvXkbCopyKeyTypes(s->types, d->types, s->num_types) != Success)
            ok = false;
    }
    return ok;
}

bool copyServerMap(XkbDescPtr dst, XkbDescPtr src)
{
    SrvXkbFreeServerMap(dst, XkbAllServerInfoMask, TRUE);
    if (!src->server)
        return true;
    XkbServerMapPtr s = src->server;
    auto *d = static_cast<XkbServerMapPtr>(calloc(1, sizeof(XkbServerMapRec)));
    if (!d)
        return false;
    dst->server = d;
    bool ok = true;
    int perKey = src->max_key_code + 1;
    d->c_explicit = dupArray(s->c_explicit, s->c_explicit ? perKey : 0, &ok);
    d->acts = dupArray(s->acts, s->size_acts, &ok);
    d->size_acts = d->acts ? s->size_acts : 0;
    d->num_acts = d->acts ? s->num_acts : 0;
    d->key_acts = dupArray(s->key_acts, s->key_acts ? perKey : 0, &ok);
    d->behaviors = dupArray(s->behaviors, s->behaviors ? perKey : 0, &ok);
    memcpy(d->vmods, s->vmods, sizeof(d->vmods));
    d->vmodmap = dupArray(s->vmodmap, s->vmodmap ? perKey : 0, &ok);
    return ok;
}

// The destination's record is reused when it has one: others (the LED
// records, callers holding the controls) keep pointing at it.
template <typename T>
bool copyWhole(T **dst, const T *src)
{
    if (!src) {
        free(*dst);
        *dst = nullptr;
        return true;
    }
    if (!*dst) {
        *dst = static_cast<T *>(malloc(sizeof(T)));
        if (!*dst)
            return false;
    }
    memcpy(*dst, src, sizeof(T));
    return true;
}

// The key types' level names came with the client map and stay: only the
// names record's own arrays are freed here.
bool copyNames(XkbDescPtr dst, XkbDescPtr src)
{
    if (dst->names) {
        SrvXkbFreeNames(dst, XkbAllNamesMask & ~XkbKTLevelNamesMask, FALSE);
        free(dst->names);
        dst->names = nullptr;
    }
    if (!src->names)
        return true;
    XkbNamesPtr s = src->names;
    auto *d = static_cast<XkbNamesPtr>(calloc(1, sizeof(XkbNamesRec)));
    if (!d)
        return false;
    dst->names = d;
    // Atoms, counts and the inline arrays first, then the owned arrays.
    *d = *s;
    d->keys = nullptr;
    d->key_aliases = nullptr;
    d->radio_groups = nullptr;
    d->num_keys = 0;
    bool ok = true;
    d->keys = dupArray(s->keys, s->keys ? src->max_key_code + 1 : 0, &ok);
    d->key_aliases = dupArray(s->key_aliases, s->num_key_aliases, &ok);
    d->num_key_aliases = d->key_aliases ? s->num_key_aliases : 0;
    d->radio_groups = dupArray(s->radio_groups, s->num_rg, &ok);
    d->num_rg = d->radio_groups ? s->num_rg : 0;
    return ok;
}

bool copyCompat(XkbDescPtr dst, XkbDescPtr src)
{
    SrvXkbFreeCompatMap(dst, XkbAllCompatMask, TRUE);
    if (!src->compat)
        return true;
    XkbCompatMapPtr s = src->compat;
    auto *d = static_cast<XkbCompatMapPtr>(calloc(1, sizeof(XkbCompatMapRec)));
    if (!d)
        return false;
    dst->compat = d;
    bool ok = true;
    d->sym_interpret = dupArray(s->sym_interpret, s->num_si, &ok);
    d->num_si = d->size_si = d->sym_interpret ? s->num_si : 0;
    memcpy(d->groups, s->groups, sizeof(d->groups));
    return ok;
}

bool copyDoodads(XkbDoodadPtr *out, const XkbDoodadRec *src, int n)
{
    bool ok = true;
    *out = dupArray(src, n, &ok);
    if (!*out)
        return ok;
    for (int i = 0; i < n; i++) {
        XkbDoodadPtr d = &(*out)[i];
        if (d->any.type == XkbTextDoodad) {
            d->text.text = dupString(src[i].text.text, &ok);
            d->text.font = dupString(src[i].text.font, &ok);
        } else if (d->any.type == XkbLogoDoodad) {
            d->logo.logo_name = dupString(src[i].logo.logo_name, &ok);
        }
    }
    return ok;
}

bool copyGeometry(XkbDescPtr dst, XkbDescPtr src)
{
    if (dst->geom) {
        SrvXkbFreeGeometry(dst->geom, XkbGeomAllMask, TRUE);
        dst->geom = nullptr;
    }
    XkbGeometryPtr s = src->geom;
    if (!s)
        return true;
    auto *d = static_cast<XkbGeometryPtr>(calloc(1, sizeof(XkbGeometryRec)));
    if (!d)
        return false;
    dst->geom = d;
    bool ok = true;
    d->name = s->name;
    d->width_mm = s->width_mm;
    d->height_mm = s->height_mm;

    if ((d->properties = dupArray(s->properties, s->num_properties, &ok))) {
        d->num_properties = d->sz_properties = s->num_properties;
        for (int i = 0; i < s->num_properties; i++) {
            d->properties[i].name = dupString(s->properties[i].name, &ok);
            d->properties[i].value = dupString(s->properties[i].value, &ok);
        }
    }
    if ((d->colors = dupArray(s->colors, s->num_colors, &ok))) {
        d->num_colors = d->sz_colors = s->num_colors;
        for (int i = 0; i < s->num_colors; i++)
            d->colors[i].spec = dupString(s->colors[i].spec, &ok);
    }
    if ((d->shapes = dupArray(s->shapes, s->num_shapes, &ok))) {
        d->num_shapes = d->sz_shapes = s->num_shapes;
        for (int i = 0; i < s->num_shapes; i++) {
            XkbShapePtr ds = &d->shapes[i];
            const XkbShapeRec &ss = s->shapes[i];
            ds->outlines = dupArray(ss.outlines, ss.num_outlines, &ok);
            ds->num_outlines = ds->sz_outlines = ds->outlines ? ss.num_outlines : 0;
            for (int o = 0; o < ds->num_outlines; o++) {
                XkbOutlinePtr dout = &ds->outlines[o];
                dout->points = dupArray(ss.outlines[o].points, ss.outlines[o].num_points, &ok);
                dout->num_points = dout->sz_points = dout->points ? ss.outlines[o].num_points : 0;
            }
            ds->approx = ds->primary = nullptr;
            if (ss.approx) {
                long idx = ss.approx - ss.outlines;
                if (idx >= 0 && idx < ds->num_outlines)
                    ds->approx = &ds->outlines[idx];
                else
                    LogMessage(X_WARNING, "XKB: approx outline index is out of range\n");
            }
            if (ss.primary) {
                long idx = ss.primary - ss.outlines;
                if (idx >= 0 && idx < ds->num_outlines)
                    ds->primary = &ds->outlines[idx];
                else
                    LogMessage(X_WARNING, "XKB: primary outline index is out of range\n");
            }
        }
    }
    if ((d->sections = dupArray(s->sections, s->num_sections, &ok))) {
        d->num_sections = d->sz_sections = s->num_sections;
        for (int i = 0; i < s->num_sections; i++) {
            XkbSectionPtr ds = &d->sections[i];
            const XkbSectionRec &ss = s->sections[i];
            // Overlays are not copied.
            ds->overlays = nullptr;
            ds->num_overlays = ds->sz_overlays = 0;
            ds->rows = dupArray(ss.rows, ss.num_rows, &ok);
            ds->num_rows = ds->sz_rows = ds->rows ? ss.num_rows : 0;
            for (int r = 0; r < ds->num_rows; r++) {
                ds->rows[r].keys = dupArray(ss.rows[r].keys, ss.rows[r].num_keys, &ok);
                ds->rows[r].num_keys = ds->rows[r].sz_keys =
                    ds->rows[r].keys ? ss.rows[r].num_keys : 0;
            }
            ok = copyDoodads(&ds->doodads, ss.doodads, ss.num_doodads) && ok;
            ds->num_doodads = ds->sz_doodads = ds->doodads ? ss.num_doodads : 0;
        }
    }
    ok = copyDoodads(&d->doodads, s->doodads, s->num_doodads) && ok;
    d->num_doodads = d->sz_doodads = d->doodads ? s->num_doodads : 0;
    if ((d->key_aliases = dupArray(s->key_aliases, s->num_key_aliases, &ok)))
        d->num_key_aliases = d->sz_key_aliases = s->num_key_aliases;
    d->label_font = dupString(s->label_font, &ok);
    if (d->label_font && s->colors) {
        long li = s->label_color ? s->label_color - s->colors : -1;
        long bi = s->base_color ? s->base_color - s->colors : -1;
        if (li >= 0 && li < d->num_colors)
            d->label_color = &d->colors[li];
        if (bi >= 0 && bi < d->num_colors)
            d->base_color = &d->colors[bi];
    }
    return ok;
}

}  // namespace

Bool XkbCopyKeymap(XkbDescPtr dst, XkbDescPtr src)
{
    if (!dst || !src)
        return FALSE;
    if (dst == src)
        return TRUE;
    // Per-key arrays of the copy follow the source's keycode range.
    if (!copyClientMap(dst, src) || !copyServerMap(dst, src))
        return FALSE;
    if (!copyWhole(&dst->indicators, src->indicators) || !copyWhole(&dst->ctrls, src->ctrls))
        return FALSE;
    if (!copyNames(dst, src) || !copyCompat(dst, src) || !copyGeometry(dst, src))
        return FALSE;
    dst->min_key_code = src->min_key_code;
    dst->max_key_code = src->max_key_code;
    return TRUE;
}
