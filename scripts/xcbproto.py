#!/usr/bin/env python3
# Reads the protocol descriptions (xcb-proto's XML) and writes what the build
# makes from them:
#   xcbproto.py names XMLDIR OUT        the protocol names file (request,
#                                       event and error names per extension)
#   xcbproto.py fuzz-tables XMLDIR OUT [EXTRA.xml...]
#                                       C++ tables of every request's fields
#                                       for the protocol fuzzer, with the
#                                       extra descriptions too
# Standard library only.
import glob
import os
import sys
import xml.etree.ElementTree as ET

CORE = "X11"

BASE_SIZES = {
    "CARD8": 1, "INT8": 1, "BYTE": 1, "BOOL": 1, "char": 1, "void": 1,
    "CARD16": 2, "INT16": 2,
    "CARD32": 4, "INT32": 4, "float": 4,
    "CARD64": 8, "INT64": 8, "double": 8,
}

# What a field's value names, so that the fuzzer can fill it with something
# that exists. Index order matches FuzzHint in fuzz/requesttables.h.
HINTS = ["None", "Window", "Drawable", "Pixmap", "Gc", "Font", "Atom",
         "Colormap", "Cursor", "Xid", "Visual", "Time", "Keycode", "Device",
         "Event", "Picture", "Glyphset", "Glyph", "Pictformat", "Region",
         "Damage", "Counter", "Alarm", "Fence"]
HINT_OF_TYPE = {
    "WINDOW": "Window", "DRAWABLE": "Drawable", "PIXMAP": "Pixmap",
    "GCONTEXT": "Gc", "FONT": "Font", "FONTABLE": "Font", "ATOM": "Atom",
    "COLORMAP": "Colormap", "CURSOR": "Cursor", "VISUALID": "Visual",
    "TIMESTAMP": "Time", "KEYCODE": "Keycode", "DeviceId": "Device",
    "DeviceSpec": "Device", "EventForSend": "Event", "PICTURE": "Picture",
    "GLYPHSET": "Glyphset", "GLYPH": "Glyph", "PICTFORMAT": "Pictformat",
    "REGION": "Region", "DAMAGE": "Damage", "COUNTER": "Counter",
    "ALARM": "Alarm", "FENCE": "Fence",
}


class Module:
    """One XML file: its extension name (CORE for the core protocol), its
    requests, events and errors, and its types."""

    def __init__(self, path):
        self.root = ET.parse(path).getroot()
        self.header = self.root.get("header")
        self.xname = self.root.get("extension-xname") or CORE
        self.imports = [e.text for e in self.root.findall("import")]
        self.types = {}
        for e in self.root:
            if e.tag in ("struct", "union", "eventstruct", "xidtype", "xidunion", "enum"):
                self.types[e.get("name")] = e
            elif e.tag == "typedef":
                self.types[e.get("newname")] = e
        self.requests = [(int(e.get("opcode")), e.get("name"), e) for e in self.root.findall("request")]

    def events(self):
        """(number, name) of every event with an event code of its own (the
        generic events' subtypes and the keyboard extension's event kinds,
        which share one code, have none)."""
        def own_code(e):
            first = e.find("field")
            return e.get("xge") != "true" and (first is None or first.get("name") != "xkbType")
        byname = {e.get("name"): e for e in self.root.findall("event")}
        out = []
        for e in self.root:
            if e.tag == "event" and own_code(e):
                out.append((int(e.get("number")), e.get("name")))
            elif e.tag == "eventcopy":
                ref = byname.get(e.get("ref"))
                if ref is None or own_code(ref):
                    out.append((int(e.get("number")), e.get("name")))
        return sorted(out)

    def errors(self):
        return sorted((int(e.get("number")), e.get("name"))
                      for e in self.root if e.tag in ("error", "errorcopy"))


def load(xmldir, extra=()):
    mods = {}
    for path in sorted(glob.glob(os.path.join(xmldir, "*.xml"))) + list(extra):
        m = Module(path)
        mods[m.header] = m
    return mods


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# ---------------------------------------------------------------- names file

def names_file(mods):
    lines = ["# Protocol names: R request, V event, E error; the number is the",
             "# opcode, event or error counted from the extension's base.",
             "# Generated from the protocol descriptions at build time."]
    order = sorted(mods.values(), key=lambda m: (m.xname != CORE, m.xname))
    for m in order:
        for opcode, name, _ in sorted(m.requests, key=lambda r: r[0]):
            lines.append("R%03d %s:%s" % (opcode, m.xname, name))
        for number, name in m.events():
            lines.append("V%03d %s:%s" % (number, m.xname, name))
        for number, name in m.errors():
            lines.append("E%03d %s:%s" % (number, m.xname, name))
    return "\n".join(lines) + "\n"


# -------------------------------------------------------------- fuzz tables

class Unsized(Exception):
    """A part whose size only the data tells: the rest becomes random bytes."""


class Flattener:
    """Turns a request's fields into a flat list of operations for the fuzzer:
    (kind, size, hint, ref, enum, count)."""

    def __init__(self, mods, mod, enums):
        self.mods = mods
        self.mod = mod
        self.enums = enums  # list of value tuples, shared across requests

    def lookup(self, name):
        if ":" in name:
            hdr, name = name.split(":", 1)
            m = self.mods.get(hdr)
            return (m.types.get(name), m) if m else (None, None)
        for m in [self.mod] + [self.mods[i] for i in self.mod.imports if i in self.mods]:
            if name in m.types:
                return m.types[name], m
        return None, None

    def enum_index(self, ename, mod):
        if not ename:
            return -1
        e, m = None, None
        for cand in [mod, self.mod] + [self.mods[i] for i in self.mod.imports if i in self.mods]:
            if cand and ename in cand.types and cand.types[ename].tag == "enum":
                e, m = cand.types[ename], cand
                break
        if e is None:
            return -1
        vals = []
        for item in e.findall("item"):
            v = item.find("value")
            b = item.find("bit")
            if v is not None:
                vals.append(int(v.text, 0) & 0xffffffff)
            elif b is not None:
                vals.append((1 << int(b.text)) & 0xffffffff)
        if not vals:
            return -1
        key = tuple(vals)
        if key not in self.enums:
            self.enums.append(key)
        return self.enums.index(key)

    def scalar(self, tname, mod):
        """(size, hint) of a type that is one number, or None."""
        base = tname.split(":")[-1]
        if base in BASE_SIZES:
            return BASE_SIZES[base], HINT_OF_TYPE.get(base, "None")
        t, m = self.lookup(tname) if mod is self.mod else self._lookup_in(tname, mod)
        if t is None:
            return None
        if t.tag in ("xidtype", "xidunion"):
            return 4, HINT_OF_TYPE.get(base, "Xid")
        if t.tag == "typedef":
            r = self.scalar(t.get("oldname"), m)
            if r and base in HINT_OF_TYPE:
                return r[0], HINT_OF_TYPE[base]
            return r
        return None

    def _lookup_in(self, tname, mod):
        saved = self.mod
        self.mod = mod
        try:
            return self.lookup(tname)
        finally:
            self.mod = saved

    def type_ops(self, tname, mod, depth):
        """Operations for one element of type tname (fixed size only)."""
        s = self.scalar(tname, mod)
        if s:
            return [("Scalar", s[0], s[1], -1, -1, 0)]
        t, m = self._lookup_in(tname, mod)
        if t is None or depth > 4:
            raise Unsized()
        if t.tag == "eventstruct":
            return [("Bytes", 32, "Event", -1, -1, 0)]
        if t.tag == "union":
            size = 0
            for f in t:
                if f.tag == "field":
                    size = max(size, self.size_of(self.type_ops(f.get("type"), m, depth + 1)))
                elif f.tag == "list" and f.find("value") is not None:
                    n = int(f.find("value").text)
                    size = max(size, n * self.size_of(self.type_ops(f.get("type"), m, depth + 1)))
                elif f.tag not in ("doc",):
                    raise Unsized()
            return [("Bytes", size, "None", -1, -1, 0)]
        if t.tag == "struct":
            ops = []
            self.fields(list(t), m, ops, depth + 1, None)
            return ops
        raise Unsized()

    @staticmethod
    def size_of(ops):
        size = 0
        for kind, sz, _, _, _, count in ops:
            if kind in ("Scalar", "Bytes", "Pad"):
                size += sz
            else:
                raise Unsized()
        return size

    def fields(self, elems, mod, ops, depth, names):
        """Appends the operations of a field list; names maps field names to
        their op index (top level only, for count references)."""
        for e in elems:
            tag = e.tag
            if tag in ("doc", "reply", "required_start_align", "fd"):
                continue
            if tag == "pad":
                if e.get("align"):
                    ops.append(("Align", int(e.get("align")), "None", -1, -1, 0))
                else:
                    ops.append(("Pad", int(e.get("bytes")), "None", -1, -1, 0))
            elif tag in ("field", "exprfield"):
                s = self.scalar(e.get("type"), mod)
                if s:
                    en = self.enum_index(e.get("enum") or e.get("altenum") or e.get("mask"), mod)
                    if names is not None:
                        names[e.get("name")] = len(ops)
                    ops.append(("Scalar", s[0], s[1], -1, en, 0))
                else:
                    ops.extend(self.type_ops(e.get("type"), mod, depth))
            elif tag == "list":
                self.list_ops(e, mod, ops, depth, names)
            elif tag == "switch":
                self.switch_ops(e, mod, ops, names)
            else:
                raise Unsized()

    def list_ops(self, e, mod, ops, depth, names):
        tname = e.get("type")
        expr = [c for c in e if c.tag != "doc"]
        ref, fixed = -1, -1
        if expr and expr[0].tag == "value":
            fixed = int(expr[0].text, 0)
        elif expr and expr[0].tag == "fieldref" and names is not None and expr[0].text in names:
            ref = names[expr[0].text]
        elif expr:
            pass  # a count computed from several fields: chosen at random
        if tname.split(":")[-1] == "char" and fixed == 32 and e.get("name") == "event":
            ops.append(("Bytes", 32, "Event", -1, -1, 0))
            return
        elem = self.type_ops(tname, mod, depth)  # raises Unsized for variable elements
        self.size_of(elem)
        if fixed >= 0:
            for _ in range(min(fixed, 64)):
                ops.extend(elem)
            return
        ops.append(("List", len(elem), "None", ref, -1, 0))
        ops.extend(elem)

    def switch_ops(self, e, mod, ops, names):
        expr = e[0]
        cases = [c for c in e if c.tag == "bitcase"]
        simple = expr.tag == "fieldref" and names is not None and expr.text in names and cases
        for c in cases:
            inner = [x for x in c if x.tag not in ("enumref", "doc")]
            if len(inner) != 1 or inner[0].tag != "field" or not self.scalar(inner[0].get("type"), mod):
                simple = False
        if not simple:
            raise Unsized()
        # A value list: one 4-byte value per bit set in the mask.
        ops.append(("Values", 4, "None", names[expr.text], -1, 0))

    def request(self, elem):
        ops = []
        try:
            self.fields(list(elem), self.mod, ops, 0, {})
        except Unsized:
            ops.append(("Tail", 0, "None", -1, -1, 0))
        return ops


def fuzz_tables(mods):
    enums = []
    out_ops = []
    exts = []
    order = sorted(mods.values(), key=lambda m: (m.xname != CORE, m.xname))
    for m in order:
        fl = Flattener(mods, m, enums)
        reqs = []
        for opcode, name, elem in sorted(m.requests, key=lambda r: r[0]):
            ops = fl.request(elem)
            reqs.append((opcode, name, len(out_ops), len(ops)))
            out_ops.extend(ops)
        exts.append((m.xname, reqs))
    pool = []
    enum_rows = []
    for vals in enums:
        enum_rows.append((len(pool), len(vals)))
        pool.extend(vals)
    o = ["// Generated from the protocol descriptions by scripts/xcbproto.py.",
         '#include "requesttables.h"', "", "namespace tarn::fuzz {", ""]
    o.append("const uint32_t kEnumValues[] = {")
    for i in range(0, len(pool), 8):
        o.append("    " + ", ".join("0x%xu" % v for v in pool[i:i + 8]) + ",")
    o.append("};")
    o.append("const FuzzEnum kEnums[] = {")
    for start, n in enum_rows:
        o.append("    {%d, %d}," % (start, n))
    o.append("};")
    o.append("const FuzzOp kOps[] = {")
    for kind, size, hint, ref, en, _ in out_ops:
        o.append("    {FuzzKind::%s, %d, FuzzHint::%s, %d, %d}," % (kind, size, hint, ref, en))
    o.append("};")
    for i, (xname, reqs) in enumerate(exts):
        o.append("const FuzzRequest kRequests%d[] = {" % i)
        for opcode, name, start, n in reqs:
            o.append('    {"%s", %d, %d, %d},' % (name, opcode, start, n))
        if not reqs:
            o.append('    {"", 0, 0, 0},')
        o.append("};")
    o.append("const FuzzExtension kExtensions[] = {")
    for i, (xname, reqs) in enumerate(exts):
        o.append('    {"%s", kRequests%d, %d},' % (xname, i, len(reqs)))
    o.append("};")
    o.append("const size_t kExtensionCount = %d;" % len(exts))
    o.append("")
    o.append("}  // namespace tarn::fuzz")
    return "\n".join(o) + "\n"


def main(argv):
    if len(argv) < 4 or argv[1] not in ("names", "fuzz-tables") or (
            argv[1] == "names" and len(argv) != 4):
        sys.exit("usage: xcbproto.py names XMLDIR OUT | fuzz-tables XMLDIR OUT [EXTRA.xml...]")
    mods = load(argv[2], argv[4:])
    if "xproto" not in mods:
        sys.exit("no xproto.xml in " + argv[2])
    text = names_file(mods) if argv[1] == "names" else fuzz_tables(mods)
    write_if_changed(argv[3], text)


if __name__ == "__main__":
    main(sys.argv)
