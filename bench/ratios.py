#!/usr/bin/env python3
"""Prints ours/peer ratios of median real times from a Google Benchmark JSON file.

A benchmark named BM_Ours<Form>_<case>[/args] (Form empty for the plain calls) is paired
with every BM_Peer<Name>_<case>[/args] of the same run; a ratio below 1.0 means ours took
less time.
"""
import json
import re
import sys


def medians(path):
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b.get("run_name", b["name"])
        out[name] = (b["real_time"], b.get("time_unit", "ns"))
    return out


def main(path):
    times = medians(path)
    rows = []
    for name, (ours, unit) in sorted(times.items()):
        m = re.match(r"BM_Ours(\w*?)_(.+)$", name)
        if not m:
            continue
        form, case = m.group(1), m.group(2)
        for peer_name, (peer, _) in sorted(times.items()):
            pm = re.match(r"BM_Peer(\w*?)_(.+)$", peer_name)
            if pm and pm.group(2) == case:
                label = pm.group(1) or "peer"
                shown = f"{case} ({form.lower()})" if form else case
                rows.append((shown, label, ours, peer, unit))
    if not rows:
        print("  (no BM_Ours_/BM_Peer_ pairs)")
        return
    print(f"  {'case':40} {'peer':16} {'ours':>12} {'peer':>12}  ours/peer")
    for case, label, ours, peer, unit in rows:
        print(f"  {case:40} {label:16} {ours:10.1f}{unit:>2} {peer:10.1f}{unit:>2}  {ours / peer:8.3f}")


if __name__ == "__main__":
    for p in sys.argv[1:]:
        main(p)
