#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if missing.
# Usage: scripts/install-deps.sh [--with-browsers]
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libicu-dev
          libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
          libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev python3
          clickhouse-server clickhouse-client)
# --with-browsers: also the browsers of the console's tests, their fonts, and
# Node.js with npm from Debian when the machine has none.
if [ "${1:-}" = "--with-browsers" ]; then
  packages+=(chromium firefox-esr fonts-liberation)
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The tests start clickhouse-server themselves; the package's own service
# (started by apt where systemd runs) is not wanted.
if [[ " ${missing[*]} " == *" clickhouse-server "* ]] && [ -d /run/systemd/system ]; then
  $sudo systemctl disable --now clickhouse-server >/dev/null 2>&1 || true
fi
