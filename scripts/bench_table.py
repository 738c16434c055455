#!/usr/bin/env python3
"""Turns a Google Benchmark JSON report of tarvelle_bench into the table of
measures against their floors: measure, floor, ratio, bar.

    bench_table.py REPORT.json... [--json]

Each row names the benchmark that runs the measure and its floor in turn in
the same run, and the counters that hold their times. A row whose benchmark
is missing from the report, or that has no floor in the same benchmark,
says so instead of a ratio.
"""
import json
import re
import sys

# (measure, floor, benchmark name pattern, measure counter, floor counter, bar)
# A bar is the largest ratio the measure may have; None for rows shown for
# information. A counter of None takes the benchmark's own time.
# The agent check's bar is a cost, not a ratio: at most this much per process.
AGENT_CHECK_BAR_NS = 10000.0
AGENT_CHECK_BAR = ("per process", AGENT_CHECK_BAR_NS)
ROWS = [
    ("collection, 2,000 agents x 20 records x 300 products, full mode",
     "reading the same bytes", r"BM_CollectNetwork/0/", "op_ns", "floor_ns", 8.0),
    ("collection, the same, refresh mode",
     "reading the same bytes", r"BM_CollectNetwork/1/", "op_ns", "floor_ns", 2.0),
    ("collection, the same, full mode on the host file system",
     "a plain open+read+close of the same files", r"BM_CollectHost/1/", "op_ns", "floor_ns",
     5.0),
    ("collection, the same on the host, files read when reached",
     "a plain open+read+close of the same files", r"BM_CollectHost/0/", "op_ns", "floor_ns",
     None),
    ("collection, full mode at 20,000 agents against its floor",
     "the same ratio at 2,000 agents", r"BM_CollectGrowth/", "ratio_20000", "ratio_2000", 1.0),
    ("definition file read, 10,000 products x 10 meter keys",
     "building the same maps in memory", r"BM_ReadDefinitionFile/", "definition_ms", "maps_ms",
     1.2),
    ("definition file read, the same",
     "one read of the file's bytes", r"BM_ReadDefinitionFile/", "definition_ms",
     "one_piece_ms", 25.0),
    ("definition file write, the same",
     "one write of the same bytes", r"BM_WriteDefinitionFile/", "definition_ms",
     "one_piece_ms", 3.0),
    ("200-record meter file from memory",
     "memcpy of its bytes", r"BM_ReadMeterFile/", "op_ns", "copy_ns", 4.0),
    # The bar is held against a plain read: the library's own copy of the
    # file into a memory file (CHugeMemFile::LoadFromFile, 4 KiB at a time)
    # costs several plain reads and would flatter the measure.
    ("200-record meter file from the host",
     "a plain open, read and close of the file", r"BM_LoadMeterFile/", "op_ns", "read_ns", 1.5),
    ("200-record meter file from the host",
     "copying the file into a memory file", r"BM_LoadMeterFile/", "op_ns", "copy_ns", None),
    ("FindProduct at 1,000 products",
     "FindProduct at 10 products", r"BM_FindProductScaling$", "ns_1000", "ns_10", 1.5),
    ("FindProduct at 1,000 products",
     "an index lookup of the file name", r"BM_FindProductScaling$", "ns_1000", "index_ns", None),
    ("FindProduct at 65,535 products",
     "FindProduct at 1,000 products", r"BM_FindProductGrowth$", "ns_65535", "ns_1000", None),
    ("16-bit slot shift, not held locked, toward the past",
     "memmove of the same bytes",
     r"BM_Shift/count:720/width:16/n:1/present:0/locked:0/", "op_ns", "memmove_ns", 1.5),
    ("16-bit slot shift, not held locked, toward the present",
     "memmove of the same bytes",
     r"BM_Shift/count:720/width:16/n:1/present:1/locked:0/", "op_ns", "memmove_ns", 1.5),
    ("1-bit slot shift, not held locked, toward the past",
     "a plain 64-bit word shift of the same bytes",
     r"BM_Shift/count:4320/width:1/n:1/present:0/locked:0/", "op_ns", "word_shift_ns", 1.2),
    ("1-bit slot shift, not held locked, toward the present",
     "a plain 64-bit word shift of the same bytes",
     r"BM_Shift/count:4320/width:1/n:1/present:1/locked:0/", "op_ns", "word_shift_ns", 1.2),
    ("a click through the web server",
     "a bare loopback request with the same reply size", r"BM_WebClickACheckBox/", "op_ns",
     "floor_ns", 2.0),
    ("agent check on the host's process table, per process",
     "reading the host's process list, per process", r"BM_AgentHostCheck/",
     "op_ns_per_process", "floor_ns_per_process", AGENT_CHECK_BAR),
    ("agent check on the host's process table, per process",
     "reading every process of the host's table whole, per process", r"BM_AgentHostCheck/",
     "op_ns_per_process", "uncached_ns_per_process", None),
]


def run_time_ns(bench):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[bench.get("time_unit", "ns")]
    return bench["real_time"] * scale


def counter_ns(bench, name):
    value = bench[name]
    return value * 1e6 if name.endswith("_ms") else value


def show(ns, counter=""):
    if counter.startswith("ratio_"):
        return "%.2fx its floor" % ns
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f us" % (ns / 1e3)
    return "%.1f ns" % ns


def build_rows(report):
    benches = [b for b in report.get("benchmarks", []) if b.get("run_type") != "aggregate"]
    rows = []
    for measure, floor, pattern, m_counter, f_counter, bar in ROWS:
        found = [b for b in benches if re.search(pattern, b["name"])]
        shown_bar = "%s per process" % show(AGENT_CHECK_BAR_NS) if bar is AGENT_CHECK_BAR else bar
        row = {"measure": measure, "floor": floor, "ratio": None, "bar": shown_bar}
        if not found:
            row["measure"] += " (not run)"
            rows.append(row)
            continue
        # With repetitions, the median ratio of the runs.
        samples = []
        for b in found:
            m = run_time_ns(b) if m_counter is None else counter_ns(b, m_counter)
            f = None if f_counter is None or f_counter not in b else counter_ns(b, f_counter)
            samples.append((m / f if f else None, m, f))
        samples.sort(key=lambda s: (s[0] is None, s[0]))
        ratio, m, f = samples[len(samples) // 2]
        row["measure"] = "%s (%s)" % (measure, show(m, m_counter or ""))
        if f is None:
            row["floor"] = "%s (no such floor in the benchmark)" % floor
        else:
            row["floor"] = "%s (%s)" % (floor, show(f, f_counter or ""))
            row["ratio"] = round(ratio, 3)
        if "growth" in b:
            row["measure"] += ", growth n^%.2f" % b["growth"]
        if bar is AGENT_CHECK_BAR:
            row["met"] = m <= AGENT_CHECK_BAR_NS
        elif bar is not None and row["ratio"] is not None:
            row["met"] = row["ratio"] <= bar
        rows.append(row)
    return rows


def main():
    report = {"benchmarks": []}
    for path in (a for a in sys.argv[1:] if a != "--json"):
        with open(path) as f:
            report["benchmarks"] += json.load(f).get("benchmarks", [])
    rows = build_rows(report)
    if "--json" in sys.argv[1:]:
        print(json.dumps([{k: r[k] for k in ("measure", "floor", "ratio", "bar")} for r in rows],
                         indent=2))
        return
    width_m = max(len(r["measure"]) for r in rows)
    width_f = max(len(r["floor"]) for r in rows)
    print("%-*s  %-*s  %8s  %8s" % (width_m, "measure", width_f, "floor", "ratio", "bar"))
    for r in rows:
        ratio = "-" if r["ratio"] is None else "%.2f" % r["ratio"]
        bar = "-" if r["bar"] is None else (r["bar"] if isinstance(r["bar"], str)
                                            else "%.2f" % r["bar"])
        mark = {True: "  met", False: "  MISSED"}.get(r.get("met"), "")
        print("%-*s  %-*s  %8s  %8s%s" % (width_m, r["measure"], width_f, r["floor"], ratio, bar,
                                          mark))


if __name__ == "__main__":
    main()
