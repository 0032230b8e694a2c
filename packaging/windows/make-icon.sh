#!/usr/bin/env bash
# Renders the program's SVG icon at every size Windows asks for (menu,
# taskbar, Explorer's views, high-DPI screens) into one .ico file. The 256
# pixel image is stored as PNG, as Windows Vista and later read it; the
# others as bitmaps, which every reader of icons understands.
# Usage: make-icon.sh ICON.svg OUT.ico
set -euo pipefail
svg="$1"
out="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
bitmaps=()
for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio --output "$tmp/$size.png" "$svg"
  [ "$size" -lt 256 ] && bitmaps+=("$tmp/$size.png")
done
icotool --create --output "$tmp/icon.ico" "${bitmaps[@]}" --raw="$tmp/256.png"
mv "$tmp/icon.ico" "$out"
