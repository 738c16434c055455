#!/usr/bin/env bash
# Runs every test: installs what is missing, replays the fuzz targets' seed
# corpora, then builds and runs the whole suite twice, a normal build with g++
# (with the browser tests of the console) and an AddressSanitizer and
# UndefinedBehaviorSanitizer build with clang.
# Warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --with-browsers
jobs=$(nproc)

# A build folder configured with another compiler would drop its cache, and
# with it the options given here, when CMake sees the change: start it anew.
fresh_if_compiler_changed() {
  local dir=$1
  shift
  local want="" arg
  for arg in "$@"; do
    case $arg in -DCMAKE_CXX_COMPILER=*) want=$(command -v "${arg#*=}") ;; esac
  done
  [ -n "$want" ] && [ -f "$dir/CMakeCache.txt" ] || return 0
  local have
  have=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
  have=$(command -v "$have" || echo "$have")
  if [ "$have" != "$want" ]; then
    echo "$dir was configured with $have; configuring it anew with $want"
    rm -rf "$dir"
  fi
}

run_suite() {
  local dir=$1
  shift
  fresh_if_compiler_changed "$dir" "$@"
  cmake -S . -B "$dir" -G Ninja -DTARVELLE_WERROR=ON "$@" >/dev/null
  ninja -C "$dir"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

echo "== fuzz targets (clang, libFuzzer) replay their seed corpora"
fresh_if_compiler_changed build/fuzz -DCMAKE_CXX_COMPILER=clang++
cmake -S . -B build/fuzz -G Ninja -DTARVELLE_WERROR=ON -DTARVELLE_BUILD_FUZZ=ON \
  -DTARVELLE_BUILD_TESTS=OFF -DTARVELLE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
ninja -C build/fuzz
passed=0
failed=0
for target in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  if [ -d "fuzz/corpus/$name" ] && "$target" -runs=0 "fuzz/corpus/$name" >/dev/null 2>&1; then
    passed=$((passed + 1))
  else
    echo "fuzz target $name failed on its seed corpus"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

echo "== browser test packages (npm ci in tests/web)"
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)

echo "== normal build (g++), with the console in Chromium and Firefox"
rm -rf build/release/web-screenshots
run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_COMPILER=gcc -DTARVELLE_BROWSER_TESTS=ON
# The browser tests were asked for: they must have run, and left screenshots.
if ! ctest --test-dir build/release -N -R '^web\.console_in_browsers$' | grep -q 'Total Tests: 1'; then
  echo "the browser tests were asked for but are not in the suite" >&2
  exit 1
fi
if ! compgen -G "build/release/web-screenshots/*.png" >/dev/null; then
  echo "the browser tests left no screenshots in build/release/web-screenshots" >&2
  exit 1
fi
echo "screenshots of the browser tests: build/release/web-screenshots"
echo "== AddressSanitizer and UndefinedBehaviorSanitizer build (clang)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTARVELLE_SANITIZE=ON \
  -DTARVELLE_BUILD_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
