#!/usr/bin/python3
"""One-time import of the standard MIB modules into the generator's text input.

Reads the compiled MIB modules that Debian ships with python3-pysnmp4 and
python3-pysnmp4-mibs and writes standard.mibdef, the reviewable input of
gen_tables.py. Builds never run this script; it is kept so that the import can be
repeated and checked:

    /usr/bin/python3 lib/oidbase/mibs/import_pysnmp.py > lib/oidbase/mibs/standard.mibdef

Each line is one named node: its kind, descriptor, dotted OID and key=value
attributes (see the header written below). Descriptions, units and the like are
dropped; only what the tables hold is kept.
"""

import os
import sys

from pyasn1.type import constraint, univ
from pysnmp.proto import rfc1902
from pysnmp.smi import builder

PYSNMP_MIBS = "/usr/lib/python3/dist-packages/pysnmp_mibs"
PYSNMP_CORE = "/usr/lib/python3/dist-packages/pysnmp/smi/mibs"

# Modules left out: obsolete copies of objects that later modules define again
# (same descriptors at the same or other OIDs), and the toolkit's own modules.
SKIPPED_MODULES = {
    "RFC1158-MIB", "RFC1213-MIB", "RFC1271-MIB", "RFC1285-MIB", "RFC1316-MIB",
    "PYSNMP-MIB", "PYSNMP-SOURCE-MIB", "PYSNMP-USM-MIB", "ASN1", "ASN1-ENUMERATION",
    "ASN1-REFINEMENT",
    "PIM-MIB",  # the experimental draft of PIM-STD-MIB, same descriptors
}

# Node descriptors renamed or dropped: the roots keep their classic names; "null" is a
# second name of zeroDotZero; sysUpTimeInstance names an instance (sysUpTime.0), which
# would make every read of sysUpTime.0 show under that name instead.
RENAMED_NODES = {"itu-t": "ccitt"}
SKIPPED_NODES = {"null", "sysUpTimeInstance"}

# Values the shipped tables give differently from what the module text implies.
OVERRIDES = {
    "snmpTargetAddrTDomain": {"range": (0, 32)},
}

# Notification categories (bit masks by which the agent selects notifications);
# everything not listed belongs to every category (-1).
CATEGORY_BY_NAME = {
    "coldStart": 1, "warmStart": 1, "authenticationFailure": 3,
    "linkDown": 4, "linkUp": 4,
    "risingAlarm": 256, "fallingAlarm": 256,
}
CATEGORY_BY_MODULE = {
    "ADSL-LINE-MIB": 4, "BGP4-MIB": 8, "ISIS-MIB": 8, "VRRP-MIB": 512, "VRRPV3-MIB": 512,
    "DLSW-MIB": 4096, "SNA-SDLC-MIB": 4100, "DOT3-OAM-MIB": 65536,
}


def patch_bits_subtype():
    """pysnmp 4.4 with a newer pyasn1 cannot subtype BITS with named values."""
    plain = rfc1902.Bits.subtype

    def subtype(self, *args, **kwargs):
        named = kwargs.pop("namedValues", None)
        obj = plain(self, *args, **kwargs) if (args or kwargs) else self
        if named is None:
            return obj
        cls = type(obj).withNamedBits(**dict(named))
        return cls(subtypeSpec=obj.subtypeSpec)

    rfc1902.Bits.subtype = subtype


def leaves(tree):
    """The plain constraints of a constraint tree, as (kind, values) in intersection."""
    out = []
    for c in getattr(tree, "_values", ()):
        if isinstance(c, constraint.ConstraintsIntersection):
            out.extend(leaves(c))
        else:
            out.append(c)
    return out


def bounds_of(c):
    """(lo, hi, is_size) of one constraint, or None when it says nothing of bounds."""
    if isinstance(c, constraint.ValueSizeConstraint):
        return (c._values[0], c._values[1], True)
    if isinstance(c, constraint.ValueRangeConstraint):
        return (c._values[0], c._values[1], False)
    if isinstance(c, constraint.SingleValueConstraint):
        vals = [int(v) for v in c._values]
        return (min(vals), max(vals), False) if vals else None
    if isinstance(c, constraint.ConstraintsUnion):
        parts = [bounds_of(x) for x in c._values]
        parts = [p for p in parts if p]
        if not parts:
            return None
        return (min(p[0] for p in parts), max(p[1] for p in parts), parts[0][2])
    if isinstance(c, constraint.ConstraintsIntersection):
        parts = [bounds_of(x) for x in leaves(c)]
        parts = [p for p in parts if p]
        if not parts:
            return None
        return (max(p[0] for p in parts), min(p[1] for p in parts), parts[0][2])
    return None


BASES = [  # most derived first
    (rfc1902.Counter64, "counter64"), (rfc1902.Counter32, "counter32"),
    (rfc1902.Unsigned32, "gauge32"), (rfc1902.Gauge32, "gauge32"),
    (rfc1902.TimeTicks, "timeticks"), (rfc1902.IpAddress, "ipaddress"),
    (rfc1902.Bits, "octets"), (rfc1902.Opaque, "octets"),
    (univ.ObjectIdentifier, "oid"), (univ.OctetString, "octets"), (univ.Integer, "int"),
]
BASE_CLASS = {
    "counter64": rfc1902.Counter64, "counter32": rfc1902.Counter32, "gauge32": rfc1902.Gauge32,
    "timeticks": rfc1902.TimeTicks, "ipaddress": rfc1902.IpAddress, "oid": univ.ObjectIdentifier,
    "octets": univ.OctetString, "int": rfc1902.Integer32,
}


def base_type(syntax):
    for cls, name in BASES:
        if isinstance(syntax, cls):
            return name
    raise ValueError("unknown syntax %r" % type(syntax))


def tc_names(syntax):
    return [c.__name__ for c in type(syntax).__mro__]


def describe_syntax(name, syntax):
    """key=value attributes of an OBJECT-TYPE's syntax."""
    kind = base_type(syntax)
    attrs = {"type": kind}
    names = tc_names(syntax)
    base_leaves = set()
    for cls in (BASE_CLASS[kind], rfc1902.Integer32, univ.Integer, rfc1902.Unsigned32):
        base_leaves.update(repr(c) for c in leaves(cls.subtypeSpec))
    own = [c for c in leaves(syntax.subtypeSpec) if repr(c) not in base_leaves]
    found = [b for b in (bounds_of(c) for c in own) if b]
    named = list(syntax.namedValues.items()) if getattr(syntax, "namedValues", None) else []
    if isinstance(syntax, rfc1902.Bits):
        positions = sorted(int(v) for _, v in named)
        if positions:
            attrs["bits"] = ",".join(str(p) for p in positions)
            attrs["range"] = (0, positions[-1] // 8 + 1)
    elif found:
        attrs["range"] = (max(b[0] for b in found), min(b[1] for b in found))
    elif named and kind == "int":
        vals = [int(v) for _, v in named]
        attrs["range"] = (min(vals), max(vals))
    if kind == "int" and named:
        attrs["class"] = "enum"
    if "DateAndTime" in names:
        attrs["class"] = "dateandtime"
    if "InterfaceIndex" in names or "InterfaceIndexOrZero" in names:
        attrs["class"] = "ifindex"
    attrs.update(OVERRIDES.get(name, {}))
    return attrs


def index_component(objects, implied, name):
    """name:kind:length of one INDEX component, from the index object's syntax."""
    syntax = objects[name]
    kind = base_type(syntax)
    if kind == "oid":
        return "%s:%d:128" % (name, 6 if implied else 4)
    if kind == "ipaddress":
        return "%s:0:4" % name
    if kind == "octets":
        attrs = describe_syntax(name, syntax)
        lo, hi = attrs.get("range", (0, 255))
        if implied:
            return "%s:5:%d" % (name, hi)
        if lo == hi:
            return "%s:0:%d" % (name, hi)
        return "%s:1:%d" % (name, hi)
    return "%s:2:4" % name


def node_key(obj):
    name = getattr(obj, "name", None)
    return name if isinstance(name, tuple) else ()


def main():
    patch_bits_subtype()
    b = builder.MibBuilder()
    b.addMibSources(builder.DirMibSource(PYSNMP_MIBS))
    b.loadTexts = False
    modules = sorted(f[:-3] for d in (PYSNMP_CORE, PYSNMP_MIBS) for f in os.listdir(d)
                     if f.endswith(".py") and not f.startswith("__"))
    for m in modules:
        if m not in SKIPPED_MODULES:
            b.loadModules(m)

    MibScalar, MibTable, MibTableRow, MibTableColumn, NotificationType = b.importSymbols(
        "SNMPv2-SMI", "MibScalar", "MibTable", "MibTableRow", "MibTableColumn",
        "NotificationType")
    MibNode, MibScalarInstance = b.importSymbols("SNMPv2-SMI", "MibNode", "MibScalarInstance")

    # Every named node of every module, first definition of a (name, OID) pair wins.
    seen = {}
    entries = []
    syntaxes = {}
    for mod in sorted(b.mibSymbols):
        if mod in SKIPPED_MODULES:
            continue
        for sym, obj in sorted(b.mibSymbols[mod].items(), key=lambda kv: node_key(kv[1])):
            if not isinstance(obj, MibNode) or not isinstance(getattr(obj, "name", None), tuple):
                continue
            if isinstance(obj, MibScalarInstance):  # the toolkit's own value holders
                continue
            label = obj.getLabel() or sym
            label = RENAMED_NODES.get(label, label)
            if label in SKIPPED_NODES:
                continue
            oid = obj.getName()
            if not oid or oid[0] not in (0, 1):
                continue
            key = (label, oid)
            if key in seen:
                continue
            seen[key] = mod
            entries.append((mod, label, oid, obj))
            if isinstance(obj, (MibScalar, MibTableColumn)):
                syntaxes[label] = obj.getSyntax()

    rows_by_oid = {e[2]: e for e in entries if isinstance(e[3], MibTableRow)}
    out = sys.stdout
    out.write("# Standard and IETF MIB modules, imported from python3-pysnmp4 and\n"
              "# python3-pysnmp4-mibs by import_pysnmp.py. One named node a line:\n"
              "#   kind name oid [type=T] [range=LO..HI] [bits=P,...] [class=C]\n"
              "#        [index=NAME:KIND:LEN,...] [objects=NAME,...] [category=MASK]\n"
              "# kinds: node table row column scalar notification\n")
    current = None
    for mod, label, oid, obj in entries:
        if mod != current:
            out.write("\nmodule %s\n" % mod)
            current = mod
        dotted = ".".join(str(x) for x in oid)
        attrs = {}
        if isinstance(obj, MibTable):
            kind = "table"
            row = rows_by_oid.get(oid + (1,))
            index_of = row[3] if row else None
        elif isinstance(obj, MibTableRow):
            kind = "row"
            index_of = obj
        elif isinstance(obj, MibTableColumn):
            kind = "column"
            attrs = describe_syntax(label, obj.getSyntax())
            index_of = None
        elif isinstance(obj, MibScalar):
            kind = "scalar"
            attrs = describe_syntax(label, obj.getSyntax())
            index_of = None
        elif isinstance(obj, NotificationType):
            kind = "notification"
            attrs["objects"] = ",".join(o[1] for o in obj.getObjects())
            attrs["category"] = CATEGORY_BY_NAME.get(label, CATEGORY_BY_MODULE.get(mod, -1))
            index_of = None
        else:
            kind = "node"
            index_of = None
        if kind in ("table", "row"):
            if index_of is None:
                raise SystemExit("%s: table without row" % label)
            parts = []
            for implied, _, name in index_of.getIndexNames():
                parts.append(index_component(syntaxes, implied, name))
            attrs["index"] = ",".join(parts)
        fields = [kind, label, dotted]
        for k in ("type", "range", "bits", "class", "index", "objects", "category"):
            if k not in attrs:
                continue
            v = attrs[k]
            if k == "range":
                v = "%d..%d" % v
            if v == "":
                continue
            fields.append("%s=%s" % (k, v))
        out.write(" ".join(fields) + "\n")


if __name__ == "__main__":
    main()
