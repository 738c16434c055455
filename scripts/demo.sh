#!/usr/bin/env bash
# Runs the main job: installs what is missing, builds, and runs
# `tarvelle demo` on a demonstration network. Arguments go to `tarvelle demo`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# A build directory of its own, so that the test command's builds keep their
# compilers and options.
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELLE_BUILD_TESTS=OFF \
  -DTARVELLE_BUILD_BENCH=OFF >/dev/null
ninja -C build/demo tarvelle_cli >/dev/null
exec build/demo/tools/tarvelle demo "$@"
