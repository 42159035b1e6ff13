#!/usr/bin/env python3
"""Builds the GLX decode tables (indirect_table.h) as C++.

Each table maps opcodes of one space to a pair of decoders (server byte
order, byte-swapped client) and, for rendering commands, to the fixed size
and the variable-size function. The map is a radix tree over the opcode's
bits, walked by __glXGetProtocolDecodeFunction.

Entry lists are text files, one entry a line ('#' starts a comment):

    OPCODE DECODER SWAPPED_DECODER [FIXED_SIZE SIZE_FUNCTION]

'-' names no function. FIXED_SIZE (bytes with the 4-byte command header)
and SIZE_FUNCTION are given for rendering commands only. An opcode may
appear in one list of a table only.

Command line:

    decode_tree.py OUTPUT.cpp NAME:BITS:KIND=LIST[,LIST...] ...

KIND is 'single' (decoders take the client state and the request: GLX
requests, single and vendor-private commands) or 'render' (decoders take
the command's parameters; the table has size data). A table may be given
with no lists (NAME:BITS:KIND=).

Other generators may import this module and call emit(out, tables) with
tables = [Table(name, bits, kind, entries)], entries = [Entry(...)].
"""

import sys
from dataclasses import dataclass, field
from typing import List, Optional, TextIO

# Bits a tree node consumes at most; smaller nodes keep sparse spaces small.
NODE_BITS = 4
# A run of opcodes becomes one leaf when at least this share of it is used.
LEAF_DENSITY = 0.5
LEAF_MAX = 64


@dataclass
class Entry:
    opcode: int
    decoder: Optional[str]
    swapped: Optional[str]
    size: int = 0
    size_func: Optional[str] = None


@dataclass
class Table:
    name: str
    bits: int
    kind: str  # 'single' or 'render'
    entries: List[Entry] = field(default_factory=list)


def _name(text):
    return None if text == '-' else text


def parse_list(path):
    entries = []
    with open(path) as f:
        for lineno, line in enumerate(f, 1):
            line = line.split('#', 1)[0].split()
            if not line:
                continue
            if len(line) not in (3, 5):
                raise ValueError('%s:%d: expected 3 or 5 fields' % (path, lineno))
            e = Entry(int(line[0], 0), _name(line[1]), _name(line[2]))
            if len(line) == 5:
                e.size = int(line[3], 0)
                e.size_func = _name(line[4])
            entries.append(e)
    return entries


class _Builder:
    def __init__(self, table):
        self.table = table
        self.by_opcode = {}
        for e in table.entries:
            if e.opcode < 0 or e.opcode >= (1 << table.bits):
                raise ValueError('%s: opcode %d outside %d bits' % (table.name, e.opcode, table.bits))
            if e.opcode in self.by_opcode:
                raise ValueError('%s: opcode %d listed twice' % (table.name, e.opcode))
            self.by_opcode[e.opcode] = e
        self.opcodes = sorted(self.by_opcode)
        self.tree = []
        self.functions = []  # Entry or None (filler) per function index

    def count(self, base, width):
        lo, hi = base, base + (1 << width)
        return sum(1 for op in self.opcodes if lo <= op < hi)

    def leaf(self, base, width):
        first = len(self.functions)
        for op in range(base, base + (1 << width)):
            self.functions.append(self.by_opcode.get(op))
        return -first

    def node(self, base, width):
        n = min(width, NODE_BITS)
        at = len(self.tree)
        self.tree.append(n)
        self.tree.extend([None] * (1 << n))
        sub = width - n
        for child in range(1 << n):
            sub_base = base + (child << sub)
            used = self.count(sub_base, sub)
            if used == 0:
                value = 'EMPTY_LEAF'
            elif sub == 0 or ((1 << sub) <= LEAF_MAX and used >= LEAF_DENSITY * (1 << sub)):
                value = self.leaf(sub_base, sub)
            else:
                value = self.node(sub_base, sub)
            self.tree[at + 1 + child] = value
        return at

    def build(self):
        self.node(0, self.table.bits)
        if not self.functions:
            self.functions.append(None)


def _decl(kind, name):
    if kind == 'render':
        return 'void %s(GLbyte *pc);' % name
    return 'int %s(__GLXclientState *cl, GLbyte *pc);' % name


def _fn(name):
    if not name:
        return 'nullptr'
    return 'reinterpret_cast<__GLXdispatchAnyProcPtr>(&%s)' % name


def emit_table(out, table):
    b = _Builder(table)
    b.build()
    declared = set()
    for e in table.entries:
        for name in (e.decoder, e.swapped):
            if name and name not in declared:
                declared.add(name)
                out.write(_decl(table.kind, name) + '\n')
    size_funcs = []
    if table.kind == 'render':
        for e in table.entries:
            if e.size_func and e.size_func not in size_funcs:
                size_funcs.append(e.size_func)
        for name in size_funcs:
            out.write('int %s(const GLbyte *pc, Bool swap, int reqlen);\n' % name)
    n = table.name
    out.write('\nstatic const int64_t %s_dispatch_tree[] = {\n' % n)
    for v in b.tree:
        out.write('    %s,\n' % v)
    out.write('};\n\n')
    out.write('static const __GLXdispatchAnyProcPtr %s_function_table[][2] = {\n' % n)
    for e in b.functions:
        if e is None:
            out.write('    {nullptr, nullptr},\n')
        else:
            out.write('    {%s, %s},  // %d\n' % (_fn(e.decoder), _fn(e.swapped), e.opcode))
    out.write('};\n\n')
    if table.kind == 'render':
        out.write('static const int32_t %s_size_table[][2] = {\n' % n)
        for e in b.functions:
            if e is None:
                out.write('    {0, -1},\n')
            else:
                idx = size_funcs.index(e.size_func) if e.size_func else -1
                out.write('    {%d, %d},  // %d\n' % (e.size, idx, e.opcode))
        out.write('};\n\n')
        out.write('static const gl_proto_size_func %s_size_func_table[] = {\n' % n)
        for name in size_funcs:
            out.write('    &%s,\n' % name)
        if not size_funcs:
            out.write('    nullptr,\n')
        out.write('};\n\n')
        sizes = '%s_size_table, %s_size_func_table' % (n, n)
    else:
        sizes = 'nullptr, nullptr'
    out.write('const __glXDispatchInfo %s_dispatch_info = {%d, %s_dispatch_tree, '
              '%s_function_table, %s};\n\n' % (n, table.bits, n, n, sizes))


def emit(out: TextIO, tables):
    out.write('// Generated by glx/gen/decode_tree.py; do not edit.\n')
    out.write('#include "indirect_table.h"\n\n')
    for t in tables:
        emit_table(out, t)


def lookup(tree, bits, opcode):
    """The function index of opcode, walked as the server walks the tree."""
    remaining = bits
    if opcode >> remaining:
        return None
    index = 0
    while True:
        n = tree[index]
        nxt = remaining - n
        value = tree[index + 1 + ((opcode >> nxt) & ((1 << n) - 1))]
        if value == 'EMPTY_LEAF':
            return None
        if value <= 0:
            return -value + (opcode & ((1 << nxt) - 1))
        index, remaining = value, nxt
        if remaining == 0:
            return None


def selftest():
    """Random sparse and dense opcode sets: every opcode finds its own entry
    and every other opcode finds nothing (or a filler)."""
    import random
    rng = random.Random(1)
    shapes = [(8, 0), (8, 1), (8, 256), (13, 339), (17, 46), (17, 3), (4, 16), (1, 1)]
    for bits, count in shapes:
        for _ in range(20):
            ops = sorted(rng.sample(range(1 << bits), min(count, 1 << bits)))
            if rng.random() < 0.5 and ops:
                start = rng.randrange(1 << bits)
                ops = sorted(set(ops) | set(range(start, min(start + 40, 1 << bits))))
            t = Table('T', bits, 'single', [Entry(op, 'f%d' % op, None) for op in ops])
            b = _Builder(t)
            b.build()
            want = set(ops)
            for op in range(1 << bits):
                idx = lookup(b.tree, bits, op)
                got = None if idx is None else b.functions[idx]
                if op in want:
                    assert got is not None and got.opcode == op, (bits, op)
                else:
                    assert got is None, (bits, op)
            for op in (1 << bits, (1 << bits) + 5, 1 << 31):
                assert lookup(b.tree, bits, op) is None
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == '--selftest':
        return selftest()
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    tables = []
    for spec in argv[2:]:
        head, _, lists = spec.partition('=')
        name, bits, kind = head.split(':')
        if kind not in ('single', 'render'):
            raise ValueError('unknown table kind ' + kind)
        t = Table(name, int(bits), kind)
        for path in filter(None, lists.split(',')):
            t.entries.extend(parse_list(path))
        tables.append(t)
    tmp = argv[1] + '.tmp'
    with open(tmp, 'w') as out:
        emit(out, tables)
    import os
    os.replace(tmp, argv[1])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
