#!/usr/bin/env python3
"""Generates the MIB tables of liboidbase as C from the committed text input.

    gen_tables.py --out DIR --header include/oidbase.h [--write-header] \
        MIBDEF... --paths paths.catalog --keywords keywords.catalog

Reads the node lines of the .mibdef files (see lib/oidbase/mibs/standard.mibdef),
checks them (unique names and OIDs, resolvable index and varbind objects, two
roots), and writes several C files into DIR:

    mib_elems.c    oidelems: every node of the OID tree, parents first
    mib_syntax.c   syntax records, index descriptors and their arrays
    mib_names.c    name2oidelem (by name), oidelem2name (by OID), row counts
    mib_traps.c    trap_defs (by name) and their varbind arrays
    mib_tree.c     per node: its row and its children by sub-identifier (OID search)
    mib_paths.c    configuration path objects and keyword tables
    mib_tables_internal.h  declarations of the unexported arrays

The block of path and keyword declarations in the public header must equal the
catalogue: the generator fails when it does not, and --write-header rewrites it.
Python 3 standard library only.
"""

import argparse
import os
import re
import sys

TYPE_CODES = {
    "int": 0x02, "octets": 0x04, "oid": 0x06, "ipaddress": 0x40, "counter32": 0x41,
    "gauge32": 0x42, "timeticks": 0x43, "counter64": 0x46, "opaque64": 0x7A,
}
TYPE_NONE = 0x05
# Bounds of a syntax whose module gives no range or size clause.
DEFAULT_BOUNDS = {
    "int": (-2147483647, 2147483647), "octets": (0, 255), "oid": (0, 2147483647),
    "ipaddress": (4, 4), "counter32": (0, 4294967295), "gauge32": (0, 4294967295),
    "timeticks": (0, 4294967295), "counter64": (0, 4294967295),
    "opaque64": (-9223372036854775807, 9223372036854775807),
}
CLASS_CODES = {"plain": 0, "enum": 1, "dateandtime": 2, "displaystring": 4, "ifindex": 16}
CLASS_TABLE = 8
KINDS = {"node", "table", "row", "column", "scalar", "notification"}
INDEX_KINDS = {0, 1, 2, 4, 5, 6}
# A descriptor that the compiled modules define at two OIDs; the row keeps the last one
# read and the other node stays without a name.
TWICE_DEFINED = {"ieee802dot1", "ieee802dot1mibs"}

BEGIN_MARK = "/* BEGIN generated declarations */"
END_MARK = "/* END generated declarations */"


class InputError(Exception):
    pass


class Node:
    __slots__ = ("kind", "name", "oid", "attrs", "where")

    def __init__(self, kind, name, oid, attrs, where):
        self.kind, self.name, self.oid, self.attrs, self.where = kind, name, oid, attrs, where


def parse_oid(text, where):
    if not re.fullmatch(r"\d+(\.\d+)*", text):
        raise InputError("%s: bad OID %r" % (where, text))
    oid = tuple(int(x) for x in text.split("."))
    if any(x > 4294967295 for x in oid):
        raise InputError("%s: sub-identifier above 4294967295 in %s" % (where, text))
    return oid


def read_mibdef(path):
    nodes = []
    with open(path, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#") or line.startswith("module "):
                continue
            where = "%s:%d" % (os.path.basename(path), lineno)
            fields = line.split()
            if len(fields) < 3 or fields[0] not in KINDS:
                raise InputError("%s: bad line" % where)
            if not re.fullmatch(r"[A-Za-z][A-Za-z0-9_-]*", fields[1]):
                raise InputError("%s: bad descriptor %r" % (where, fields[1]))
            attrs = {}
            for field in fields[3:]:
                key, sep, value = field.partition("=")
                if not sep or key in attrs:
                    raise InputError("%s: bad attribute %r" % (where, field))
                attrs[key] = value
            nodes.append(Node(fields[0], fields[1], parse_oid(fields[2], where), attrs, where))
    return nodes


def check_unique(nodes):
    """Names and OIDs are unique, but for the one descriptor defined at two OIDs."""
    by_name, by_oid = {}, {}
    kept = []
    for node in nodes:
        if node.oid in by_oid:
            raise InputError("%s: OID %s already named %s" % (
                node.where, ".".join(map(str, node.oid)), by_oid[node.oid].name))
        if node.name in by_name:
            if node.name not in TWICE_DEFINED:
                raise InputError("%s: %s already defined at %s" % (
                    node.where, node.name, by_name[node.name].where))
            kept.remove(by_name[node.name])
        by_name[node.name] = node
        by_oid[node.oid] = node
        kept.append(node)
    return kept


def build_tree(nodes):
    """Every prefix of every named OID, in OID order (parents before children)."""
    oids = set()
    for node in nodes:
        for n in range(1, len(node.oid) + 1):
            oids.add(node.oid[:n])
    roots = sorted(o for o in oids if len(o) == 1)
    if roots != [(0,), (1,)]:
        raise InputError("the OID tree must have the roots 0 and 1, not %s" % roots)
    order = sorted(oids)
    return order, {oid: i for i, oid in enumerate(order)}


def parse_range(node, kind):
    text = node.attrs.get("range")
    if text is None:
        return DEFAULT_BOUNDS[kind]
    m = re.fullmatch(r"(-?\d+)\.\.(-?\d+)", text)
    if not m or int(m.group(1)) > int(m.group(2)):
        raise InputError("%s: bad range %r" % (node.where, text))
    return int(m.group(1)), int(m.group(2))


def bits_mask(node):
    text = node.attrs.get("bits")
    if text is None:
        return 0
    mask = 0
    for p in text.split(","):
        if int(p) < 8:
            mask |= 0x80 >> int(p)
    return mask


def parse_index(node, by_name):
    components = []
    for part in node.attrs["index"].split(","):
        m = re.fullmatch(r"([A-Za-z][A-Za-z0-9_-]*):(\d+):(\d+)", part)
        if not m or int(m.group(2)) not in INDEX_KINDS:
            raise InputError("%s: bad index component %r" % (node.where, part))
        if m.group(1) not in by_name:
            raise InputError("%s: index object %s is not defined" % (node.where, m.group(1)))
        components.append((m.group(1), int(m.group(2)), int(m.group(3))))
    if not 1 <= len(components) <= 12:
        raise InputError("%s: %d index components" % (node.where, len(components)))
    return components


class Tables:
    """The tables to emit, each a list of C initialisers."""

    def __init__(self, nodes):
        self.by_name = {n.name: n for n in nodes}
        self.rows = sorted(nodes, key=lambda n: n.name.encode())
        self.row_pos = {n.name: i for i, n in enumerate(self.rows)}
        self.order, self.elem_pos = build_tree(nodes)
        self.build_indexes(nodes)
        self.build_syntax()
        self.build_traps(nodes)

    def build_indexes(self, nodes):
        """One descriptor per table, from its row's INDEX clause."""
        self.index_of_table = {}
        self.kinds, self.index_objects, self.indexes = [], [], []
        by_oid = {n.oid: n for n in nodes}
        for table in sorted((n for n in nodes if n.kind == "table"), key=lambda n: n.oid):
            row = by_oid.get(table.oid + (1,))
            source = row if row is not None and "index" in row.attrs else table
            if "index" not in source.attrs:
                raise InputError("%s: table %s has no index" % (table.where, table.name))
            comps = parse_index(source, self.by_name)
            self.index_of_table[table.oid] = len(self.indexes)
            self.indexes.append((len(self.kinds), len(self.index_objects)))
            for name, kind, length in comps:
                self.kinds += [kind, length, 0]
                self.index_objects.append(name)
            self.kinds += [2, 0, 0]
            self.index_objects.append(None)

    def table_index(self, node):
        """The index descriptor of the table a table, row or column belongs to."""
        depth = {"table": 0, "row": 1, "column": 2}[node.kind]
        table_oid = node.oid[: len(node.oid) - depth]
        if table_oid not in self.index_of_table:
            raise InputError("%s: %s lies under no table" % (node.where, node.name))
        return self.index_of_table[table_oid]

    def build_syntax(self):
        self.syntax, self.syntax_of = [], {}
        for node in self.rows:
            if node.kind in ("table", "row"):
                rec = (self.table_index(node), TYPE_NONE, 0, 0, 0, CLASS_TABLE)
            elif node.kind in ("column", "scalar"):
                kind = node.attrs.get("type")
                if kind not in TYPE_CODES:
                    raise InputError("%s: bad type %r" % (node.where, kind))
                lo, hi = parse_range(node, kind)
                cls = node.attrs.get("class", "plain")
                if cls not in CLASS_CODES:
                    raise InputError("%s: bad class %r" % (node.where, cls))
                index = self.table_index(node) if node.kind == "column" else None
                rec = (index, TYPE_CODES[kind], lo, hi, bits_mask(node), CLASS_CODES[cls])
            else:
                continue
            self.syntax_of[node.name] = len(self.syntax)
            self.syntax.append(rec)

    def build_traps(self, nodes):
        self.traps, self.varbinds = [], []
        for node in sorted((n for n in nodes if n.kind == "notification"),
                           key=lambda n: n.name.encode()):
            objs = [o for o in node.attrs.get("objects", "").split(",") if o]
            for o in objs:
                if o not in self.by_name:
                    raise InputError("%s: varbind %s is not defined" % (node.where, o))
            category = int(node.attrs.get("category", "-1"), 0)
            self.traps.append((node.name, len(self.varbinds) if objs else None, len(objs),
                               category & 0xFFFFFFFF))
            self.varbinds += objs


def c_row(name, tables):
    return "&name2oidelem[%d]" % tables.row_pos[name]


def write(path, text):
    """Writes only when the content changed, so that builds stay incremental."""
    if os.path.exists(path):
        with open(path, encoding="ascii") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="ascii") as f:
        f.write(text)


PREAMBLE = ("/* Generated by lib/oidbase/gen/gen_tables.py from lib/oidbase/mibs; do not edit. */\n"
            "#include \"mib_tables_internal.h\"\n\n")


def emit_elems(t):
    lines = [PREAMBLE, "const oidelem oidelems[%d] = {\n" % len(t.order)]
    for oid in t.order:
        parent = "&oidelems[%d]" % t.elem_pos[oid[:-1]] if len(oid) > 1 else "0"
        lines.append("    {%s, %uu, %d},\n" % (parent, oid[-1], len(oid)))
    lines.append("};\nconst int oidelems_rows = %d;\n" % len(t.order))
    return "".join(lines)


def c_int64(v):
    return "INT64_C(%d)" % v


def emit_syntax(t):
    lines = [PREAMBLE, "const uint32_t oidbase_index_kinds[%d] = {\n" % len(t.kinds)]
    for i in range(0, len(t.kinds), 3):
        lines.append("    %du, %du, %du,\n" % tuple(t.kinds[i:i + 3]))
    lines.append("};\n\nconst objinfo *const oidbase_index_objects[%d] = {\n"
                 % len(t.index_objects))
    for name in t.index_objects:
        lines.append("    %s,\n" % (c_row(name, t) if name else "0"))
    lines.append("};\n\nconst mib_index oidbase_indexes[%d] = {\n" % len(t.indexes))
    for kinds, objs in t.indexes:
        lines.append("    {&oidbase_index_kinds[%d], &oidbase_index_objects[%d]},\n" % (kinds, objs))
    lines.append("};\n\nconst mib_syntax oidbase_syntax[%d] = {\n" % len(t.syntax))
    for index, code, lo, hi, bits, cls in t.syntax:
        ix = "&oidbase_indexes[%d]" % index if index is not None else "0"
        lines.append("    {%s, 0x%02xu, %s, %s, 0x%02xu, %du},\n"
                     % (ix, code, c_int64(lo), c_int64(hi), bits, cls))
    lines.append("};\n")
    return "".join(lines)


def emit_names(t):
    lines = [PREAMBLE, "const objinfo name2oidelem[%d] = {\n" % len(t.rows)]
    for node in t.rows:
        sx = t.syntax_of.get(node.name)
        lines.append("    {\"%s\", &oidelems[%d], %s},\n" % (
            node.name, t.elem_pos[node.oid], "&oidbase_syntax[%d]" % sx if sx is not None else "0"))
    lines.append("};\nconst int name2oidelem_rows = %d;\n\n" % len(t.rows))
    by_oid = sorted((n for n in t.rows if len(n.oid) > 1), key=lambda n: n.oid)
    lines.append("const objinfo *const oidelem2name[%d] = {\n" % len(by_oid))
    for node in by_oid:
        lines.append("    %s,\n" % c_row(node.name, t))
    lines.append("};\nconst int oidelem2name_rows = %d;\n" % len(by_oid))
    return "".join(lines)


def emit_tree(t):
    """Children lists of every node, sorted by sub-identifier, and each node's row."""
    children = {}
    for oid in t.order:
        if len(oid) > 1:
            children.setdefault(oid[:-1], []).append(oid)
    row_of = {n.oid: i for i, n in enumerate(t.rows)}
    lines = [PREAMBLE, "const oidbase_tree_node oidbase_tree[%d] = {\n" % len(t.order)]
    flat = []
    for oid in t.order:
        kids = sorted(children.get(oid, []))
        lines.append("    {%d, %du, %du},\n" % (row_of.get(oid, -1), len(flat), len(kids)))
        flat += [t.elem_pos[k] for k in kids]
    lines.append("};\n\nconst uint32_t oidbase_tree_children[%d] = {\n" % max(len(flat), 1))
    for i in range(0, len(flat), 8):
        lines.append("    %s,\n" % ", ".join("%du" % x for x in flat[i:i + 8]))
    lines.append("};\n\nconst uint32_t oidbase_tree_roots[2] = {%du, %du};\n"
                 % (t.elem_pos[(0,)], t.elem_pos[(1,)]))
    return "".join(lines)


def emit_traps(t):
    lines = [PREAMBLE]
    lines.append("static const objinfo *const varbinds[%d] = {\n" % max(len(t.varbinds), 1))
    for name in t.varbinds or [None]:
        lines.append("    %s,\n" % (c_row(name, t) if name else "0"))
    lines.append("};\n\nconst trap_def trap_defs[%d] = {\n" % len(t.traps))
    for name, first, count, category in t.traps:
        vb = "&varbinds[%d]" % first if first is not None else "0"
        lines.append("    {%s, %s, %d, 0x%08xu},\n" % (c_row(name, t), vb, count, category))
    lines.append("};\nconst int trap_defs_rows = %d;\n" % len(t.traps))
    return "".join(lines)


def read_paths(path):
    """(name, tag, parent name or None) in catalogue order."""
    entries, stack = [], []
    with open(path, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            m = re.fullmatch(r'( *)- "([^"]+)": `([A-Za-z_][A-Za-z0-9_]*_xml)`\n?', line)
            if not m or len(m.group(1)) % 2:
                raise InputError("paths:%d: bad line" % lineno)
            level = len(m.group(1)) // 2
            if level > len(stack):
                raise InputError("paths:%d: indented more than one level" % lineno)
            del stack[level:]
            entries.append((m.group(3), m.group(2), stack[-1] if stack else None))
            stack.append(m.group(3))
    names = [e[0] for e in entries]
    if len(set(names)) != len(names):
        raise InputError("paths: a path object is named twice")
    return entries


def read_keywords(path):
    tables = []
    with open(path, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if len(fields) < 2:
                raise InputError("keywords:%d: no keywords" % lineno)
            tables.append((fields[0], fields[1:]))
    return tables


def emit_paths(paths, keywords):
    lines = [PREAMBLE]
    index = {name: i for i, (name, _, _) in enumerate(paths)}
    # Forward declarations: a parent may be any other object of the catalogue.
    for name, _, _ in paths:
        lines.append("extern const mxml_path %s;\n" % name)
    lines.append("\n")
    for name, tag, parent in paths:
        lines.append("const mxml_path %s = {\"%s\", %s};\n"
                     % (name, tag, "&" + parent if parent else "0"))
    assert len(index) == len(paths)
    lines.append("\n")
    for name, words in keywords:
        quoted = ", ".join('"%s"' % w for w in words)
        lines.append("const char *const %s_xmlvalue[%d] = {%s, 0};\n" % (name, len(words) + 1, quoted))
        lines.append("const int %s_xmlvaluesize = %d;\n" % (name, len(words)))
    return "".join(lines)


def header_block(paths, keywords):
    lines = []
    for name, _, _ in paths:
        lines.append("CORVO_EXPORT extern const mxml_path %s;\n" % name)
    for name, _ in keywords:
        lines.append("CORVO_EXPORT extern const char *const %s_xmlvalue[];\n" % name)
        lines.append("CORVO_EXPORT extern const int %s_xmlvaluesize;\n" % name)
    return "".join(lines)


def sync_header(path, block, rewrite):
    with open(path, encoding="ascii") as f:
        text = f.read()
    begin, end = text.find(BEGIN_MARK), text.find(END_MARK)
    if begin < 0 or end < begin:
        raise InputError("%s: no generated declaration block" % path)
    start = begin + len(BEGIN_MARK) + 1
    if text[start:end] == block:
        return
    if not rewrite:
        raise InputError("%s: the path and keyword declarations differ from the catalogue; "
                         "run gen_tables.py with --write-header" % path)
    with open(path, "w", encoding="ascii") as f:
        f.write(text[:start] + block + text[end:])


INTERNAL_HEADER = """/* Generated by lib/oidbase/gen/gen_tables.py; do not edit. */
#pragma once

#include "oidbase.h"

extern const uint32_t oidbase_index_kinds[%d];
extern const objinfo *const oidbase_index_objects[%d];
extern const mib_index oidbase_indexes[%d];
extern const mib_syntax oidbase_syntax[%d];

/* Per node of oidelems (same positions): its row in name2oidelem (-1: none), and its
 * children, oidbase_tree_children[first .. first + count), in sub-identifier order. */
typedef struct oidbase_tree_node {
    int32_t row;
    uint32_t first;
    uint32_t count;
} oidbase_tree_node;
extern const oidbase_tree_node oidbase_tree[];
extern const uint32_t oidbase_tree_children[];
extern const uint32_t oidbase_tree_roots[2]; /* the nodes 0 and 1 */
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--header", required=True)
    ap.add_argument("--write-header", action="store_true")
    ap.add_argument("--paths", required=True)
    ap.add_argument("--keywords", required=True)
    ap.add_argument("mibdef", nargs="+")
    args = ap.parse_args()
    try:
        nodes = []
        for path in args.mibdef:
            nodes += read_mibdef(path)
        nodes = check_unique(nodes)
        tables = Tables(nodes)
        paths = read_paths(args.paths)
        keywords = read_keywords(args.keywords)
        sync_header(args.header, header_block(paths, keywords), args.write_header)
    except InputError as e:
        print("gen_tables.py: %s" % e, file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    write(os.path.join(args.out, "mib_tables_internal.h"), INTERNAL_HEADER % (
        len(tables.kinds), len(tables.index_objects), len(tables.indexes), len(tables.syntax)))
    write(os.path.join(args.out, "mib_elems.c"), emit_elems(tables))
    write(os.path.join(args.out, "mib_syntax.c"), emit_syntax(tables))
    write(os.path.join(args.out, "mib_names.c"), emit_names(tables))
    write(os.path.join(args.out, "mib_traps.c"), emit_traps(tables))
    write(os.path.join(args.out, "mib_tree.c"), emit_tree(tables))
    write(os.path.join(args.out, "mib_paths.c"), emit_paths(paths, keywords))
    return 0


if __name__ == "__main__":
    sys.exit(main())
