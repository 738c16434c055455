#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then builds and runs a
# client against it twice: with find_package(Tarvelle CONFIG) and with
# pkg-config (which forces no language standard on the client). Checks that
# the shipped library carries no test double, web server or HTTP library,
# then moves the installed tree and runs the demonstration from there.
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
"$cxx" -std=c++17 $flags "$client_src/client.cc" $pc_flags -Wl,-rpath,"$(dirname "$libdir")" -o "$work/client-pc"
"$work/client-pc"

lib=$(find "$work/prefix" -name 'libtarvelle.so' | head -n 1)
if nm -DC --defined-only "$lib" | grep -E 'MemFileSystem|FaultInjection|TestModules|ManualClock|ScriptedProcess|WebServer|httplib'; then
  echo "the shipped library exports test doubles or the web server" >&2
  exit 1
fi
if ldd "$lib" | grep -Ei 'ssl|brotli|libz\.'; then
  echo "the shipped library links an HTTP library's dependencies" >&2
  exit 1
fi
mv "$work/prefix" "$work/moved"
"$work/moved/bin/tarvelle" --version | grep -q '^tarvelle [0-9]'
HOME="$work/home" TARVELLE_MACHINE="" "$work/moved/bin/tarvelle" demo "$work/demo" \
  --agent-seconds 0 >"$work/demo.txt"
grep -q "$work/moved/" "$work/demo/classes.ini" || {
  echo "the moved tool did not find its batch module:" >&2
  cat "$work/demo/classes.ini" >&2
  exit 1
}
