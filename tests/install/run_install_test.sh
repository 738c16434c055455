#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then builds and runs a
# client against it twice: with find_package(Tarvelle CONFIG) and with
# pkg-config.
set -euo pipefail
build_dir=$1 client_src=$2 cxx=$3 flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$client_src" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/build" >/dev/null
"$work/build/client"
libdir=$(dirname "$(find "$work/prefix" -name tarvelle.pc | head -n 1)")
pc_flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs tarvelle)
# shellcheck disable=SC2086
"$cxx" $flags "$client_src/client.cc" $pc_flags -Wl,-rpath,"$(dirname "$libdir")" -o "$work/client-pc"
"$work/client-pc"
