#!/usr/bin/env bash
# Builds the benchmarks (Release), runs those behind the measures of the
# performance table pinned to two CPUs, and prints the table: measure,
# floor, ratio, bar. Every measure runs in turn with its floor in the same
# benchmark, so the ratio holds on a busy machine too.
#
#   scripts/bench.sh                 # the table
#   scripts/bench.sh --json          # the same rows as a JSON list
#   scripts/bench.sh -- --benchmark_repetitions=3   # more arguments for the run
#
# TARVELLE_BENCH_CPUS picks the CPUs (default 2,3); TARVELLE_BENCH_MIN_TIME
# the minimum seconds per benchmark (default 0.2).
set -euo pipefail
cd "$(dirname "$0")/.."
format=()
extra=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --json) format=(--json) ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: scripts/bench.sh [--json] [-- benchmark arguments]" >&2; exit 2 ;;
  esac
  shift
done
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build/bench tarvelle_bench >/dev/null
report=$(mktemp)
trap 'rm -f "$report"' EXIT
filter='BM_CollectNetwork|BM_ReadDefinitionFile|BM_WriteDefinitionFile|BM_ReadMeterFile|BM_LoadMeterFile|BM_FindProductScaling|BM_Shift/.*/n:1/.*/locked:0|BM_WebClickACheckBox|BM_AgentHostCheck'
taskset -c "${TARVELLE_BENCH_CPUS:-2,3}" build/bench/bench/tarvelle_bench \
  --benchmark_filter="$filter" --benchmark_min_time="${TARVELLE_BENCH_MIN_TIME:-0.2}" \
  --benchmark_format=json "${extra[@]}" >"$report"
python3 scripts/bench_table.py "$report" "${format[@]}"
