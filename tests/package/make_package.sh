#!/usr/bin/env bash
# Test fixture: packages the program of BUILD_DIR into OUT (emptied first)
# and unpacks the package into OUT/root, as dpkg would install it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$1"
out="$2"
rm -rf "$out"
mkdir -p "$out"
deb="$(bash "$here/scripts/package.sh" "$build" "$out" | tail -n 1)"
dpkg -x "$deb" "$out/root"
echo "built and unpacked $deb"
