// The keymap text writer: key names, key types, compatibility map, symbols
// and geometry written back as keymap source, and the text functions
// (names of modifiers, controls, actions, behaviours...) they share.
#include "xkbout.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "atom.h"

namespace {

// ---- text ring ------------------------------------------------------------------

constexpr unsigned kRingSize = 512;
char ring[kRingSize];
unsigned ringNext = 0;
char emptyText[1] = "";

// A slice of size bytes of the ring; requests of the whole ring or more get
// none (the empty text, so callers can still print it).
char *ringSlice(unsigned size)
{
    if (size >= kRingSize)
        return nullptr;
    if (kRingSize - ringNext <= size)
        ringNext = 0;
    char *slice = &ring[ringNext];
    ringNext += size;
    return slice;
}

char *ringCopy(const std::string &s)
{
    char *slice = ringSlice(unsigned(s.size()) + 1);
    if (!slice) {
        emptyText[0] = '\0';
        return emptyText;
    }
    memcpy(slice, s.c_str(), s.size() + 1);
    return slice;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (n < 0)
        return {};
    return std::string(buf, size_t(n) < sizeof(buf) ? size_t(n) : sizeof(buf) - 1);
}

const char *const modNames[8] = {"Shift", "Lock", "Control", "Mod1",
                                 "Mod2",  "Mod3", "Mod4",    "Mod5"};
const char *const ctrlNames[13] = {
    "repeatKeys",     "slowKeys",    "bounceKeys",     "stickyKeys",      "mouseKeys",
    "mouseKeysAccel", "accessXKeys", "accessXTimeout", "accessXFeedback", "audibleBell",
    "overlay1",       "overlay2",    "ignoreGroupLock"};
const char *const actionCtrlNames[13] = {
    "RepeatKeys",     "SlowKeys",    "BounceKeys",     "StickyKeys",      "MouseKeys",
    "MouseKeysAccel", "AccessXKeys", "AccessXTimeout", "AccessXFeedback", "AudibleBell",
    "Overlay1",       "Overlay2",    "IgnoreGroupLock"};
const char *const imWhichNames[5] = {"base", "latched", "locked", "effective", "compat"};
const char *const actionTypeNames[20] = {
    "NoAction",     "SetMods",       "LatchMods",   "LockMods",     "SetGroup",
    "LatchGroup",   "LockGroup",     "MovePtr",     "PtrBtn",       "LockPtrBtn",
    "SetPtrDflt",   "ISOLock",       "Terminate",   "SwitchScreen", "SetControls",
    "LockControls", "ActionMessage", "RedirectKey", "DeviceBtn",    "LockDeviceBtn"};

// The name of a keycode as text, or its number when the keymap has none.
std::string keycodeText(XkbDescPtr xkb, unsigned kc)
{
    if (xkb && xkb->names && xkb->names->keys && kc >= xkb->min_key_code &&
        kc <= xkb->max_key_code && xkb->names->keys[kc].name[0] != '\0')
        return XkbKeyNameText(xkb->names->keys[kc].name, XkbXKBFile);
    return format("%d", kc);
}

// ---- action arguments -------------------------------------------------------------

// Pieces of an action's text: a piece goes in only while it is shorter than
// the room left less 3; after one that does not fit nothing more goes in.
struct ActionBuf {
    std::string text;
    int room;
    void add(const std::string &piece)
    {
        if (room > 0 && int(piece.size()) < room - 3) {
            text += piece;
            room -= int(piece.size());
        } else {
            room = 0;
        }
    }
};

std::string groupText(int group, bool absolute)
{
    if (absolute)
        return format("%d", group + 1);
    if (group < 0)
        return format("%d", group);
    return format("+%d", group);
}

void modArgs(XkbDescPtr xkb, XkbAction *act, ActionBuf &b)
{
    XkbModAction *m = &act->mods;
    b.add("modifiers=");
    if (m->flags & XkbSA_UseModMapMods)
        b.add("modMapMods");
    else
        b.add(
            XkbVModMaskText(xkb, m->real_mods, (unsigned)(CARD16)XkbModActionVMods(m), XkbXKBFile));
    if (act->type != XkbSA_LockMods) {
        if (m->flags & XkbSA_ClearLocks)
            b.add(",clearLocks");
        if (m->flags & XkbSA_LatchToLock)
            b.add(",latchToLock");
    }
}

void groupArgs(XkbAction *act, ActionBuf &b)
{
    XkbGroupAction *g = &act->group;
    b.add("group=" + groupText(XkbSAGroup(g), g->flags & XkbSA_GroupAbsolute));
    if (act->type != XkbSA_LockGroup) {
        if (g->flags & XkbSA_ClearLocks)
            b.add(",clearLocks");
        if (g->flags & XkbSA_LatchToLock)
            b.add(",latchToLock");
    }
}

std::string affectText(unsigned flags)
{
    switch (flags & (XkbSA_LockNoLock | XkbSA_LockNoUnlock)) {
    case 0:
        return "both";
    case 1:
        return "unlock";
    case 2:
        return "lock";
    default:
        return "neither";
    }
}

void actionArgs(XkbDescPtr xkb, XkbAction *act, ActionBuf &b)
{
    switch (act->type) {
    case XkbSA_NoAction:
    case XkbSA_Terminate:
        break;
    case XkbSA_SetMods:
    case XkbSA_LatchMods:
    case XkbSA_LockMods:
        modArgs(xkb, act, b);
        break;
    case XkbSA_SetGroup:
    case XkbSA_LatchGroup:
    case XkbSA_LockGroup:
        groupArgs(act, b);
        break;
    case XkbSA_MovePtr: {
        XkbPtrAction *p = &act->ptr;
        int x = XkbPtrActionX(p), y = XkbPtrActionY(p);
        b.add(((p->flags & XkbSA_MoveAbsoluteX) || x < 0) ? format("x=%d", x) : format("x=+%d", x));
        b.add(((p->flags & XkbSA_MoveAbsoluteY) || y < 0) ? format(",y=%d", y)
                                                          : format(",y=+%d", y));
        if (p->flags & XkbSA_NoAcceleration)
            b.add(",!accel");
        break;
    }
    case XkbSA_PtrBtn:
    case XkbSA_LockPtrBtn: {
        XkbPtrBtnAction *p = &act->btn;
        b.add("button=");
        b.add(p->button > 0 && p->button <= 5 ? format("%d", p->button) : "default");
        if (p->count)
            b.add(format(",count=%d", p->count));
        if (act->type == XkbSA_LockPtrBtn)
            b.add(",affect=" + affectText(p->flags));
        break;
    }
    case XkbSA_SetPtrDflt: {
        XkbPtrDfltAction *p = &act->dflt;
        if (p->affect == XkbSA_AffectDfltBtn) {
            int v = XkbSAPtrDfltValue(p);
            b.add("affect=button,button=");
            b.add(((p->flags & XkbSA_DfltBtnAbsolute) || v < 0) ? format("%d", v)
                                                                : format("+%d", v));
        }
        break;
    }
    case XkbSA_ISOLock: {
        XkbISOAction *p = &act->iso;
        if (p->flags & XkbSA_ISODfltIsGroup) {
            b.add("group=" + groupText(XkbCharToInt(p->group_XXX), p->flags & XkbSA_GroupAbsolute));
        } else {
            b.add("modifiers=");
            if (p->flags & XkbSA_UseModMapMods)
                b.add("modMapMods");
            else
                b.add(XkbVModMaskText(xkb, p->real_mods, (unsigned)((p->vmods1 << 8) | p->vmods2),
                                      XkbXKBFile));
        }
        b.add(",affect=");
        const unsigned noAffect = XkbSA_ISONoAffectMods | XkbSA_ISONoAffectGroup |
                                  XkbSA_ISONoAffectPtr | XkbSA_ISONoAffectCtrls;
        if (!(p->affect & noAffect)) {
            b.add("all");
        } else {
            std::string s;
            const struct {
                unsigned bit;
                const char *name;
            } parts[] = {{XkbSA_ISONoAffectMods, "mods"},
                         {XkbSA_ISONoAffectGroup, "groups"},
                         {XkbSA_ISONoAffectPtr, "pointer"},
                         {XkbSA_ISONoAffectCtrls, "controls"}};
            for (auto &part : parts) {
                if (!(p->affect & part.bit)) {
                    if (!s.empty())
                        s += "+";
                    s += part.name;
                }
            }
            b.add(s);
        }
        break;
    }
    case XkbSA_SwitchScreen: {
        XkbSwitchScreenAction *p = &act->screen;
        int s = XkbSAScreen(p);
        b.add(((p->flags & XkbSA_SwitchAbsolute) || s < 0) ? format("screen=%d", s)
                                                           : format("screen=+%d", s));
        b.add((p->flags & XkbSA_SwitchApplication) ? ",!same" : ",same");
        break;
    }
    case XkbSA_SetControls:
    case XkbSA_LockControls: {
        unsigned ctrls = XkbActionCtrls(&act->ctrls);
        b.add("controls=");
        if (ctrls == 0) {
            b.add("none");
        } else if ((ctrls & XkbAllBooleanCtrlsMask) == XkbAllBooleanCtrlsMask) {
            b.add("all");
        } else {
            std::string s;
            for (int i = 0; i < 13; i++) {
                if (ctrls & (1u << i)) {
                    if (!s.empty())
                        s += "+";
                    s += actionCtrlNames[i];
                }
            }
            b.add(s);
        }
        break;
    }
    case XkbSA_ActionMessage: {
        XkbMessageAction *p = &act->msg;
        static const char *const reports[4] = {"none", "KeyPress", "KeyRelease", "all"};
        b.add(std::string("report=") + reports[p->flags & 3]);
        for (int i = 0; i < 6; i++)
            b.add(format(",data[%d]=0x%02x", i, p->message[i]));
        break;
    }
    case XkbSA_RedirectKey: {
        XkbRedirectKeyAction *p = &act->redirect;
        unsigned vmods = XkbSARedirectVMods(p), vmask = XkbSARedirectVModsMask(p);
        b.add("key=" + keycodeText(xkb, p->new_key));
        if (p->mods_mask == 0 && vmask == 0)
            break;
        if (p->mods_mask == XkbAllModifiersMask && vmask == XkbAllVirtualModsMask) {
            b.add(",mods=");
            b.add(XkbVModMaskText(xkb, p->mods, vmods, XkbXKBFile));
        } else {
            if ((p->mods_mask & p->mods) || (vmask & vmods)) {
                b.add(",mods= ");
                b.add(XkbVModMaskText(xkb, p->mods_mask & p->mods, vmask & vmods, XkbXKBFile));
            }
            if ((p->mods_mask & ~p->mods) || (vmask & ~vmods)) {
                b.add(",clearMods= ");
                b.add(XkbVModMaskText(xkb, p->mods_mask & ~p->mods & 0xff, vmask & ~vmods & 0xffff,
                                      XkbXKBFile));
            }
        }
        break;
    }
    case XkbSA_DeviceBtn:
    case XkbSA_LockDeviceBtn: {
        XkbDeviceBtnAction *p = &act->devbtn;
        b.add(format("device= %d", p->device));
        b.add(",button=");
        b.add(format("%d", p->button));
        if (p->count)
            b.add(format(",count=%d", p->count));
        if (act->type == XkbSA_LockDeviceBtn)
            b.add(",affect=" + affectText(p->flags));
        break;
    }
    default: {
        // Private actions, and device valuator actions, which have no
        // argument syntax of their own: the raw type and data bytes.
        XkbAnyAction *p = &act->any;
        b.add(format("type=0x%02x", p->type));
        for (int i = 0; i < XkbAnyActionDataSize; i++)
            b.add(format(",data[%d]=0x%02x", i, p->data[i]));
        break;
    }
    }
}

// ---- writers' helpers -------------------------------------------------------------

const char *atomText(Atom a) { return XkbAtomText(a, XkbXKBFile); }

void writeVModDecl(FILE *file, XkbDescPtr xkb, int showValue)
{
    if (!xkb->names)
        return;
    int written = 0;
    for (int i = 0; i < XkbNumVirtualMods; i++) {
        if (xkb->names->vmods[i] == None)
            continue;
        fputs(written ? "," : "    virtual_modifiers ", file);
        fputs(atomText(xkb->names->vmods[i]), file);
        unsigned binding = xkb->server ? xkb->server->vmods[i] : 0;
        if (showValue && binding) {
            if (showValue == 2)
                fprintf(file, "/* = %s */", XkbModMaskText(binding, XkbXKBFile));
            else
                fprintf(file, "= %s", XkbModMaskText(binding, XkbXKBFile));
        }
        written++;
    }
    if (written)
        fputs(";\n\n", file);
}

XkbColorPtr colorAt(XkbGeometryPtr geom, unsigned ndx)
{
    return geom->colors && ndx < geom->num_colors ? &geom->colors[ndx] : nullptr;
}

const char *colorSpec(XkbGeometryPtr geom, unsigned ndx)
{
    XkbColorPtr c = colorAt(geom, ndx);
    return c && c->spec ? c->spec : "";
}

const char *shapeName(XkbGeometryPtr geom, unsigned ndx)
{
    return geom->shapes && ndx < geom->num_shapes ? atomText(geom->shapes[ndx].name) : "";
}

const char *safe(const char *s) { return s ? s : ""; }

void writeOutline(FILE *file, XkbShapePtr shape, XkbOutlinePtr ol, int lastRadius, int indent)
{
    fputs(XkbIndentText(indent), file);
    bool several = shape->num_outlines > 1;
    if (ol->corner_radius != lastRadius) {
        fprintf(file, "corner= %s,", XkbGeomFPText(ol->corner_radius, XkbXKBFile));
        if (several)
            fprintf(file, "\n%s", XkbIndentText(8));
    }
    if (several) {
        if (ol == shape->approx)
            fputs("approx= ", file);
        else if (ol == shape->primary)
            fputs("primary= ", file);
    }
    fputs("{", file);
    for (int p = 0; p < ol->num_points; p++) {
        if (p == 0)
            fputs(" ", file);
        else if (p % 4 == 0)
            fprintf(file, ",\n%s  ", XkbIndentText(8));
        else
            fputs(", ", file);
        fprintf(file, "[ %3s, ", XkbGeomFPText(ol->points[p].x, XkbXKBFile));
        fprintf(file, "%3s ]", XkbGeomFPText(ol->points[p].y, XkbXKBFile));
    }
    fputs(" }", file);
}

void writeDoodad(FILE *file, unsigned indent, XkbGeometryPtr geom, XkbDoodadPtr d)
{
    // Each text function's result is printed before the next is asked for.
    std::string i = XkbIndentText(indent);
    const char *ind = i.c_str();
    fprintf(file, "%s%s ", ind, XkbDoodadTypeText(d->any.type, XkbMessage));
    fprintf(file, "\"%s\" {\n", XkbAtomText(d->any.name, XkbMessage));
    fprintf(file, "%s    top=      %s;\n", ind, XkbGeomFPText(d->any.top, XkbXKBFile));
    fprintf(file, "%s    left=     %s;\n", ind, XkbGeomFPText(d->any.left, XkbXKBFile));
    fprintf(file, "%s    priority= %d;\n", ind, d->any.priority);
    auto shapeLike = [&](unsigned color, unsigned shape) {
        if (d->any.angle != 0)
            fprintf(file, "%s    angle=  %s;\n", ind, XkbGeomFPText(d->any.angle, XkbXKBFile));
        if (color != 0)
            fprintf(file, "%s    color= \"%s\";\n", ind, colorSpec(geom, color));
        fprintf(file, "%s    shape= \"%s\";\n", ind, shapeName(geom, shape));
    };
    switch (d->any.type) {
    case XkbOutlineDoodad:
    case XkbSolidDoodad:
        shapeLike(d->shape.color_ndx, d->shape.shape_ndx);
        break;
    case XkbTextDoodad:
        if (d->text.angle != 0)
            fprintf(file, "%s    angle=  %s;\n", ind, XkbGeomFPText(d->text.angle, XkbXKBFile));
        if (d->text.width != 0)
            fprintf(file, "%s    width=  %s;\n", ind, XkbGeomFPText(d->text.width, XkbXKBFile));
        if (d->text.height != 0)
            fprintf(file, "%s    height=  %s;\n", ind, XkbGeomFPText(d->text.height, XkbXKBFile));
        if (d->text.color_ndx != 0)
            fprintf(file, "%s    color= \"%s\";\n", ind,
                    XkbStringText(colorSpec(geom, d->text.color_ndx), XkbXKBFile));
        fprintf(file, "%s    XFont= \"%s\";\n", ind, XkbStringText(d->text.font, XkbXKBFile));
        fprintf(file, "%s    text=  \"%s\";\n", ind, XkbStringText(d->text.text, XkbXKBFile));
        break;
    case XkbIndicatorDoodad:
        fprintf(file, "%s    onColor= \"%s\";\n", ind, colorSpec(geom, d->indicator.on_color_ndx));
        fprintf(file, "%s    offColor= \"%s\";\n", ind,
                colorSpec(geom, d->indicator.off_color_ndx));
        fprintf(file, "%s    shape= \"%s\";\n", ind, shapeName(geom, d->indicator.shape_ndx));
        break;
    case XkbLogoDoodad:
        fprintf(file, "%s    logoName= \"%s\";\n", ind,
                XkbStringText(d->logo.logo_name, XkbXKBFile));
        shapeLike(d->logo.color_ndx, d->logo.shape_ndx);
        break;
    }
    fprintf(file, "%s};\n", ind);
}

void writeOverlay(FILE *file, unsigned indent, XkbOverlayPtr ol)
{
    std::string i = XkbIndentText(indent);
    const char *ind = i.c_str();
    if (ol->name != None)
        fprintf(file, "%soverlay \"%s\" {\n", ind, XkbAtomText(ol->name, XkbMessage));
    else
        fprintf(file, "%soverlay {\n", ind);
    int n = 0;
    for (int r = 0; r < ol->num_rows; r++) {
        XkbOverlayRowPtr row = &ol->rows[r];
        for (int k = 0; k < row->num_keys; k++, n++) {
            std::string under = XkbKeyNameText(row->keys[k].under.name, XkbXKBFile);
            const char *over = XkbKeyNameText(row->keys[k].over.name, XkbXKBFile);
            if (n == 0)
                fprintf(file, "%s    %6s=%6s", ind, under.c_str(), over);
            else if (n % 4 == 0)
                fprintf(file, ",\n%s    %6s=%6s", ind, under.c_str(), over);
            else
                fprintf(file, ", %6s=%6s", under.c_str(), over);
        }
    }
    fprintf(file, "\n%s};\n", ind);
}

void writeSection(FILE *file, XkbGeometryPtr geom, XkbSectionPtr s)
{
    fprintf(file, "    section \"%s\" {\n", atomText(s->name));
    int sectionColor = -1;
    if (s->num_rows > 0 && s->rows[0].num_keys > 0) {
        sectionColor = s->rows[0].keys[0].color_ndx;
        fprintf(file, "        key.color= \"%s\";\n", colorSpec(geom, sectionColor));
    }
    fprintf(file, "        priority=  %d;\n", s->priority);
    fprintf(file, "        top=       %s;\n", XkbGeomFPText(s->top, XkbXKBFile));
    fprintf(file, "        left=      %s;\n", XkbGeomFPText(s->left, XkbXKBFile));
    fprintf(file, "        width=     %s;\n", XkbGeomFPText(s->width, XkbXKBFile));
    fprintf(file, "        height=    %s;\n", XkbGeomFPText(s->height, XkbXKBFile));
    if (s->angle != 0)
        fprintf(file, "        angle=  %s;\n", XkbGeomFPText(s->angle, XkbXKBFile));
    for (int r = 0; r < s->num_rows; r++) {
        XkbRowPtr row = &s->rows[r];
        fputs("        row {\n", file);
        fprintf(file, "            top=  %s;\n", XkbGeomFPText(row->top, XkbXKBFile));
        fprintf(file, "            left= %s;\n", XkbGeomFPText(row->left, XkbXKBFile));
        if (row->vertical)
            fputs("            vertical;\n", file);
        if (row->num_keys > 0) {
            fputs("            keys {\n", file);
            int onLine = 0;
            bool prevOwnColor = false;
            for (int k = 0; k < row->num_keys; k++) {
                XkbKeyPtr key = &row->keys[k];
                bool ownColor = key->color_ndx != sectionColor;
                if (k == 0) {
                    fputs("                ", file);
                    onLine = 1;
                } else if (onLine >= 2 || ownColor || prevOwnColor) {
                    fputs(",\n                ", file);
                    onLine = 1;
                } else {
                    fputs(", ", file);
                    onLine++;
                }
                fprintf(file, "{ %6s, ", XkbKeyNameText(key->name.name, XkbXKBFile));
                fprintf(file, "\"%s\", ", shapeName(geom, key->shape_ndx));
                fprintf(file, "%3s", XkbGeomFPText(key->gap, XkbXKBFile));
                if (ownColor)
                    fprintf(file, ", color=\"%s\"", colorSpec(geom, key->color_ndx));
                fputs(" }", file);
                prevOwnColor = ownColor;
            }
            fputs("\n            };\n", file);
        }
        fputs("        };\n", file);
    }
    for (int d = 0; d < s->num_doodads; d++)
        writeDoodad(file, 8, geom, &s->doodads[d]);
    for (int o = 0; o < s->num_overlays; o++)
        writeOverlay(file, 8, &s->overlays[o]);
    fprintf(file, "    }; // End of \"%s\" section\n\n", atomText(s->name));
}

}  // namespace

// ---- text functions ----------------------------------------------------------------

char *XkbIndentText(unsigned size)
{
    static char buf[32];
    if (size > 31)
        size = 31;
    memset(buf, ' ', size);
    buf[size] = '\0';
    return buf;
}

char *XkbStringText(const char *str, unsigned)
{
    if (!str)
        return ringCopy("");
    bool ok = true;
    for (const char *p = str; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c < 0x20 || c > 0x7e) {
            ok = false;
            break;
        }
    }
    if (ok)
        return ringCopy(str);
    std::string out;
    for (const char *p = str; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c >= 0x20 && c <= 0x7e) {
            out += char(c);
            continue;
        }
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\v':
            out += "\\v";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += format("\\0%o", c);
            break;
        }
    }
    return ringCopy(out);
}

char *XkbAtomText(Atom atom, unsigned format)
{
    const char *name = atom != None ? NameForAtom(atom) : nullptr;
    if (!name)
        return ringCopy("");
    std::string s(name);
    if (s.size() >= 511)
        s.resize(509);
    return XkbStringText(s.c_str(), format);
}

char *XkbKeyNameText(const char *name, unsigned)
{
    char buf[7];
    size_t n = strnlen(name, XkbKeyNameLength);
    buf[0] = '<';
    memcpy(buf + 1, name, n);
    buf[n + 1] = '>';
    buf[n + 2] = '\0';
    return ringCopy(buf);
}

char *XkbKeysymText(KeySym sym, unsigned)
{
    static char buf[32];
    if (sym == NoSymbol)
        snprintf(buf, sizeof(buf), "NoSymbol");
    else
        snprintf(buf, sizeof(buf), "0x%lx", (unsigned long)sym);
    return buf;
}

char *XkbModIndexText(unsigned ndx, unsigned)
{
    if (ndx < XkbNumModifiers)
        return ringCopy(modNames[ndx]);
    if (ndx == XkbNoModifier)
        return ringCopy("none");
    return ringCopy(format("ILLEGAL_%02x", ndx));
}

char *XkbModMaskText(unsigned mask, unsigned)
{
    mask &= 0xff;
    if (mask == 0xff)
        return ringCopy("all");
    if (mask == 0)
        return ringCopy("none");
    std::string s;
    for (int i = 0; i < XkbNumModifiers; i++) {
        if (mask & (1u << i)) {
            if (!s.empty())
                s += "+";
            s += modNames[i];
        }
    }
    return ringCopy(s);
}

char *XkbVModIndexText(XkbDescPtr xkb, unsigned ndx, unsigned format_)
{
    if (ndx >= XkbNumVirtualMods)
        return ringCopy("illegal");
    if (xkb && xkb->names && xkb->names->vmods[ndx] != None)
        return XkbAtomText(xkb->names->vmods[ndx], format_);
    return ringCopy(format("%d", ndx));
}

char *XkbVModMaskText(XkbDescPtr xkb, unsigned modMask, unsigned mask, unsigned format_)
{
    modMask &= 0xff;
    mask &= 0xffff;
    if (modMask == 0 && mask == 0)
        return ringCopy("none");
    std::string s;
    if (modMask)
        s = XkbModMaskText(modMask, format_);
    for (int i = 0; i < XkbNumVirtualMods; i++) {
        if (mask & (1u << i)) {
            if (!s.empty())
                s += "+";
            s += XkbVModIndexText(xkb, i, format_);
        }
    }
    if (s.size() > 510)
        s.resize(510);
    return ringCopy(s);
}

char *XkbSIMatchText(unsigned type, unsigned)
{
    static char buf[40];
    static const char *const names[5] = {"NoneOf", "AnyOfOrNone", "AnyOf", "AllOf", "Exactly"};
    unsigned m = type & XkbSI_OpMask;
    if (m < 5)
        snprintf(buf, sizeof(buf), "%s", names[m]);
    else
        snprintf(buf, sizeof(buf), "0x%x", m);
    return buf;
}

char *XkbIMWhichStateMaskText(unsigned use_which, unsigned)
{
    if (use_which == 0)
        return ringCopy("0");
    std::string s;
    for (int i = 0; i < 5; i++) {
        if (use_which & (1u << i)) {
            if (!s.empty())
                s += "+";
            s += imWhichNames[i];
        }
    }
    return ringCopy(s);
}

char *XkbControlsMaskText(unsigned ctrls, unsigned)
{
    if (ctrls == 0)
        return ringCopy("none");
    std::string s;
    for (int i = 0; i < 13; i++) {
        if (ctrls & (1u << i)) {
            if (!s.empty())
                s += "+";
            s += ctrlNames[i];
        }
    }
    return ringCopy(s);
}

char *XkbGeomFPText(int val, unsigned)
{
    int whole = val / 10, frac = val % 10;
    if (frac == 0)
        return ringCopy(format("%d", whole));
    if (val < 0)
        return ringCopy(format("-%d.%d", -whole, -frac));
    return ringCopy(format("%d.%d", whole, frac));
}

char *XkbDoodadTypeText(unsigned type, unsigned)
{
    static const char *const names[5] = {"outline", "solid", "text", "indicator", "logo"};
    if (type >= 1 && type <= 5)
        return ringCopy(names[type - 1]);
    return ringCopy(format("unknown%d", type));
}

char *XkbActionTypeText(unsigned type, unsigned)
{
    static char buf[32];
    // Device valuator actions (20) have no name of their own; they are
    // written as private actions, which the compiler reads back.
    snprintf(buf, sizeof(buf), "%s", type < 20 ? actionTypeNames[type] : "Private");
    return buf;
}

char *XkbActionText(XkbDescPtr xkb, XkbAction *action, unsigned format_)
{
    std::string name = XkbActionTypeText(action->type, format_);
    ActionBuf b{name + "(", 258 - int(name.size() + 1)};
    actionArgs(xkb, action, b);
    b.add(")");
    return ringCopy(b.text);
}

char *XkbBehaviorText(XkbDescPtr xkb, XkbBehavior *behavior, unsigned)
{
    bool permanent = behavior->type & XkbKB_Permanent;
    switch (behavior->type & XkbKB_OpMask) {
    case XkbKB_Lock:
        return ringCopy(format("lock= %s", permanent ? "Permanent" : "TRUE"));
    case XkbKB_RadioGroup: {
        int g = (behavior->data & ~XkbKB_RGAllowNone) + 1;
        std::string s = (behavior->data & XkbKB_RGAllowNone) ? "allowNone," : "";
        s += format(permanent ? "permanentRadioGroup= %d" : "radioGroup= %d", g);
        return ringCopy(s);
    }
    case XkbKB_Overlay1:
    case XkbKB_Overlay2: {
        int n = (behavior->type & XkbKB_OpMask) == XkbKB_Overlay1 ? 1 : 2;
        std::string key = keycodeText(xkb, behavior->data);
        return ringCopy(
            format(permanent ? "permanentOverlay%d= %s" : "overlay%d= %s", n, key.c_str()));
    }
    default:
        return ringCopy("");
    }
}

const char *XkbConfigText(unsigned config)
{
    static char buf[32];
    static const char *const names[7] = {"Types",    "CompatMap", "Symbols",    "Indicators",
                                         "KeyNames", "Geometry",  "VirtualMods"};
    if (config < 7)
        return names[config];
    switch (config) {
    case 20:
        return "Semantics";
    case 21:
        return "Layout";
    case 22:
        return "Keymap";
    case 23:
        return "Geometry";
    }
    snprintf(buf, sizeof(buf), "unknown(%d)", config);
    return buf;
}

// ---- writers -------------------------------------------------------------------------

Bool XkbWriteXKBKeycodes(FILE *file, XkbDescPtr xkb, Bool topLevel, Bool showImplicit,
                         XkbFileAddOnFunc addOn, void *priv)
{
    if (!xkb || !xkb->names || !xkb->names->keys)
        return FALSE;
    XkbNamesPtr names = xkb->names;
    if (names->keycodes != None)
        fprintf(file, "xkb_keycodes \"%s\" {\n", atomText(names->keycodes));
    else
        fputs("xkb_keycodes {\n", file);
    fprintf(file, "    minimum = %d;\n", xkb->min_key_code);
    fprintf(file, "    maximum = %d;\n", xkb->max_key_code);
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; kc++) {
        if (names->keys[kc].name[0] == '\0')
            continue;
        const char *alt =
            XkbFindKeycodeByName(xkb, names->keys[kc].name, TRUE) != kc ? "alternate " : "";
        fprintf(file, "    %s%6s = %d;\n", alt, XkbKeyNameText(names->keys[kc].name, XkbXKBFile),
                kc);
    }
    if (xkb->indicators) {
        for (int i = 0; i < XkbNumIndicators; i++) {
            if (names->indicators[i] == None)
                continue;
            fprintf(file, "%sindicator %d = \"%s\";\n",
                    (xkb->indicators->phys_indicators & (1u << i)) ? "    " : "    virtual ", i + 1,
                    atomText(names->indicators[i]));
        }
    }
    if (names->key_aliases) {
        for (int i = 0; i < names->num_key_aliases; i++) {
            std::string alias = XkbKeyNameText(names->key_aliases[i].alias, XkbXKBFile);
            fprintf(file, "    alias %6s = %6s;\n", alias.c_str(),
                    XkbKeyNameText(names->key_aliases[i].real, XkbXKBFile));
        }
    }
    if (addOn)
        addOn(file, xkb, topLevel, showImplicit, XkmKeyNamesIndex, priv);
    fputs("};\n\n", file);
    return TRUE;
}

Bool XkbWriteXKBKeyTypes(FILE *file, XkbDescPtr xkb, Bool topLevel, Bool showImplicit,
                         XkbFileAddOnFunc addOn, void *priv)
{
    if (!xkb || !xkb->map || !xkb->map->types || xkb->map->num_types < XkbNumRequiredTypes)
        return FALSE;
    if (xkb->names && xkb->names->types != None)
        fprintf(file, "xkb_types \"%s\" {\n\n", atomText(xkb->names->types));
    else
        fputs("xkb_types {\n\n", file);
    writeVModDecl(file, xkb, showImplicit ? 2 : 0);
    for (int t = 0; t < xkb->map->num_types; t++) {
        XkbKeyTypePtr type = &xkb->map->types[t];
        fprintf(file, "    type \"%s\" {\n", atomText(type->name));
        fprintf(file, "        modifiers= %s;\n",
                XkbVModMaskText(xkb, type->mods.real_mods, type->mods.vmods, XkbXKBFile));
        for (int e = 0; e < type->map_count; e++) {
            XkbKTMapEntryPtr entry = &type->map[e];
            fprintf(file, "        map[%s]= Level%d;\n",
                    XkbVModMaskText(xkb, entry->mods.real_mods, entry->mods.vmods, XkbXKBFile),
                    entry->level + 1);
            if (type->preserve && (type->preserve[e].real_mods || type->preserve[e].vmods)) {
                fprintf(file, "        preserve[%s]= ",
                        XkbVModMaskText(xkb, entry->mods.real_mods, entry->mods.vmods, XkbXKBFile));
                fprintf(file, "%s;\n",
                        XkbVModMaskText(xkb, type->preserve[e].real_mods, type->preserve[e].vmods,
                                        XkbXKBFile));
            }
        }
        if (type->level_names) {
            for (int l = 0; l < type->num_levels; l++) {
                if (type->level_names[l] == None)
                    continue;
                fprintf(file, "        level_name[Level%d]= \"%s\";\n", l + 1,
                        atomText(type->level_names[l]));
            }
        }
        fputs("    };\n", file);
    }
    if (addOn)
        addOn(file, xkb, topLevel, showImplicit, XkmTypesIndex, priv);
    fputs("};\n\n", file);
    return TRUE;
}

Bool XkbWriteXKBCompatMap(FILE *file, XkbDescPtr xkb, Bool topLevel, Bool showImplicit,
                          XkbFileAddOnFunc addOn, void *priv)
{
    if (!xkb || !xkb->compat || !xkb->compat->sym_interpret)
        return FALSE;
    XkbCompatMapPtr compat = xkb->compat;
    if (xkb->names && xkb->names->compat != None)
        fprintf(file, "xkb_compatibility \"%s\" {\n\n", atomText(xkb->names->compat));
    else
        fputs("xkb_compatibility {\n\n", file);
    writeVModDecl(file, xkb, showImplicit ? 2 : 0);
    fputs("    interpret.useModMapMods= AnyLevel;\n", file);
    fputs("    interpret.repeat= FALSE;\n", file);
    fputs("    interpret.locking= FALSE;\n", file);
    for (int i = 0; i < compat->num_si; i++) {
        XkbSymInterpretPtr si = &compat->sym_interpret[i];
        fprintf(file, "    interpret %s+",
                si->sym == NoSymbol ? "Any" : XkbKeysymText(si->sym, XkbXKBFile));
        fprintf(file, "%s(", XkbSIMatchText(si->match, XkbXKBFile));
        fprintf(file, "%s) {\n", XkbModMaskText(si->mods, XkbXKBFile));
        if (si->virtual_mod != XkbNoModifier)
            fprintf(file, "        virtualModifier= %s;\n",
                    XkbVModIndexText(xkb, si->virtual_mod, XkbXKBFile));
        if (si->match & XkbSI_LevelOneOnly)
            fputs("        useModMapMods=level1;\n", file);
        if (si->flags & XkbSI_LockingKey)
            fputs("        locking= TRUE;\n", file);
        if (si->flags & XkbSI_AutoRepeat)
            fputs("        repeat= TRUE;\n", file);
        XkbAction act;
        memcpy(&act, &si->act, sizeof(act));
        fprintf(file, "        action= %s;\n", XkbActionText(xkb, &act, XkbXKBFile));
        fputs("    };\n", file);
    }
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        XkbModsPtr gc = &compat->groups[g];
        if (gc->real_mods == 0 && gc->vmods == 0)
            continue;
        fprintf(file, "    group %d = %s;\n", g + 1,
                XkbVModMaskText(xkb, gc->real_mods, gc->vmods, XkbXKBFile));
    }
    if (xkb->indicators) {
        for (int i = 0; i < XkbNumIndicators; i++) {
            XkbIndicatorMapPtr map = &xkb->indicators->maps[i];
            if (!map->flags && !map->which_groups && !map->groups && !map->which_mods &&
                !map->mods.real_mods && !map->mods.vmods && !map->ctrls)
                continue;
            // A map without a name cannot be written so that it reads back.
            if (!xkb->names || xkb->names->indicators[i] == None)
                continue;
            fprintf(file, "    indicator \"%s\" {\n", atomText(xkb->names->indicators[i]));
            if (map->flags & XkbIM_NoExplicit)
                fputs("        !allowExplicit;\n", file);
            if (map->flags & XkbIM_LEDDrivesKB)
                fputs("        indicatorDrivesKeyboard;\n", file);
            if (map->which_groups) {
                if (map->which_groups != XkbIM_UseEffective)
                    fprintf(file, "        whichGroupState= %s;\n",
                            XkbIMWhichStateMaskText(map->which_groups, XkbXKBFile));
                fprintf(file, "        groups= 0x%02x;\n", map->groups);
            }
            if (map->which_mods) {
                if (map->which_mods != XkbIM_UseEffective)
                    fprintf(file, "        whichModState= %s;\n",
                            XkbIMWhichStateMaskText(map->which_mods, XkbXKBFile));
                fprintf(file, "        modifiers= %s;\n",
                        XkbVModMaskText(xkb, map->mods.real_mods, map->mods.vmods, XkbXKBFile));
            }
            if (map->ctrls)
                fprintf(file, "        controls= %s;\n",
                        XkbControlsMaskText(map->ctrls, XkbXKBFile));
            if (addOn)
                addOn(file, xkb, FALSE, TRUE, XkmIndicatorsIndex, priv);
            fputs("    };\n", file);
        }
    }
    if (addOn)
        addOn(file, xkb, topLevel, showImplicit, XkmCompatMapIndex, priv);
    fputs("};\n\n", file);
    return TRUE;
}

Bool XkbWriteXKBSymbols(FILE *file, XkbDescPtr xkb, Bool topLevel, Bool showImplicit,
                        XkbFileAddOnFunc addOn, void *priv)
{
    if (!xkb || !xkb->map || !xkb->map->syms || !xkb->map->key_sym_map || !xkb->names ||
        !xkb->names->keys)
        return FALSE;
    XkbClientMapPtr map = xkb->map;
    XkbServerMapPtr srv = xkb->server;
    XkbNamesPtr names = xkb->names;
    if (names->symbols != None)
        fprintf(file, "xkb_symbols \"%s\" {\n\n", atomText(names->symbols));
    else
        fputs("xkb_symbols {\n\n", file);
    int named = 0;
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        if (names->groups[g] == None)
            continue;
        fprintf(file, "    name[group%d]=\"%s\";\n", g + 1, atomText(names->groups[g]));
        named++;
    }
    if (named)
        fputs("\n", file);

    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; kc++) {
        if (XkbKeyNumSyms(xkb, kc) < 1)
            continue;
        if (XkbFindKeycodeByName(xkb, names->keys[kc].name, TRUE) != kc)
            continue;
        int nGroups = XkbKeyNumGroups(xkb, kc);
        bool simple = true;
        fprintf(file, "    key %6s {", XkbKeyNameText(names->keys[kc].name, XkbXKBFile));
        unsigned explicitBits = srv && srv->c_explicit ? srv->c_explicit[kc] : 0;
        if (srv && srv->c_explicit) {
            if ((explicitBits & XkbExplicitKeyTypesMask) || showImplicit) {
                int typeNdx = XkbKeyKeyTypeIndex(xkb, kc, 0);
                bool multi = false;
                for (int g = 1; g < nGroups; g++)
                    if (XkbKeyKeyTypeIndex(xkb, kc, g) != typeNdx)
                        multi = true;
                if (multi) {
                    for (int g = 0; g < nGroups; g++) {
                        const char *tn = atomText(XkbKeyKeyType(xkb, kc, g)->name);
                        if (explicitBits & (1u << g))
                            fprintf(file, "\n%s      type[group%d]= \"%s\",", "  ", g + 1, tn);
                        else if (showImplicit)
                            fprintf(file, "\n//      type[group%d]= \"%s\",", g + 1, tn);
                    }
                } else {
                    fprintf(file, "\n%s      type= \"%s\",",
                            (explicitBits & XkbExplicitKeyTypesMask) ? "  " : "//",
                            atomText(XkbKeyKeyType(xkb, kc, 0)->name));
                }
                simple = false;
            }
            if (xkb->ctrls && (explicitBits & XkbExplicitAutoRepeatMask)) {
                bool on = xkb->ctrls->per_key_repeat[kc / 8] & (1u << (kc % 8));
                fputs(on ? "\n        repeat= Yes," : "\n        repeat= No,", file);
                simple = false;
            }
            if (srv->vmodmap && srv->vmodmap[kc] != 0) {
                if (explicitBits & XkbExplicitVModMapMask)
                    fprintf(file, "\n        virtualMods= %s,",
                            XkbVModMaskText(xkb, 0, srv->vmodmap[kc], XkbXKBFile));
                else if (showImplicit)
                    fprintf(file, "\n//      virtualMods= %s,",
                            XkbVModMaskText(xkb, 0, srv->vmodmap[kc], XkbXKBFile));
            }
        }
        unsigned groupInfo = XkbKeyGroupInfo(xkb, kc);
        switch (XkbOutOfRangeGroupInfo(groupInfo)) {
        case XkbClampIntoRange:
            fputs("\n        groupsClamp,", file);
            break;
        case XkbRedirectIntoRange:
            fprintf(file, "\n        groupsRedirect= Group%d,",
                    XkbOutOfRangeGroupNumber(groupInfo) + 1);
            break;
        }
        if (srv && srv->behaviors && srv->behaviors[kc].type != XkbKB_Default) {
            fprintf(file, "\n        %s,", XkbBehaviorText(xkb, &srv->behaviors[kc], XkbXKBFile));
            simple = false;
        }
        bool showActions = false;
        if (srv && XkbKeyHasActions(xkb, kc))
            showActions =
                !srv->c_explicit || showImplicit || (explicitBits & XkbExplicitInterpretMask);

        if (nGroups == 1 && !showActions && simple) {
            fputs("         [ ", file);
            KeySym *syms = XkbKeySymsPtr(xkb, kc);
            for (int s = 0; s < XkbKeyGroupWidth(xkb, kc, 0); s++) {
                if (s)
                    fputs(", ", file);
                fprintf(file, "%15s", XkbKeysymText(syms[s], XkbXKBFile));
            }
            fputs(" ] };\n", file);
            continue;
        }
        for (int g = 0; g < nGroups; g++) {
            if (g)
                fputs(",", file);
            fprintf(file, "\n        symbols[Group%d]= [ ", g + 1);
            int width = XkbKeyGroupWidth(xkb, kc, g);
            KeySym *syms = XkbKeySymsPtr(xkb, kc) + g * XkbKeyGroupsWidth(xkb, kc);
            for (int s = 0; s < width; s++) {
                if (s)
                    fputs(", ", file);
                fprintf(file, "%15s", XkbKeysymText(syms[s], XkbXKBFile));
            }
            fputs(" ]", file);
            if (showActions) {
                fprintf(file, ",\n        actions[Group%d]= [ ", g + 1);
                XkbAction *acts = XkbKeyActionsPtr(xkb, kc) + g * XkbKeyGroupsWidth(xkb, kc);
                for (int s = 0; s < width; s++) {
                    if (s)
                        fputs(", ", file);
                    fputs(XkbActionText(xkb, &acts[s], XkbXKBFile), file);
                }
                fputs(" ]", file);
            }
        }
        fputs("\n    };\n", file);
    }
    if (map->modmap) {
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; kc++) {
            if (!map->modmap[kc])
                continue;
            for (int bit = 0; bit < XkbNumModifiers; bit++) {
                if (map->modmap[kc] & (1u << bit))
                    fprintf(file, "    modifier_map %s { <%.4s> };\n", modNames[bit],
                            names->keys[kc].name);
            }
        }
    }
    if (addOn)
        addOn(file, xkb, topLevel, showImplicit, XkmSymbolsIndex, priv);
    fputs("};\n\n", file);
    return TRUE;
}

Bool XkbWriteXKBGeometry(FILE *file, XkbDescPtr xkb, Bool topLevel, Bool showImplicit,
                         XkbFileAddOnFunc addOn, void *priv)
{
    if (!xkb || !xkb->geom)
        return FALSE;
    XkbGeometryPtr geom = xkb->geom;
    if (geom->name != None)
        fprintf(file, "xkb_geometry \"%s\" {\n\n", atomText(geom->name));
    else
        fputs("xkb_geometry {\n\n", file);
    fprintf(file, "    width=       %s;\n", XkbGeomFPText(geom->width_mm, XkbXKBFile));
    fprintf(file, "    height=      %s;\n\n", XkbGeomFPText(geom->height_mm, XkbXKBFile));
    if (geom->key_aliases && geom->num_key_aliases > 0) {
        for (int i = 0; i < geom->num_key_aliases; i++) {
            std::string alias = XkbKeyNameText(geom->key_aliases[i].alias, XkbXKBFile);
            fprintf(file, "    alias %6s = %6s;\n", alias.c_str(),
                    XkbKeyNameText(geom->key_aliases[i].real, XkbXKBFile));
        }
        fputs("\n", file);
    }
    if (geom->base_color && geom->base_color->spec)
        fprintf(file, "    baseColor=   \"%s\";\n", geom->base_color->spec);
    if (geom->label_color && geom->label_color->spec)
        fprintf(file, "    labelColor=  \"%s\";\n", geom->label_color->spec);
    if (geom->label_font)
        fprintf(file, "    xfont=       \"%s\";\n", geom->label_font);
    if (showImplicit && geom->num_colors > 0) {
        for (int i = 0; i < geom->num_colors; i++)
            fprintf(file, "//     color[%d]= \"%s\"\n", i, safe(geom->colors[i].spec));
        fputs("\n", file);
    }
    if (geom->num_properties > 0) {
        for (int i = 0; i < geom->num_properties; i++) {
            XkbPropertyPtr p = &geom->properties[i];
            fprintf(file, "    %s= \"%s\";\n", safe(p->name), XkbStringText(p->value, XkbXKBFile));
        }
        fputs("\n", file);
    }
    for (int s = 0; s < geom->num_shapes; s++) {
        XkbShapePtr shape = &geom->shapes[s];
        fprintf(file, "    shape \"%s\" {", atomText(shape->name));
        if (shape->num_outlines == 1) {
            writeOutline(file, shape, &shape->outlines[0], 0, 1);
            fputs(" };\n", file);
        } else {
            int lastRadius = 0;
            for (int o = 0; o < shape->num_outlines; o++) {
                fputs(o == 0 ? "\n" : ",\n", file);
                writeOutline(file, shape, &shape->outlines[o], lastRadius, 8);
                lastRadius = shape->outlines[o].corner_radius;
            }
            fputs("\n    };\n", file);
        }
    }
    for (int s = 0; s < geom->num_sections; s++)
        writeSection(file, geom, &geom->sections[s]);
    for (int d = 0; d < geom->num_doodads; d++)
        writeDoodad(file, 4, geom, &geom->doodads[d]);
    if (addOn)
        addOn(file, xkb, topLevel, showImplicit, XkmGeometryIndex, priv);
    fputs("};\n\n", file);
    return TRUE;
}

void _AddIncl(FILE *file, XkbDescPtr, Bool, Bool, int, void *priv)
{
    const char *name = static_cast<const char *>(priv);
    if (name && strcmp(name, "%") != 0)
        fprintf(file, "    include \"%s\"\n", name);
}
