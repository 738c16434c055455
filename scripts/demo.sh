#!/usr/bin/env bash
# Runs the main job: installs what is missing, builds, and runs
# `tarvelle demo` on a demonstration network. Arguments go to `tarvelle demo`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release tarvelle_cli >/dev/null
exec build/release/tools/tarvelle demo "$@"
