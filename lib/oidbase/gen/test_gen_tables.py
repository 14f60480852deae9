#!/usr/bin/env python3
"""Checks that gen_tables.py refuses inconsistent input and accepts the one exception."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "gen_tables.py")
MIBS = os.path.join(HERE, "..", "mibs")
HEADER = os.path.join(HERE, "..", "..", "..", "include", "oidbase.h")

BASE = """node ccitt 0
node iso 1
node org 1.3
scalar thing 1.3.1 type=int
"""


def run(extra):
    with tempfile.TemporaryDirectory() as tmp:
        mibdef = os.path.join(tmp, "t.mibdef")
        with open(mibdef, "w") as f:
            f.write(BASE + extra)
        proc = subprocess.run(
            [sys.executable, GEN, "--out", os.path.join(tmp, "out"), "--header", HEADER,
             "--paths", os.path.join(MIBS, "paths.catalog"),
             "--keywords", os.path.join(MIBS, "keywords.catalog"), mibdef],
            capture_output=True, text=True)
        return proc.returncode, proc.stderr


class Rejects(unittest.TestCase):
    def test_consistent_input_passes(self):
        self.assertEqual(run("node other 1.3.2\n"), (0, ""))

    def test_duplicate_name(self):
        code, err = run("node thing 1.3.2\n")
        self.assertEqual(code, 1)
        self.assertIn("thing already defined", err)

    def test_duplicate_oid(self):
        code, err = run("node other 1.3.1\n")
        self.assertEqual(code, 1)
        self.assertIn("already named thing", err)

    def test_descriptor_defined_at_two_oids_keeps_one(self):
        self.assertEqual(run("node ieee802dot1 1.3.5\nnode ieee802dot1 1.3.6\n")[0], 0)

    def test_unknown_index_object(self):
        code, err = run("table t 1.3.3 index=nothing:2:4\n")
        self.assertEqual(code, 1)
        self.assertIn("index object nothing", err)

    def test_unknown_varbind(self):
        code, err = run("notification n 1.3.4 objects=thing,ghost\n")
        self.assertEqual(code, 1)
        self.assertIn("varbind ghost", err)

    def test_column_outside_a_table(self):
        self.assertEqual(run("column c 1.3.7.1.1 type=int\n")[0], 1)

    def test_third_root(self):
        self.assertEqual(run("node joint 2\n")[0], 1)

    def test_subidentifier_out_of_range(self):
        self.assertEqual(run("node big 1.3.4294967296\n")[0], 1)


if __name__ == "__main__":
    unittest.main()
