#!/usr/bin/env python3
"""Generates the GL command decoders of indirect GLX from gl.xml.

usage: glx_gen.py GL_XML OUTDIR

Writes into OUTDIR:
  indirect_dispatch.h     declarations of every decoder and twin (hand-written ones too)
  indirect_render.cpp     rendering-command decoders and their byte-swapped twins
  indirect_single.cpp     single and vendor-private decoders and twins
  indirect_reqsize.h/.cpp request-size functions of the rendering commands
  indirect_size.h/.cpp    parameter-count functions
  render_gl.txt, single_gl.txt, vendorpriv_gl.txt
                          the entries of the Render, Single and VendorPriv tables
  indirect_manifest.h     every generated name with its address, for the tests
  indirect_gl_recorder.cpp a GL stand-in that logs each call (test builds only)
  indirect_differences.txt where gl.xml and the command lists disagree
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import glx_commands as D  # noqa: E402

TYPE_SIZES = {
    "GLbyte": 1, "GLubyte": 1, "GLboolean": 1, "GLchar": 1, "void": 1,
    "GLshort": 2, "GLushort": 2, "GLhalfNV": 2,
    "GLint": 4, "GLuint": 4, "GLenum": 4, "GLsizei": 4, "GLfloat": 4, "GLbitfield": 4,
    "GLclampf": 4, "GLdouble": 8, "GLclampd": 8,
}


# ---------------------------------------------------------------- gl.xml ----

class Param:
    def __init__(self, el):
        self.text = "".join(el.itertext()).strip()
        self.name = el.find("name").text
        pt = el.find("ptype")
        self.base = pt.text if pt is not None else "void"
        self.ptr = "*" in self.text
        self.const = self.text.startswith("const")
        self.len = el.get("len")
        self.group = el.get("group")
        self.ctype = self.text[: self.text.rfind(self.name)].strip()

    @property
    def esize(self):
        return TYPE_SIZES[self.base]


class Command:
    def __init__(self, el):
        proto = el.find("proto")
        self.glname = proto.find("name").text
        self.ret = "".join(proto.itertext())[: -len(self.glname)].strip()
        self.params = [Param(p) for p in el.findall("param")]
        self.glx = [(g.get("type"), int(g.get("opcode"))) for g in el.findall("glx")
                    if g.get("opcode")]
        a = el.find("alias")
        self.alias = a.get("name") if a is not None else None


def load_registry(path):
    root = ET.parse(path).getroot()
    commands = {}
    for c in root.find("commands"):
        cmd = Command(c)
        commands[cmd.glname] = cmd
    enums = {}
    groups = {}
    for block in root.findall("enums"):
        for e in block.findall("enum"):
            name, value = e.get("name"), e.get("value")
            try:
                v = int(value, 0)
            except (TypeError, ValueError):
                continue
            if v > 0xFFFFFFFF or e.get("api") not in (None, "gl"):
                continue
            enums.setdefault(name, v)
            for g in (e.get("group") or "").split(","):
                if g:
                    groups.setdefault(g, set()).add(name)
    return commands, enums, groups


# ---------------------------------------------------------- command lists ---

def parse_list(text, with_size):
    out = []
    for item in " ".join(text.split()).split(";"):
        f = item.split()
        if not f:
            continue
        op, name = int(f[0]), f[1]
        hand = name.endswith("*")
        name = name.rstrip("*")
        size = var = None
        if with_size:
            s = f[2]
            hand = hand or s.endswith("*")
            s = s.rstrip("*")
            var = s.endswith("+")
            size = int(s.rstrip("+"))
        out.append(dict(op=op, name=name, size=size, var=var, hand=hand))
    return out


COMMANDS = {}  # gl.xml's commands by name, once loaded
RENDER = parse_list(D.RENDER, True)
SINGLE = parse_list(D.SINGLE, False)
VENDOR = parse_list(D.VENDOR, False)
PROC = set(" ".join(D.PROC_LOOKUP.split()).replace(" ", "").split(","))


def align(v, a):
    return (v + a - 1) // a * a


def isnum(s):
    return s is not None and s.isdigit()


# ------------------------------------------------------------ C fragments ---

def rd(ctype, off):
    return "rd<%s>(pc + %s)" % (ctype, off)


def direct_name(name, cmd):
    """The GL function a command calls directly: its own, or the core one it
    is an alias of (the extension forms are not all exported)."""
    if cmd.alias:
        return cmd.alias
    m = re.fullmatch(r"(\w+?)(EXT|SGI)", name)
    if m and "gl" + m.group(1) in COMMANDS:
        return "gl" + m.group(1)
    return "gl" + name


ENTRIES = {}  # GL function name -> its gl.xml command, for the entry table


def gl_entry(glname, cmd=None):
    """The C++ expression of the GL function glname's entry point."""
    ENTRIES.setdefault(glname, COMMANDS.get(glname, cmd))
    return "glxgl_%s.get()" % glname


def gl_call(name, cmd, args):
    """A call of gl<name>, or of the core function it stands for; the 118
    library-only functions keep their own name."""
    glname = "gl" + name if name in PROC else direct_name(name, cmd)
    return "%s(%s)" % (gl_entry(glname, cmd), ", ".join(args))


# ------------------------------------------------------- rendering layout ---

class Field:
    def __init__(self, param, off, count, esize):
        self.param, self.off, self.count, self.esize = param, off, count, esize


class RenderLayout:
    """Where each parameter of a rendering command lies after its header."""

    def __init__(self, entry, cmd):
        self.entry, self.cmd = entry, cmd
        self.name = entry["name"]
        self.fields = {}      # parameter name -> Field (count may be a C expression)
        self.pixel = None     # "2d" / "3d" block
        self.var_bytes = None  # C expression of the variable part, in bytes
        self.doubles = any(p.base in ("GLdouble", "GLclampd") for p in cmd.params)
        if self.name in D.PIXEL:
            self._pixel()
        else:
            self._plain()

    def _pixel(self):
        block, order = D.PIXEL[self.name]
        self.pixel = block
        bsize = 20 if block == "2d" else 36
        byname = {p.name: p for p in self.cmd.params}
        off = bsize
        self.words = []
        for n in order:
            if n is not None and n in byname:
                self.fields[n] = Field(byname[n], off, 1, 4)
            self.words.append((n, off))
            off += 4
        self.image_off = off
        self.fixed = off + 4
        img = [p for p in self.cmd.params if p.ptr]
        assert len(img) == 1, self.name
        self.image = img[0]

    def _plain(self):
        params = self.cmd.params
        fixed = [p for p in params if not p.ptr or isnum(p.len)]
        var = [p for p in params if p.ptr and not isnum(p.len)]
        if self.entry["op"] < D.DOUBLES_FIRST_BELOW and self.doubles:
            fixed = sorted(fixed, key=lambda p: p.esize != 8)
        off = 0
        for p in fixed:
            n = int(p.len) if p.ptr else 1
            off = align(off, min(p.esize, 4))
            self.fields[p.name] = Field(p, off, n, p.esize)
            off += n * p.esize
        self.fixed = align(off, 4) + 4
        start = str(align(off, 4))
        self.var = var
        for p in var:
            count = self._var_count(p)
            self.fields[p.name] = Field(p, start, count, p.esize)
            start = "%s + (%s) * %d" % (start, count, p.esize)

    def _var_count(self, p):
        n = self.name
        if n in D.PNAME_ARRAYS:
            return "__gl%s_size(%s)" % (n, rd("GLenum", self.fields["pname"].off))
        if n == "CallLists":
            return None  # by the list type
        m = re.fullmatch(r"(\w+)(?:\*(\d+))?", p.len)
        if m and m.group(1) in self.fields:
            f = self.fields[m.group(1)]
            e = rd(f.param.ctype, f.off)
            return "%s * %s" % (e, m.group(2)) if m.group(2) else e
        raise SystemExit("no count rule for %s.%s (len %s)" % (n, p.name, p.len))


# ------------------------------------------------------ rendering decoder ---

def render_args(L):
    args = []
    for p in L.cmd.params:
        if L.pixel and p is L.image:
            if "nullimage" in L.fields or any(w == "nullimage" for w, _ in L.words):
                off = dict(L.words)["nullimage"]
                args.append("%s ? nullptr : (%s)(pc + %d)" % (rd("CARD32", off), p.ctype,
                                                               L.image_off))
            else:
                args.append("(%s)(pc + %d)" % (p.ctype, L.image_off))
            continue
        f = L.fields[p.name]
        if p.ptr:
            args.append("(%s)(pc + %s)" % (p.ctype, f.off))
        else:
            args.append(rd(p.ctype, f.off))
    return args


def render_total_expr(L):
    """Bytes of the command after its header, for the alignment move."""
    if not getattr(L, "var", None):
        return str(L.fixed - 4)
    parts = [str(L.fixed - 4)]
    for p in L.var:
        f = L.fields[p.name]
        parts.append("(%s) * %d" % (f.count, f.esize))
    return "pad4(%s)" % " + ".join(parts)


def emit_render(L, out):
    n = L.name
    out.append("void __glXDisp_%s(GLbyte *pc)\n{" % n)
    if not L.cmd.params:
        out.append("    (void)pc;")
    if L.doubles:
        out.append("    pc = align64(pc, %s);" % render_total_expr(L))
    if n in D.RENDER_GUARDS:
        guard = D.RENDER_GUARDS[n].replace("@", "__glXDisp_%s, %d" % (n, L.fixed - 4))
        out.append("    if (!%s(pc))\n        return;" % guard)
    if L.pixel:
        out.append("    pixel_unpack_%s(pc);" % L.pixel)
    if n in D.UNPACK_RESET:
        out.append("    __glXResetUnpack();")
    out.append("    %s;" % gl_call(n, L.cmd, render_args(L)))
    out.append("}\n")

    out.append("void __glXDispSwap_%s(GLbyte *pc)\n{" % n)
    if L.pixel:
        out.append("    swap_pixel_block_%s(pc);" % L.pixel)
        for w, off in L.words:
            if w is not None:
                out.append("    swap32(pc + %d);" % off)
    elif n == "CallLists":
        out.append("    swap32(pc + 0);\n    swap32(pc + 4);")
        out.append("    const int width = list_type_swap_width(rd<GLenum>(pc + 4));")
        out.append("    if (width < 0)\n        return;")
        out.append("    swap_array(pc + 8, rd<GLsizei>(pc + 0), width);")
    else:
        for p in L.cmd.params:
            f = L.fields[p.name]
            if p in L.var:
                continue
            if f.esize > 1 and f.count == 1:
                out.append("    swap%d(pc + %s);" % (f.esize * 8, f.off))
            elif f.esize > 1:
                out.append("    swap_array(pc + %s, %d, %d);" % (f.off, f.count, f.esize))
        for p in L.var:
            f = L.fields[p.name]
            if f.esize > 1 and p.base != "void":
                out.append("    swap_array(pc + %s, %s, %d);" % (f.off, f.count, f.esize))
    out.append("    __glXDisp_%s(pc);\n}\n" % n)


# -------------------------------------------------- request-size functions --

def reqsize_name(n):
    return "__glX%sReqSize" % n


def emit_reqsize(L, out, hdr):
    """Returns the size function's name, or None when a hand-written one serves."""
    n = L.name
    fn = reqsize_name(n)
    hdr.append("int %s(const GLbyte *pc, Bool swap, int reqlen);" % fn)
    if n in D.PNAME_ARRAYS and D.PNAME_ARRAYS[n] != n:
        # Same rule as the fv form's.
        out.append("int %s(const GLbyte *pc, Bool swap, int reqlen)\n{\n"
                   "    return %s(pc, swap, reqlen);\n}\n" % (fn, reqsize_name(D.PNAME_ARRAYS[n])))
        return fn
    out.append("int %s(const GLbyte *pc, Bool swap, int reqlen)\n{\n    (void)reqlen;" % fn)
    body = []

    def field(name, ctype="GLint"):
        f = L.fields[name]
        return "get<%s>(pc + %s, swap)" % (ctype, f.off)

    if n in D.PNAME_ARRAYS:
        # A name the count table does not know is refused: the GL would read
        # an unknown number of values past the command.
        width = 8 if n == "TexGendv" else 4
        body.append("const GLint count = __gl%s_size(%s);" % (n, field("pname", "GLenum")))
        body.append("if (count <= 0)\n        return -1;")
        body.append("return safe_mul(count, %d);" % width)
    elif n == "CallLists":
        body.append("const GLint count = %s;" % field("n"))
        body.append("return safe_pad(safe_mul(count, __glCallLists_size(%s)));"
                    % field("type", "GLenum"))
    elif n in ("PixelMapfv", "PixelMapuiv", "PixelMapusv"):
        width = 2 if n == "PixelMapusv" else 4
        body.append("return safe_pad(safe_mul(%s, %d));" % (field("mapsize"), width))
    elif n in ("DrawBuffers", "DeleteFramebuffers", "DeleteRenderbuffers"):
        body.append("return safe_mul(%s, 4);" % field("n"))
    elif n == "PrioritizeTextures":
        body.append("return safe_mul(%s, 8);" % field("n"))
    elif n.startswith("VertexAttribs"):
        m = re.fullmatch(r"VertexAttribs(\d)(s|f|d|ub)vNV", n)
        comps, width = int(m.group(1)), {"s": 2, "f": 4, "d": 8, "ub": 1}[m.group(2)]
        body.append("return safe_pad(safe_mul(%s, %d));" % (field("count"), comps * width))
    elif n == "ProgramStringARB":
        body.append("return safe_pad(%s);" % field("len"))
    elif n.startswith("Compressed"):
        body.append("return safe_pad(%s);" % field("imageSize"))
    elif n in D.IMAGE_ARGS:
        fmt, typ, target, w, h, d = D.IMAGE_ARGS[n]

        def arg(v):
            if isinstance(v, int):
                return str(v)
            if v.startswith("GL_"):
                return v
            return field(v, "GLenum" if v in ("format", "type", "target") else "GLint")
        # The row length is counted with the row's skipped pixels, which the
        # decoder hands to the GL as they came.
        if L.pixel == "2d":
            pix = ("0, __glXRowLengthWithSkip(get<GLint>(pc + 4, swap), %s, "
                   "get<GLint>(pc + 12, swap)), 0, get<GLint>(pc + 8, swap), "
                   "get<GLint>(pc + 16, swap)" % arg(w))
        else:
            pix = ("get<GLint>(pc + 8, swap), __glXRowLengthWithSkip(get<GLint>(pc + 4, swap), "
                   "%s, get<GLint>(pc + 28, swap)), get<GLint>(pc + 20, swap), "
                   "get<GLint>(pc + 16, swap), get<GLint>(pc + 32, swap)" % arg(w))
        if n == "TexImage3D":
            off = dict(L.words)["nullimage"]
            body.append("if (get<CARD32>(pc + %d, swap) != 0)\n        return 0;" % off)
        # __glXImageSize(format, type, target, w, h, d, image height, row length,
        # skip images, skip rows, alignment)
        body.append("return __glXImageSize(%s, %s, %s, %s, %s, %s, %s);"
                    % (arg(fmt), arg(typ), arg(target), arg(w), arg(h), arg(d), pix))
    else:
        raise SystemExit("no size rule for " + n)
    out.extend("    " + b for b in body)
    out.append("}\n")
    return fn


# ------------------------------------------------- parameter-count tables ---

def count_table(fam, enums, groups):
    names = set()
    for g in D.COUNT_GROUPS.get(fam, []):
        names |= groups.get(g, set())
    multi = D.MULTI.get(fam, {})
    names |= set(multi)
    rows = {}
    for nm in sorted(names):
        if nm not in enums:
            continue
        v = enums[nm]
        # Names sharing a value (extension aliases) count as the listed one.
        if nm in multi or v not in rows:
            rows[v] = (multi.get(nm, 1), nm)
    return sorted(rows.items())


def count_fn_name(cmdname):
    """The parameter-count function a command uses."""
    fam = D.QUERY_COUNTS.get(cmdname, D.PNAME_ARRAYS.get(cmdname))
    if cmdname in ("GetDoublev", "GetFloatv", "GetIntegerv"):
        return "__gl%s_size" % fam
    return "__gl%s_size" % cmdname


def emit_count_fn(fam, enums, groups, out, hdr):
    fn = "__gl%s_size" % fam
    hdr.append("GLint %s(GLenum pname);" % fn)
    out.append("GLint %s(GLenum pname)\n{\n    switch (pname) {" % fn)
    by = {}
    queried = []
    for v, (c, nm) in count_table(fam, enums, groups):
        if isinstance(c, str):
            queried.append((v, c, nm))
        else:
            by.setdefault(c, []).append((v, nm))
    for c in sorted(by):
        for v, nm in by[c]:
            out.append("    case 0x%04X: // %s" % (v, nm))
        out.append("        return %d;" % c)
    for v, q, nm in queried:
        out.append("    case 0x%04X: { // %s\n        GLint n = 0;" % (v, nm))
        out.append("        %s(0x%04X, &n); // %s" % (gl_entry("glGetIntegerv"), enums[q], q))
        out.append("        return n;\n    }")
    out.append("    default:\n        return 0;\n    }\n}\n")
    return fn


# ------------------------------------------------- single / vendor decoder --

class SingleLayout:
    def __init__(self, entry, cmd, vendor):
        self.entry, self.cmd, self.vendor = entry, cmd, vendor
        self.name = entry["name"]
        self.base = 12 if vendor else 8
        self.tag_off = 8 if vendor else 4
        ins = [p for p in cmd.params if not p.ptr]
        arrays = [p for p in cmd.params if p.ptr and p.const]
        outs = [p for p in cmd.params if p.ptr and not p.const]
        assert len(outs) <= 1 and len(arrays) <= 1, self.name
        self.offs = {}
        off = 0
        for p in ins:
            assert p.esize == 4, (self.name, p.name)
            self.offs[p.name] = off
            off += 4
        self.nfixed = off
        self.array = arrays[0] if arrays else None
        self.out = outs[0] if outs else None

    def scalar(self, name, ctype=None):
        p = next(q for q in self.cmd.params if q.name == name)
        return "rd<%s>(pc + %d)" % (ctype or p.ctype, self.offs[name])


def emit_single(S, out, swapped):
    n, cmd = S.name, S.cmd
    fn = ("__glXDispSwap_" if swapped else "__glXDisp_") + n
    out.append("int %s(__GLXclientState *cl, GLbyte *pc)\n{" % fn)
    # Length first: the fixed parameters, then any counted array.
    out.append("    if (!has_bytes(cl, %d))\n        return BadLength;" % (S.base + S.nfixed))
    if swapped:
        out.append("    swap32(pc + %d);" % S.tag_off)
        for p in cmd.params:
            if not p.ptr:
                out.append("    swap32(pc + %d);" % (S.base + S.offs[p.name]))
    if S.array is not None:
        cnt = "rd<GLsizei>(pc + %d)" % (S.base + S.offs[S.array.len])
        out.append("    const GLsizei n = %s;" % cnt)
        # A negative count is the GL's error to report; it reads no array then.
        out.append("    if (n > 0 && !has_bytes(cl, %d + uint64_t(n) * %d))\n"
                   "        return BadLength;" % (S.base + S.nfixed, S.array.esize))
        if swapped:
            out.append("    swap_array(pc + %d, n, %d);" % (S.base + S.nfixed, S.array.esize))
    out.append("    int error;")
    out.append("    __GLXcontext *const cx = __glXForceCurrent(cl, %s, &error);"
               % ("rd<GLXContextTag>(pc + %d)" % S.tag_off))
    out.append("    if (cx == nullptr)\n        return error;")
    out.append("    pc += %d;" % S.base)
    guard = D.SINGLE_GUARDS.get(n)
    after = D.SINGLE_AFTER.get(n)
    args = []
    for p in cmd.params:
        if not p.ptr:
            args.append(S.scalar(p.name))
        elif p is S.array:
            args.append("(%s)(pc + %d)" % (p.ctype, S.nfixed))
        else:
            args.append("answer")
    call = gl_call(n, cmd, args)
    if S.out is None:
        if cmd.ret == "void":
            if guard:
                out.append("    if (%s(pc, nullptr))" % guard)
                out.append("        %s;" % call)
            else:
                out.append("    %s;" % call)
            if after:
                out.append("    %s(pc);" % after)
            out.append("    return Success;\n}\n")
        else:
            assert after is None, n
            if guard:
                out.append("    CARD32 retval = 0;")
                out.append("    if (%s(pc, &retval))" % guard)
                out.append("        retval = %s;" % call)
            else:
                out.append("    const CARD32 retval = %s;" % call)
            out.append("    __glXSendReply%s(cl->client, __glXDummyAnswer, 0, 0, GL_FALSE, retval);"
                       % ("Swap" if swapped else ""))
            out.append("    return Success;\n}\n")
        return
    assert guard is None and after is None, n
    p = S.out
    esize = p.esize
    always = "GL_FALSE"
    if isnum(p.len):
        count = p.len
        always = "GL_TRUE" if n == "GetClipPlane" else "GL_FALSE"
    elif p.len in S.offs:
        count = "n" if S.array is not None and S.array.len == p.len else S.scalar(p.len)
        always = "GL_TRUE"
    else:
        fam = count_fn_name(n)
        m = re.fullmatch(r"COMPSIZE\((.*)\)", p.len)
        argnames = [a.strip() for a in m.group(1).split(",")]
        count = "%s(%s)" % (fam, ", ".join(S.scalar(a) for a in argnames))
    out.append("    const GLint count = clamp_count(%s);" % count)
    if always == "GL_TRUE" and S.array is None and not isnum(p.len):
        # Names made on the client's count: a count past any real use would
        # only make the GL work without end.
        out.append("    if (count > max_generated)\n        return BadAlloc;")
    out.append("    %s answerBuffer[200];" % p.base)
    out.append("    %s *const answer = (%s *)get_answer(cl, count, %d, answerBuffer, "
               "sizeof(answerBuffer));" % (p.base, p.base, esize))
    out.append("    if (answer == nullptr)\n        return BadAlloc;")
    if cmd.ret == "void":
        out.append("    %s;" % call)
        ret = "0"
    else:
        out.append("    const CARD32 retval = %s;" % call)
        ret = "retval"
    if swapped:
        if esize > 1:
            out.append("    swap_array((GLbyte *)answer, count, %d);" % esize)
        out.append("    __glXSendReplySwap(cl->client, answer, count, %d, %s, %s);"
                   % (esize, always, ret))
    else:
        out.append("    __glXSendReply(cl->client, answer, count, %d, %s, %s);"
                   % (esize, always, ret))
    out.append("    return Success;\n}\n")


# ---------------------------------------------------------- GL recorder ----

def emit_recorder_fn(glname, cmd, out):
    """A stand-in for the GL function glname that logs its arguments."""
    sig = ", ".join("%s a%d" % (p.ctype, i) for i, p in enumerate(cmd.params))
    out.append("static %s rec_%s(%s)\n{" % (cmd.ret, glname, sig or "void"))
    out.append("    std::string s = \"%s(\";" % glname)
    for i, p in enumerate(cmd.params):
        if i:
            out.append("    s += \", \";")
        if p.ptr:
            if p.const and isnum(p.len) and p.base != "void":
                out.append("    s += rec_array(a%d, %s);" % (i, p.len))
            else:
                out.append("    s += rec_ptr(a%d);" % i)
        else:
            out.append("    s += rec_value(a%d);" % i)
    out.append("    s += \")\";\n    glx_recorder_log(s);")
    for i, p in enumerate(cmd.params):
        if p.ptr and not p.const and p.base != "void":
            out.append("    rec_fill(a%d);" % i)
    if cmd.ret != "void":
        out.append("    return (%s)glx_recorder_result;" % cmd.ret)
    out.append("}\n")


# ------------------------------------------------------------------ main ---

PRELUDE = r'''// Generated by glx/gen/glx_gen.py from gl.xml; do not edit.
#include <cstdint>
#include <cstring>
#include <climits>
#include <byteswap.h>
'''

HELPERS = r'''
namespace {

// Parameters may lie at any 4-byte offset; read them by copy.
template <class T> inline T rd(const GLbyte *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void swap16(GLbyte *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    v = bswap_16(v);
    memcpy(p, &v, 2);
}

inline void swap32(GLbyte *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    v = bswap_32(v);
    memcpy(p, &v, 4);
}

inline void swap64(GLbyte *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    v = bswap_64(v);
    memcpy(p, &v, 8);
}

// Swaps count elements of the given width in place; widths of 1 stay.
[[maybe_unused]] void swap_array(GLbyte *p, int64_t count, int width)
{
    for (int64_t i = 0; i < count; i++, p += width) {
        if (width == 2)
            swap16(p);
        else if (width == 4)
            swap32(p);
        else if (width == 8)
            swap64(p);
    }
}

'''

RENDER_HELPERS = r'''
[[maybe_unused]] constexpr int64_t pad4(int64_t v)
{
    return (v + 3) & ~int64_t(3);
}

// 64-bit parameters need 8-byte alignment: when the parameters are not so
// aligned, move them 4 bytes down over the command header, which is spent.
[[maybe_unused]] GLbyte *align64(GLbyte *pc, int64_t bytes)
{
    if (reinterpret_cast<uintptr_t>(pc) & 7) {
        memmove(pc - 4, pc, bytes);
        pc -= 4;
    }
    return pc;
}

// The unpack state from a command's pixel-store block, and every other
// unpack setting back at its default; the swap-bytes flag is passed as the
// client sent it.
[[maybe_unused]] void pixel_unpack_2d(const GLbyte *pc)
{
    glxgl_glPixelStorei.get()(GL_UNPACK_SWAP_BYTES, rd<GLubyte>(pc + 0));
    glxgl_glPixelStorei.get()(GL_UNPACK_LSB_FIRST, rd<GLubyte>(pc + 1));
    glxgl_glPixelStorei.get()(GL_UNPACK_ROW_LENGTH, rd<GLint>(pc + 4));
    glxgl_glPixelStorei.get()(GL_UNPACK_SKIP_ROWS, rd<GLint>(pc + 8));
    glxgl_glPixelStorei.get()(GL_UNPACK_SKIP_PIXELS, rd<GLint>(pc + 12));
    glxgl_glPixelStorei.get()(GL_UNPACK_ALIGNMENT, rd<GLint>(pc + 16));
    glxgl_glPixelStorei.get()(GL_UNPACK_IMAGE_HEIGHT, 0);
    glxgl_glPixelStorei.get()(GL_UNPACK_SKIP_IMAGES, 0);
    __glXResetUnpackBlocks();
}

[[maybe_unused]] void pixel_unpack_3d(const GLbyte *pc)
{
    glxgl_glPixelStorei.get()(GL_UNPACK_SWAP_BYTES, rd<GLubyte>(pc + 0));
    glxgl_glPixelStorei.get()(GL_UNPACK_LSB_FIRST, rd<GLubyte>(pc + 1));
    glxgl_glPixelStorei.get()(GL_UNPACK_ROW_LENGTH, rd<GLint>(pc + 4));
    glxgl_glPixelStorei.get()(GL_UNPACK_IMAGE_HEIGHT, rd<GLint>(pc + 8));
    glxgl_glPixelStorei.get()(GL_UNPACK_SKIP_ROWS, rd<GLint>(pc + 16));
    glxgl_glPixelStorei.get()(GL_UNPACK_SKIP_IMAGES, rd<GLint>(pc + 20));
    glxgl_glPixelStorei.get()(GL_UNPACK_SKIP_PIXELS, rd<GLint>(pc + 28));
    glxgl_glPixelStorei.get()(GL_UNPACK_ALIGNMENT, rd<GLint>(pc + 32));
    __glXResetUnpackBlocks();
}

[[maybe_unused]] void swap_pixel_block_2d(GLbyte *pc)
{
    swap_array(pc + 4, 4, 4);
}

[[maybe_unused]] void swap_pixel_block_3d(GLbyte *pc)
{
    swap_array(pc + 4, 8, 4);
}

// Width by which a list type's elements are swapped; -1 for a type outside
// GL_BYTE..GL_4_BYTES, whose command is skipped.
[[maybe_unused]] int list_type_swap_width(GLenum type)
{
    switch (type) {
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
        return 4;
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case GL_2_BYTES:
    case GL_3_BYTES:
    case GL_4_BYTES:
        return 1;
    default:
        return -1;
    }
}

} // namespace

'''

SINGLE_HELPERS = r'''
// True when the request holds at least bytes bytes.
bool has_bytes(__GLXclientState *cl, uint64_t bytes)
{
    return uint64_t(cl->client->req_len) * 4 >= bytes;
}

// Most names one request may have the GL generate.
constexpr GLint max_generated = 1 << 20;

// A count that cannot be used as one (negative) answers with no values.
GLint clamp_count(GLint count)
{
    return count < 0 ? 0 : count;
}

// The answer buffer for count elements of size bytes, zero-filled so that
// values the GL does not write go out as zeros; NULL when it cannot be had.
void *get_answer(__GLXclientState *cl, GLint count, int size, void *local, size_t local_size)
{
    const int64_t bytes = int64_t(count) * size;
    if (bytes > INT_MAX)
        return nullptr;
    void *p = __glXGetAnswerBuffer(cl, size_t(bytes), local, local_size, size);
    if (p != nullptr)
        memset(p, 0, size_t(bytes));
    return p;
}

} // namespace

'''

REQSIZE_HELPERS = r'''
namespace {

// A field of the command, swapped for a byte-swapped client.
template <class T> T get(const GLbyte *p, Bool swap)
{
    uint32_t v;
    memcpy(&v, p, 4);
    if (swap)
        v = bswap_32(v);
    T t;
    memcpy(&t, &v, sizeof t);
    return t;
}

// Products and sums in the signed 32-bit range, -1 on overflow or a negative
// operand.
[[maybe_unused]] int safe_mul(int64_t a, int64_t b)
{
    if (a < 0 || b < 0)
        return -1;
    const int64_t v = a * b;
    return v > INT_MAX ? -1 : int(v);
}

[[maybe_unused]] int safe_pad(int64_t v)
{
    if (v < 0 || v >= INT_MAX - 3)
        return -1;
    return int((v + 3) & ~int64_t(3));
}

} // namespace

'''


def main():
    glxml, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    commands, enums, groups = load_registry(glxml)
    COMMANDS.update(commands)
    diffs = []

    byop = {}
    for c in commands.values():
        for kind, op in c.glx:
            byop.setdefault((kind, op), []).append(c.glname)

    def lookup(kind, entry):
        name = "gl" + entry["name"]
        cmd = commands.get(name)
        if cmd is None:
            raise SystemExit("gl.xml has no command " + name)
        xmlnames = byop.get((kind, entry["op"]), [])
        if (kind, entry["op"]) not in cmd.glx:
            diffs.append("%s %d %s: gl.xml gives %s for %s; decoded as listed"
                         % (kind, entry["op"], entry["name"],
                            ", ".join("%s %d" % g for g in cmd.glx) or "no GLX opcode", name))
        others = [x for x in xmlnames if x != name and not x.startswith(name)
                  and not name.startswith(x)]
        if others:
            diffs.append("%s %d %s: gl.xml also gives this opcode to %s"
                         % (kind, entry["op"], entry["name"], ", ".join(others)))
        return cmd

    listed = {("render", e["op"]) for e in RENDER} | {("single", e["op"]) for e in SINGLE} \
        | {("vendor", e["op"]) for e in VENDOR}
    glx_level_vendor = {1024, 1330, 1331, 5154} | set(range(65536, 65547))
    for key in sorted(byop):
        kind, op = key
        if key not in listed and not (kind == "vendor" and op in glx_level_vendor) \
                and not (kind == "single" and op <= 35):
            diffs.append("%s %d: gl.xml names %s; not decoded" % (kind, op, ", ".join(byop[key])))

    decl = []          # indirect_dispatch.h
    render_out = []
    single_out = []
    reqsize_out, reqsize_hdr = [], []
    size_out, size_hdr = [], []
    tables = {"render": [], "single": [], "vendor": []}
    manifest = {"decoders": [], "twins": [], "reqsize": [], "sizefuncs": [], "counts": [],
                "render_hand": [], "single_hand": [], "proc": []}
    proc_used = set()

    def record(name, cmd):
        if name in PROC:
            proc_used.add(name)

    # Parameter-count functions: every family that a generated command uses.
    for cmdname, fam in list(D.PNAME_ARRAYS.items()) + list(D.QUERY_COUNTS.items()):
        if fam in D.HAND_COUNTS or count_fn_name(cmdname) != "__gl%s_size" % cmdname:
            continue
        if cmdname == fam:
            emit_count_fn(fam, enums, groups, size_out, size_hdr)
        else:
            size_hdr.append("GLint __gl%s_size(GLenum pname);" % cmdname)
            size_out.append("GLint __gl%s_size(GLenum pname)\n{\n    return __gl%s_size(pname);"
                            "\n}\n" % (cmdname, fam))
        manifest["counts"].append("__gl%s_size" % cmdname)
    size_hdr.append("GLint __glCallLists_size(GLenum type);")
    size_out.append("""GLint __glCallLists_size(GLenum type)
{
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_2_BYTES:
    case GL_HALF_FLOAT:
        return 2;
    case GL_3_BYTES:
        return 3;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_4_BYTES:
        return 4;
    default:
        return 0;
    }
}
""")
    manifest["counts"].append("__glCallLists_size")
    # The counts written by hand beside the pixel commands.
    size_hdr.append("GLint __glGetMapdv_size(GLenum target, GLenum query);")
    size_hdr.append("GLint __glGetMapfv_size(GLenum target, GLenum query);")
    size_hdr.append("GLint __glGetMapiv_size(GLenum target, GLenum query);")
    size_hdr.append("GLint __glGetPixelMapfv_size(GLenum map);")
    size_hdr.append("GLint __glGetPixelMapuiv_size(GLenum map);")
    size_hdr.append("GLint __glGetPixelMapusv_size(GLenum map);")

    # Rendering commands.
    sizefuncs = []
    for e in RENDER:
        n = e["name"]
        decl.append("void __glXDisp_%s(GLbyte *pc);" % n)
        decl.append("void __glXDispSwap_%s(GLbyte *pc);" % n)
        cmd = lookup("render", e)
        sf = None
        if e["hand"]:
            manifest["render_hand"].append(n)
            if e["var"]:
                sf = reqsize_name(n)
                reqsize_hdr.append("int %s(const GLbyte *pc, Bool swap, int reqlen);" % sf)
        else:
            L = RenderLayout(e, cmd)
            if L.fixed != e["size"]:
                raise SystemExit("%s: encoding gives %d bytes, the list %d"
                                 % (n, L.fixed, e["size"]))
            emit_render(L, render_out)
            manifest["decoders"].append("__glXDisp_" + n)
            manifest["twins"].append("__glXDispSwap_" + n)
            record(n, cmd)
            if e["var"]:
                sf = emit_reqsize(L, reqsize_out, reqsize_hdr)
                manifest["reqsize"].append(sf)
        if sf is not None and sf not in sizefuncs:
            sizefuncs.append(sf)
        tables["render"].append([e["op"], "__glXDisp_" + n, "__glXDispSwap_" + n, e["size"],
                                 sf])
    manifest["sizefuncs"] = sizefuncs
    gl_entry("glPixelStorei")
    gl_entry("glGetIntegerv")
    for glname in D.HAND_GL.split():
        if glname not in commands:
            raise SystemExit("gl.xml has no command " + glname)
        gl_entry(glname)

    # Single and vendor-private commands.
    for kind, lst in (("single", SINGLE), ("vendor", VENDOR)):
        for e in lst:
            n = e["name"]
            decl.append("int __glXDisp_%s(__GLXclientState *cl, GLbyte *pc);" % n)
            decl.append("int __glXDispSwap_%s(__GLXclientState *cl, GLbyte *pc);" % n)
            tables[kind].append([e["op"], "__glXDisp_" + n, "__glXDispSwap_" + n])
            cmd = lookup(kind, e)
            if e["hand"]:
                manifest["single_hand"].append(n)
                continue
            S = SingleLayout(e, cmd, kind == "vendor")
            emit_single(S, single_out, False)
            emit_single(S, single_out, True)
            manifest["decoders"].append("__glXDisp_" + n)
            manifest["twins"].append("__glXDispSwap_" + n)
            record(n, cmd)
    manifest["proc"] = sorted(proc_used)
    unused = PROC - proc_used - {e["name"] for e in RENDER + SINGLE + VENDOR if e["hand"]}
    if unused:
        raise SystemExit("procedure-lookup names without a command: %s" % sorted(unused))

    def write(name, text):
        path = os.path.join(outdir, name)
        old = None
        if os.path.exists(path):
            with open(path) as f:
                old = f.read()
        if old != text:
            with open(path, "w") as f:
                f.write(text)
        else:
            os.utime(path)  # the build compares times

    gl_includes = "#define GL_GLEXT_PROTOTYPES 1\n#include <GL/gl.h>\n#include <GL/glext.h>\n"

    write("indirect_dispatch.h",
          "// Generated by glx/gen/glx_gen.py; do not edit.\n"
          "// The GL command decoders of indirect rendering and their byte-swapped twins.\n"
          "#pragma once\n" + gl_includes + '#include "glxserver.h"\n\n'
          + "\n".join(decl) + "\n")
    write("indirect_reqsize.h",
          "// Generated by glx/gen/glx_gen.py; do not edit.\n"
          "// Sizes of the variable parts of rendering commands: bytes, or -1.\n"
          "#pragma once\n#include <X11/Xdefs.h>\n" + gl_includes + "\n"
          + "\n".join(reqsize_hdr) + "\n\n"
          "// Bytes of a pixel rectangle as the GL unpacks it, or -1 (written by hand).\n"
          "int __glXImageSize(GLenum format, GLenum type, GLenum target, GLsizei w, GLsizei h,\n"
          "                   GLsizei d, GLint imageHeight, GLint rowLength, GLint skipImages,\n"
          "                   GLint skipRows, GLint alignment);\n"
          "// The row length a rectangle is counted by: at least its width plus the\n"
          "// pixels skipped at the start of each row, or -1 (written by hand).\n"
          "GLint __glXRowLengthWithSkip(GLint rowLength, GLsizei w, GLint skipPixels);\n")
    write("indirect_size.h",
          "// Generated by glx/gen/glx_gen.py; do not edit.\n"
          "// How many values a parameter name of a GL function carries (0 when unknown).\n"
          "#pragma once\n" + gl_includes + "\n" + "\n".join(size_hdr) + "\n")
    write("indirect_render.cpp",
          PRELUDE + '#include "glxserver.h"\n#include "indirect_dispatch.h"\n'
          '#include "indirect_gl.h"\n#include "indirect_size.h"\n#include "glxguard.h"\n#include "glxvertex.h"\n' + HELPERS + RENDER_HELPERS + "\n".join(render_out))
    write("indirect_single.cpp",
          PRELUDE + '#include "glxserver.h"\n#include "indirect_util.h"\n'
          '#include "indirect_dispatch.h"\n#include "indirect_gl.h"\n#include "indirect_size.h"\n'
          '#include "glxguard.h"\n#include "glxvertex.h"\n'
          + HELPERS + SINGLE_HELPERS + "\n".join(single_out))
    write("indirect_reqsize.cpp",
          PRELUDE + '#include "indirect_reqsize.h"\n#include "indirect_size.h"\n'
          + REQSIZE_HELPERS + "\n".join(reqsize_out))
    write("indirect_size.cpp",
          "// Generated by glx/gen/glx_gen.py from gl.xml; do not edit.\n"
          '#include "indirect_size.h"\n#include "indirect_gl.h"\n\n' + "\n".join(size_out))
    heads = {"render": "# Rendering commands: opcode, decoder, byte-swapped decoder, fixed size, "
                       "size function.",
             "single": "# GL single commands: opcode, decoder, byte-swapped decoder.",
             "vendor": "# GL vendor-private codes: code, decoder, byte-swapped decoder."}
    files = {"render": "render_gl.txt", "single": "single_gl.txt", "vendor": "vendorpriv_gl.txt"}
    for kind, rows in tables.items():
        lines = ["# Generated by glx/gen/glx_gen.py; do not edit.", heads[kind]]
        for row in rows:
            if kind == "render":
                lines.append("%d %s %s %d %s" % (row[0], row[1], row[2], row[3], row[4] or "-"))
            else:
                lines.append("%d %s %s" % tuple(row))
        write(files[kind], "\n".join(lines) + "\n")
    write("indirect_differences.txt", "\n".join(diffs) + "\n")

    m = ["// Generated by glx/gen/glx_gen.py; do not edit.",
         "// Every generated function with its address, for the tests.",
         "#pragma once", '#include "indirect_dispatch.h"', '#include "indirect_reqsize.h"',
         '#include "indirect_size.h"', "", "struct GlxGenEntry { const char *name; void (*fn)(); };",
         ""]
    for key in ("decoders", "twins", "reqsize", "counts"):
        m.append("inline const GlxGenEntry glxgen_%s[] = {" % key)
        for nm in manifest[key]:
            m.append("    {\"%s\", reinterpret_cast<void (*)()>(&%s)}," % (nm, nm))
        m.append("};")
    for key in ("sizefuncs", "render_hand", "single_hand", "proc"):
        m.append("inline const char *const glxgen_%s[] = {" % key)
        m.extend("    \"%s\"," % nm for nm in manifest[key])
        m.append("};")
    for kind in ("render", "single", "vendor"):
        m.append("inline const struct { unsigned op; const char *disp; int size; "
                 "const char *sizefn; } glxgen_table_%s[] = {" % kind)
        for row in tables[kind]:
            size = row[3] if kind == "render" else 0
            sf = row[4] if kind == "render" and row[4] else None
            m.append("    {%d, \"%s\", %d, %s}," % (row[0], row[1], size,
                                                   '"%s"' % sf if sf else "nullptr"))
        m.append("};")
    write("indirect_manifest.h", "\n".join(m) + "\n")

    entries = sorted(ENTRIES.items())
    h = ["// Generated by glx/gen/glx_gen.py; do not edit.",
         "// The GL functions the decoders call. Each is resolved by name through",
         "// __glGetProcAddress, which reaches the driver's dispatch (the GL library's",
         "// own entry points never see the driver's contexts), once per server",
         "// generation: the driver is loaded again with each generation.",
         "#pragma once", gl_includes.rstrip("\n"), '#include "dix.h"', '#include "glxserver.h"', "",
         "template <class Fn> struct GlxGlEntry {",
         "    const char *name;",
         "    Fn fn;",
         "    unsigned long generation;",
         "    Fn get()",
         "    {",
         "        if (fn == nullptr || generation != serverGeneration) {",
         "            fn = reinterpret_cast<Fn>(__glGetProcAddress(name));",
         "            generation = serverGeneration;",
         "        }",
         "        return fn;",
         "    }",
         "};", ""]
    for glname, cmd in entries:
        sig = ", ".join(p.ctype for p in cmd.params) or "void"
        h.append("inline GlxGlEntry<%s (*)(%s)> glxgl_%s{\"%s\", nullptr, 0};"
                 % (cmd.ret, sig, glname, glname))
    write("indirect_gl.h", "\n".join(h) + "\n")

    recorder = []
    for glname, cmd in entries:
        emit_recorder_fn(glname, cmd, recorder)
    write("indirect_gl_recorder.cpp",
          "// Generated by glx/gen/glx_gen.py; do not edit.\n"
          "// A GL stand-in for the decoder tests: each call is logged as text.\n"
          + gl_includes + '#include "glx_gl_recorder.h"\n\n'
          + "\n".join(recorder)
          + "\nvoid (*glx_recorder_lookup(const char *name))()\n{\n"
          + "".join("    if (strcmp(name, \"%s\") == 0)\n"
                    "        return reinterpret_cast<void (*)()>(&rec_%s);\n" % (g, g)
                    for g, _ in entries)
          + "    return nullptr;\n}\n")


if __name__ == "__main__":
    main()
