// The geometry requests: GetGeometry and its reply writer (also used by
// GetKbdByName), the counted-string and doodad wire forms, and SetGeometry,
// which builds a whole new geometry from the request and installs it.
#include "atom.h"
#include "dix/neighbours.h"
#include "dixrequest.h"
#include "os.h"
#include "xkbwire.h"

using namespace xkbwire;

namespace {

bool initialised(ClientPtr client) { return client->xkbClientFlags & XkbClientInitialized; }

size_t doodadSize(const XkbDoodadRec &d)
{
    size_t n = 20;
    if (d.any.type == XkbTextDoodad)
        n += countedSize(d.text.text) + countedSize(d.text.font);
    else if (d.any.type == XkbLogoDoodad)
        n += countedSize(d.logo.logo_name);
    return n;
}

size_t geometrySize(XkbGeometryPtr geom)
{
    size_t n = countedSize(geom->label_font);
    for (int i = 0; i < geom->num_properties; i++)
        n += countedSize(geom->properties[i].name) + countedSize(geom->properties[i].value);
    for (int i = 0; i < geom->num_colors; i++)
        n += countedSize(geom->colors[i].spec);
    for (int i = 0; i < geom->num_shapes; i++) {
        XkbShapePtr s = &geom->shapes[i];
        n += 8;
        for (int o = 0; o < s->num_outlines; o++)
            n += 4 + 4 * s->outlines[o].num_points;
    }
    for (int i = 0; i < geom->num_sections; i++) {
        XkbSectionPtr s = &geom->sections[i];
        n += 20;
        for (int r = 0; r < s->num_rows; r++)
            n += 8 + 8 * s->rows[r].num_keys;
        for (int d = 0; d < s->num_doodads; d++)
            n += doodadSize(s->doodads[d]);
        for (int o = 0; o < s->num_overlays; o++) {
            n += 8;
            for (int r = 0; r < s->overlays[o].num_rows; r++)
                n += 4 + 8 * s->overlays[o].rows[r].num_keys;
        }
    }
    for (int d = 0; d < geom->num_doodads; d++)
        n += doodadSize(geom->doodads[d]);
    n += 8 * geom->num_key_aliases;
    return n;
}

void writeDoodads(Writer &w, int count, XkbDoodadPtr doodads)
{
    for (int i = 0; i < count; i++) {
        XkbDoodadPtr d = &doodads[i];
        w.Put32((CARD32)d->any.name);
        w.Put8(d->any.type);
        w.Put8(d->any.priority);
        w.Put16((CARD16)d->any.top);
        w.Put16((CARD16)d->any.left);
        w.Put16((CARD16)d->any.angle);
        switch (d->any.type) {
        case XkbOutlineDoodad:
        case XkbSolidDoodad:
            w.Put8((CARD8)d->shape.color_ndx);
            w.Put8((CARD8)d->shape.shape_ndx);
            w.Pad(6);
            break;
        case XkbTextDoodad:
            w.Put16((CARD16)d->text.width);
            w.Put16((CARD16)d->text.height);
            w.Put8((CARD8)d->text.color_ndx);
            w.Pad(3);
            w.PutCounted(d->text.text);
            w.PutCounted(d->text.font);
            break;
        case XkbIndicatorDoodad:
            w.Put8((CARD8)d->indicator.shape_ndx);
            w.Put8((CARD8)d->indicator.on_color_ndx);
            w.Put8((CARD8)d->indicator.off_color_ndx);
            w.Pad(5);
            break;
        case XkbLogoDoodad:
            w.Put8((CARD8)d->logo.color_ndx);
            w.Put8((CARD8)d->logo.shape_ndx);
            w.Pad(6);
            w.PutCounted(d->logo.logo_name);
            break;
        default:
            w.Pad(8);
            ErrorF("[xkb] Unknown doodad type %d in XkbWriteGeomDoodads\n", d->any.type);
            ErrorF("[xkb] Ignored\n");
            break;
        }
    }
}

// ---- SetGeometry ------------------------------------------------------------------

// Reads a counted string into a new NUL-terminated string.
int getCountedString(Reader &in, char **out)
{
    *out = nullptr;
    CARD16 len;
    if (!in.Read16(&len))
        return BadValue;
    size_t padded = ((size_t)len + 2 + 3) / 4 * 4 - 2;
    const uint8_t *p = in.Take(padded);
    if (!p)
        return BadValue;
    char *s = static_cast<char *>(malloc((size_t)len + 1));
    if (!s)
        return BadAlloc;
    memcpy(s, p, len);
    s[len] = '\0';
    *out = s;
    return Success;
}

bool checkName(ClientPtr client, Atom name)
{
    if (name == None || !ValidAtom(name)) {
        client->errorValue = name;
        return false;
    }
    return true;
}

int checkSetDoodad(Reader &in, XkbGeometryPtr geom, XkbSectionPtr section, ClientPtr client)
{
    CARD32 name;
    CARD8 type, priority;
    CARD16 top, left, angle;
    const uint8_t *rest;
    if (!in.Read32(&name) || !in.Read8(&type) || !in.Read8(&priority) || !in.Read16(&top) ||
        !in.Read16(&left) || !in.Read16(&angle))
        return BadLength;
    rest = in.Take(8);
    if (!rest)
        return BadLength;
    if (!checkName(client, name))
        return BadAtom;
    XkbDoodadPtr d = SrvXkbAddGeomDoodad(geom, section, name);
    if (!d)
        return BadAlloc;
    // A repeated name returns the earlier doodad: what it owned goes before
    // it takes the new type.
    SrvXkbFreeGeomDoodads(d, 1, FALSE);
    memset(d, 0, sizeof(*d));
    d->any.name = name;
    d->any.type = type;
    d->any.priority = priority;
    d->any.top = (short)top;
    d->any.left = (short)left;
    d->any.angle = (short)angle;
    auto u16 = [&](int off) {
        CARD16 v;
        memcpy(&v, rest + off, 2);
        return in.swapped() ? swap16(v) : v;
    };
    auto bad = [&](unsigned detail, unsigned a, unsigned b) {
        client->errorValue = err3(detail, a, b);
        return BadMatch;
    };
    switch (type) {
    case XkbOutlineDoodad:
    case XkbSolidDoodad:
        if (rest[0] >= geom->num_colors)
            return bad(0x40, geom->num_colors, rest[0]);
        if (rest[1] >= geom->num_shapes)
            return bad(0x41, geom->num_shapes, rest[1]);
        d->shape.color_ndx = rest[0];
        d->shape.shape_ndx = rest[1];
        return Success;
    case XkbTextDoodad: {
        if (rest[4] >= geom->num_colors)
            return bad(0x42, geom->num_colors, rest[4]);
        d->text.width = (short)u16(0);
        d->text.height = (short)u16(2);
        d->text.color_ndx = rest[4];
        int rc = getCountedString(in, &d->text.text);
        if (rc != Success)
            return rc;
        rc = getCountedString(in, &d->text.font);
        if (rc != Success) {
            free(d->text.text);
            d->text.text = nullptr;
        }
        return rc;
    }
    case XkbIndicatorDoodad:
        if (rest[1] >= geom->num_colors)
            return bad(0x43, geom->num_colors, rest[1]);
        if (rest[2] >= geom->num_colors)
            return bad(0x44, geom->num_colors, rest[2]);
        if (rest[0] >= geom->num_shapes)
            return bad(0x45, geom->num_shapes, rest[0]);
        d->indicator.shape_ndx = rest[0];
        d->indicator.on_color_ndx = rest[1];
        d->indicator.off_color_ndx = rest[2];
        return Success;
    case XkbLogoDoodad:
        if (rest[0] >= geom->num_colors)
            return bad(0x46, geom->num_colors, rest[0]);
        if (rest[1] >= geom->num_shapes)
            return bad(0x47, geom->num_shapes, rest[1]);
        d->logo.color_ndx = rest[0];
        d->logo.shape_ndx = rest[1];
        return getCountedString(in, &d->logo.logo_name);
    default:
        client->errorValue = err2(0x4f, type);
        return BadValue;
    }
}

int readGeometry(ClientPtr client, xkbSetGeometryReq *req, XkbGeometryPtr geom, Reader &in)
{
    char *font;
    int rc = getCountedString(in, &font);
    if (rc != Success)
        return rc;
    free(geom->label_font);
    geom->label_font = font;

    for (unsigned i = 0; i < req->nProperties; i++) {
        char *name, *value;
        if ((rc = getCountedString(in, &name)) != Success)
            return rc;
        if ((rc = getCountedString(in, &value)) != Success) {
            free(name);
            return rc;
        }
        XkbPropertyPtr p = SrvXkbAddGeomProperty(geom, name, value);
        free(name);
        free(value);
        if (!p)
            return BadAlloc;
    }

    if (req->nColors < 2) {
        client->errorValue = err3(1, 2, req->nColors);
        return BadValue;
    }
    if (req->baseColorNdx >= req->nColors) {
        client->errorValue = err3(3, req->nColors, req->baseColorNdx);
        return BadMatch;
    }
    if (req->labelColorNdx >= req->nColors) {
        client->errorValue = err3(3, req->nColors, req->labelColorNdx);
        return BadMatch;
    }
    if (req->baseColorNdx == req->labelColorNdx) {
        client->errorValue = err3(4, req->baseColorNdx, req->labelColorNdx);
        return BadMatch;
    }
    for (unsigned i = 0; i < req->nColors; i++) {
        char *spec;
        if ((rc = getCountedString(in, &spec)) != Success)
            return rc;
        XkbColorPtr c = SrvXkbAddGeomColor(geom, spec, geom->num_colors);
        free(spec);
        if (!c)
            return BadAlloc;
    }
    if (geom->num_colors != req->nColors) {
        client->errorValue = err3(5, req->nColors, geom->num_colors);
        return BadMatch;
    }
    geom->label_color = &geom->colors[req->labelColorNdx];
    geom->base_color = &geom->colors[req->baseColorNdx];

    for (unsigned i = 0; i < req->nShapes; i++) {
        CARD32 name;
        CARD8 nOutlines, primary, approx, pad;
        if (!in.Read32(&name) || !in.Read8(&nOutlines) || !in.Read8(&primary) ||
            !in.Read8(&approx) || !in.Read8(&pad))
            return BadLength;
        if (!checkName(client, name))
            return BadAtom;
        XkbShapePtr shape = SrvXkbAddGeomShape(geom, name, nOutlines);
        if (!shape)
            return BadAlloc;
        for (unsigned o = 0; o < nOutlines; o++) {
            CARD8 nPoints, radius;
            if (!in.Read8(&nPoints) || !in.Read8(&radius) || !in.Skip(2))
                return BadLength;
            XkbOutlinePtr ol = SrvXkbAddGeomOutline(shape, nPoints);
            if (!ol)
                return BadAlloc;
            ol->corner_radius = radius;
            for (unsigned p = 0; p < nPoints; p++) {
                CARD16 x, y;
                if (!in.Read16(&x) || !in.Read16(&y))
                    return BadLength;
                ol->points[p].x = (short)x;
                ol->points[p].y = (short)y;
            }
            ol->num_points = nPoints;
        }
        // An index that names no outline of the shape is refused.
        if (primary != XkbNoShape) {
            if (primary >= shape->num_outlines) {
                client->errorValue = err3(6, primary, shape->num_outlines);
                return BadMatch;
            }
            shape->primary = &shape->outlines[primary];
        }
        if (approx != XkbNoShape) {
            if (approx >= shape->num_outlines) {
                client->errorValue = err3(6, approx, shape->num_outlines);
                return BadMatch;
            }
            shape->approx = &shape->outlines[approx];
        }
    }
    if (geom->num_shapes != req->nShapes) {
        client->errorValue = err3(7, geom->num_shapes, req->nShapes);
        return BadMatch;
    }

    for (unsigned i = 0; i < req->nSections; i++) {
        xkbSectionWireDesc sw;
        CARD32 name;
        CARD16 top, left, width, height, angle;
        if (!in.Read32(&name) || !in.Read16(&top) || !in.Read16(&left) || !in.Read16(&width) ||
            !in.Read16(&height) || !in.Read16(&angle) || !in.Read8(&sw.priority) ||
            !in.Read8(&sw.nRows) || !in.Read8(&sw.nDoodads) || !in.Read8(&sw.nOverlays) ||
            !in.Skip(2))
            return BadLength;
        if (!checkName(client, name))
            return BadAtom;
        XkbSectionPtr s = SrvXkbAddGeomSection(geom, name, sw.nRows, sw.nDoodads, sw.nOverlays);
        if (!s)
            return BadAlloc;
        s->priority = sw.priority;
        s->top = (short)top;
        s->left = (short)left;
        s->width = width;
        s->height = height;
        s->angle = (short)angle;
        for (unsigned r = 0; r < sw.nRows; r++) {
            CARD16 rtop, rleft;
            CARD8 nKeys, vertical;
            if (!in.Read16(&rtop) || !in.Read16(&rleft) || !in.Read8(&nKeys) ||
                !in.Read8(&vertical) || !in.Skip(2))
                return BadLength;
            XkbRowPtr row = SrvXkbAddGeomRow(s, nKeys);
            if (!row)
                return BadAlloc;
            row->top = (short)rtop;
            row->left = (short)rleft;
            row->vertical = vertical;
            for (unsigned k = 0; k < nKeys; k++) {
                const uint8_t *kname = in.Take(4);
                CARD16 gap;
                CARD8 shapeNdx, colorNdx;
                if (!kname || !in.Read16(&gap) || !in.Read8(&shapeNdx) || !in.Read8(&colorNdx))
                    return BadLength;
                XkbKeyPtr key = SrvXkbAddGeomKey(row);
                if (!key)
                    return BadAlloc;
                memcpy(key->name.name, kname, XkbKeyNameLength);
                key->gap = (short)gap;
                key->shape_ndx = shapeNdx;
                key->color_ndx = colorNdx;
                if (shapeNdx >= geom->num_shapes) {
                    client->errorValue = err3(0x10, shapeNdx, geom->num_shapes);
                    return BadMatch;
                }
                if (colorNdx >= geom->num_colors) {
                    client->errorValue = err3(0x11, colorNdx, geom->num_colors);
                    return BadMatch;
                }
            }
        }
        for (unsigned d = 0; d < sw.nDoodads; d++)
            if ((rc = checkSetDoodad(in, geom, s, client)) != Success)
                return rc;
        for (unsigned o = 0; o < sw.nOverlays; o++) {
            CARD32 oname;
            CARD8 nRows;
            if (!in.Read32(&oname) || !in.Read8(&nRows) || !in.Skip(3))
                return BadLength;
            if (!checkName(client, oname))
                return BadAtom;
            XkbOverlayPtr ol = SrvXkbAddGeomOverlay(s, oname, nRows);
            if (!ol)
                return BadAlloc;
            for (unsigned r = 0; r < nRows; r++) {
                CARD8 rowUnder, nKeys;
                if (!in.Read8(&rowUnder) || !in.Read8(&nKeys) || !in.Skip(2))
                    return BadLength;
                if (rowUnder >= s->num_rows) {
                    client->errorValue = err4(0x20, r, s->num_rows, rowUnder);
                    return BadMatch;
                }
                XkbOverlayRowPtr orow = SrvXkbAddGeomOverlayRow(ol, rowUnder, nKeys);
                if (!orow)
                    return BadAlloc;
                for (unsigned k = 0; k < nKeys; k++) {
                    const uint8_t *pair = in.Take(8);
                    if (!pair)
                        return BadLength;
                    char over[XkbKeyNameLength + 1] = {}, under[XkbKeyNameLength + 1] = {};
                    memcpy(over, pair, XkbKeyNameLength);
                    memcpy(under, pair + 4, XkbKeyNameLength);
                    if (!SrvXkbAddGeomOverlayKey(ol, orow, over, under)) {
                        client->errorValue = err3(0x21, r, k);
                        return BadMatch;
                    }
                }
            }
        }
    }

    for (unsigned d = 0; d < req->nDoodads; d++)
        if ((rc = checkSetDoodad(in, geom, nullptr, client)) != Success)
            return rc;

    for (unsigned i = 0; i < req->nKeyAliases; i++) {
        const uint8_t *pair = in.Take(8);
        if (!pair)
            return BadLength;
        char real[XkbKeyNameLength + 1] = {}, alias[XkbKeyNameLength + 1] = {};
        memcpy(real, pair, XkbKeyNameLength);
        memcpy(alias, pair + 4, XkbKeyNameLength);
        if (!SrvXkbAddGeomKeyAlias(geom, alias, real))
            return BadAlloc;
    }
    return Success;
}

int setGeometry(ClientPtr client, DeviceIntPtr dev, xkbSetGeometryReq *req)
{
    XkbDescPtr xkb = dev->key->xkbInfo->desc;
    XkbGeometryPtr old = xkb->geom;
    Atom oldName = xkb->names ? xkb->names->geometry : None;
    xkb->geom = nullptr;
    XkbGeometrySizesRec sizes = {};
    sizes.which = XkbGeomAllMask;
    sizes.num_properties = req->nProperties;
    sizes.num_colors = req->nColors;
    sizes.num_shapes = req->nShapes;
    sizes.num_sections = req->nSections;
    sizes.num_doodads = req->nDoodads;
    sizes.num_key_aliases = req->nKeyAliases;
    int rc = SrvXkbAllocGeometry(xkb, &sizes);
    if (rc == Success) {
        XkbGeometryPtr geom = xkb->geom;
        geom->name = req->name;
        geom->width_mm = req->widthMM;
        geom->height_mm = req->heightMM;
        Reader in(RequestData<xkbSetGeometryReq>(client), client->swapped);
        rc = readGeometry(client, req, geom, in);
        if (rc == Success && SrvXkbAllocNames(xkb, XkbGeometryNameMask, 0, 0) != Success)
            rc = BadAlloc;
    }
    if (rc != Success) {
        SrvXkbFreeGeometry(xkb->geom, XkbGeomAllMask, TRUE);
        xkb->geom = old;
        return rc;
    }
    xkb->names->geometry = xkb->geom->name;
    SrvXkbFreeGeometry(old, XkbGeomAllMask, TRUE);
    if (xkb->geom->name != oldName) {
        xkbNamesNotify nn = {};
        nn.deviceID = dev->id;
        nn.changed = XkbGeometryNameMask;
        XkbSendNamesNotify(dev, &nn);
    }
    xkbNewKeyboardNotify nkn = {};
    nkn.deviceID = nkn.oldDeviceID = dev->id;
    nkn.minKeyCode = nkn.oldMinKeyCode = xkb->min_key_code;
    nkn.maxKeyCode = nkn.oldMaxKeyCode = xkb->max_key_code;
    nkn.requestMajor = (CARD8)XkbReqCode;
    nkn.requestMinor = X_kbSetGeometry;
    nkn.changed = XkbNKN_GeometryMask;
    XkbSendNewKeyboardNotify(dev, &nkn);
    return Success;
}

}  // namespace

int XkbComputeGetGeometryReplySize(XkbGeometryPtr geom, xkbGetGeometryReply *rep, Atom name)
{
    if (!geom) {
        rep->found = FALSE;
        rep->name = name;
        rep->length = 0;
        rep->widthMM = rep->heightMM = 0;
        rep->nProperties = rep->nColors = rep->nShapes = 0;
        rep->nSections = rep->nDoodads = rep->nKeyAliases = 0;
        rep->baseColorNdx = rep->labelColorNdx = 0;
        return Success;
    }
    rep->found = TRUE;
    rep->name = geom->name;
    rep->widthMM = geom->width_mm;
    rep->heightMM = geom->height_mm;
    rep->nProperties = geom->num_properties;
    rep->nColors = geom->num_colors;
    rep->nShapes = geom->num_shapes;
    rep->nSections = geom->num_sections;
    rep->nDoodads = geom->num_doodads;
    rep->nKeyAliases = geom->num_key_aliases;
    rep->baseColorNdx = geom->base_color ? (CARD8)XkbGeomColorIndex(geom, geom->base_color) : 0;
    rep->labelColorNdx = geom->label_color ? (CARD8)XkbGeomColorIndex(geom, geom->label_color) : 0;
    rep->length = (CARD32)(geometrySize(geom) / 4);
    return Success;
}

int XkbSendGeometry(ClientPtr client, XkbGeometryPtr geom, xkbGetGeometryReply *rep, Bool freeGeom)
{
    Writer w(client->swapped);
    if (geom) {
        w.PutCounted(geom->label_font);
        for (int i = 0; i < geom->num_properties; i++) {
            w.PutCounted(geom->properties[i].name);
            w.PutCounted(geom->properties[i].value);
        }
        for (int i = 0; i < geom->num_colors; i++)
            w.PutCounted(geom->colors[i].spec);
        for (int i = 0; i < geom->num_shapes; i++) {
            XkbShapePtr s = &geom->shapes[i];
            w.Put32((CARD32)s->name);
            w.Put8((CARD8)s->num_outlines);
            w.Put8(s->primary ? (CARD8)XkbOutlineIndex(s, s->primary) : XkbNoShape);
            w.Put8(s->approx ? (CARD8)XkbOutlineIndex(s, s->approx) : XkbNoShape);
            w.Pad(1);
            for (int o = 0; o < s->num_outlines; o++) {
                XkbOutlinePtr ol = &s->outlines[o];
                w.Put8((CARD8)ol->num_points);
                w.Put8((CARD8)ol->corner_radius);
                w.Pad(2);
                for (int p = 0; p < ol->num_points; p++) {
                    w.Put16((CARD16)ol->points[p].x);
                    w.Put16((CARD16)ol->points[p].y);
                }
            }
        }
        for (int i = 0; i < geom->num_sections; i++) {
            XkbSectionPtr s = &geom->sections[i];
            w.Put32((CARD32)s->name);
            w.Put16((CARD16)s->top);
            w.Put16((CARD16)s->left);
            w.Put16(s->width);
            w.Put16(s->height);
            w.Put16((CARD16)s->angle);
            w.Put8(s->priority);
            w.Put8((CARD8)s->num_rows);
            w.Put8((CARD8)s->num_doodads);
            w.Put8((CARD8)s->num_overlays);
            w.Pad(2);
            for (int r = 0; r < s->num_rows; r++) {
                XkbRowPtr row = &s->rows[r];
                w.Put16((CARD16)row->top);
                w.Put16((CARD16)row->left);
                w.Put8((CARD8)row->num_keys);
                w.Put8(row->vertical ? 1 : 0);
                w.Pad(2);
                for (int k = 0; k < row->num_keys; k++) {
                    XkbKeyPtr key = &row->keys[k];
                    w.PutBytes(key->name.name, XkbKeyNameLength);
                    w.Put16((CARD16)key->gap);
                    w.Put8(key->shape_ndx);
                    w.Put8(key->color_ndx);
                }
            }
            writeDoodads(w, s->num_doodads, s->doodads);
            for (int o = 0; o < s->num_overlays; o++) {
                XkbOverlayPtr ol = &s->overlays[o];
                w.Put32((CARD32)ol->name);
                w.Put8((CARD8)ol->num_rows);
                w.Pad(3);
                for (int r = 0; r < ol->num_rows; r++) {
                    XkbOverlayRowPtr row = &ol->rows[r];
                    w.Put8((CARD8)row->row_under);
                    w.Put8((CARD8)row->num_keys);
                    w.Pad(2);
                    for (int k = 0; k < row->num_keys; k++) {
                        w.PutBytes(row->keys[k].over.name, XkbKeyNameLength);
                        w.PutBytes(row->keys[k].under.name, XkbKeyNameLength);
                    }
                }
            }
        }
        writeDoodads(w, geom->num_doodads, geom->doodads);
        w.PutBytes(geom->key_aliases, 8ull * geom->num_key_aliases);
    }
    int rc = Success;
    if (w.Failed()) {
        rc = BadAlloc;
    } else {
        if (w.Size() != (size_t)rep->length * 4)
            ErrorF("[xkb] BOGUS LENGTH in XkbSendGeometry, expected %d, got %ld\n",
                   (int)rep->length * 4, (long)w.Size());
        xkbGetGeometryReply out = *rep;
        out.type = X_Reply;
        out.sequenceNumber = client->sequence;
        if (client->swapped) {
            out.sequenceNumber = swap16(out.sequenceNumber);
            out.length = swap32(out.length);
            out.name = swap32(out.name);
            out.widthMM = swap16(out.widthMM);
            out.heightMM = swap16(out.heightMM);
            out.nProperties = swap16(out.nProperties);
            out.nColors = swap16(out.nColors);
            out.nShapes = swap16(out.nShapes);
            out.nSections = swap16(out.nSections);
            out.nDoodads = swap16(out.nDoodads);
            out.nKeyAliases = swap16(out.nKeyAliases);
        }
        WriteToClient(client, 32, &out);
        if (w.Size())
            WriteToClient(client, (int)w.Size(), w.Data());
    }
    if (freeGeom)
        SrvXkbFreeGeometry(geom, XkbGeomAllMask, TRUE);
    return rc;
}

int ProcXkbGetGeometry(ClientPtr client)
{
    auto *req = RequestSizeMatch<xkbGetGeometryReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_GET_ATTR, _XkbLookupKeyboard);
    if (rc != Success)
        return rc;
    if (req->name != None && !ValidAtom(req->name)) {
        client->errorValue = req->name;
        return BadAtom;
    }
    Bool shouldFree = FALSE;
    XkbGeometryPtr geom = XkbLookupNamedGeometry(dev, req->name, &shouldFree);
    xkbGetGeometryReply rep = {};
    rep.deviceID = dev->id;
    XkbComputeGetGeometryReplySize(geom, &rep, req->name);
    return XkbSendGeometry(client, geom, &rep, shouldFree);
}

int ProcXkbSetGeometry(ClientPtr client)
{
    auto *req = RequestAtLeastSize<xkbSetGeometryReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_MANAGE, _XkbLookupKeyboard);
    if (rc != Success)
        return rc;
    if (req->name != None && !ValidAtom(req->name)) {
        client->errorValue = req->name;
        return BadAtom;
    }
    rc = setGeometry(client, dev, req);
    if (rc != Success)
        return rc;
    if (req->deviceSpec == XkbUseCoreKbd)
        forEachSlaveKeyboard(client, dev, ACCESS_MANAGE,
                             [&](DeviceIntPtr d) { setGeometry(client, d, req); });
    return Success;
}
