#!/usr/bin/env bash
# Builds the benchmarks (Release), runs those behind the measures of the
# performance table pinned to two CPUs, and prints the table: measure,
# floor, ratio, bar. Every measure runs in turn with its floor in the same
# benchmark, so the ratio holds on a busy machine too. The scaling runs
# (collection at 200 to 20,000 agents, FindProduct at 1,000 to 65,535
# products) come last in the table with their fitted growth. About a minute.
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
# TARVELLE_BENCH_BINARY runs another build of the benchmarks (say, of an
# earlier commit) instead of building this one.
binary=${TARVELLE_BENCH_BINARY:-}
if [[ -z "$binary" ]]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C build/bench tarvelle_bench >/dev/null
  binary=build/bench/bench/tarvelle_bench
fi
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# Each family in a process of its own, so that none inherits another's heap
# and a failing one leaves the rest of the table.
families=(
  'BM_CollectNetwork/'
  'BM_CollectHost/'
  'BM_ReadDefinitionFile|BM_WriteDefinitionFile'
  'BM_ReadMeterFile|BM_LoadMeterFile'
  'BM_FindProductScaling'
  'BM_Shift/.*/n:1/.*/locked:0'
  'BM_WebClickACheckBox'
  'BM_AgentHostCheck'
  'BM_CollectGrowth'
  'BM_FindProductGrowth'
)
n=0
for family in "${families[@]}"; do
  n=$((n + 1))
  if ! taskset -c "${TARVELLE_BENCH_CPUS:-2,3}" "$binary" \
      --benchmark_filter="$family" --benchmark_min_time="${TARVELLE_BENCH_MIN_TIME:-0.2}" \
      --benchmark_format=json "${extra[@]}" >"$reports/$n.json"; then
    echo "bench.sh: $family failed; its rows are left out" >&2
    rm -f "$reports/$n.json"
  fi
done
python3 scripts/bench_table.py "$reports"/*.json "${format[@]}"
