#!/usr/bin/env bash
# Checks of the built Debian package, by name:
#   check_package.sh lintian  DEB         lintian finds no error; its other tags are listed
#   check_package.sh contents DEB ROOT    control fields, files and desktop entry of the
#                                         package unpacked in ROOT
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

lintian_check() {
  local deb="$1" out
  # Warnings and notes are shown, not failed on: the test's output lists them.
  out="$(lintian --fail-on error --display-info --pedantic "$deb" 2>&1)" || {
    echo "$out"
    fail "lintian reports errors"
  }
  echo "lintian tags (none is an error):"
  echo "${out:-  none}" | grep -v '^running with root privileges' || true
}

contents_check() {
  local deb="$1" root="$2" depends recommends
  [ "$(dpkg-deb -f "$deb" Package)" = zimbrel-ocr ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "architecture"
  depends="$(dpkg-deb -f "$deb" Depends)"
  local names
  names="$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")"
  for p in tesseract-ocr tesseract-ocr-fra tesseract-ocr-ara tesseract-ocr-eng tesseract-ocr-osd poppler-utils \
    libc6 libstdc++6 libcpp-httplib0.11 libicu72 liblept5 libminizip1; do
    grep -qxF "$p" <<<"$names" || fail "Depends lacks $p: $depends"
  done
  recommends="$(dpkg-deb -f "$deb" Recommends)"
  grep -q chromium <<<"$recommends" || fail "Recommends lacks a browser: $recommends"

  local exe="$root/usr/bin/zimbrel-ocr"
  [ -x "$exe" ] || fail "no /usr/bin/zimbrel-ocr"
  # Every library the program needs is the system's, none travels with it.
  if ldd "$exe" | grep -q 'not found'; then fail "unresolved libraries: $(ldd "$exe")"; fi
  [ -z "$(find "$root" -name '*.so*')" ] || fail "the package carries shared libraries"

  local entry="$root/usr/share/applications/zimbrel-ocr.desktop"
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
  grep -qx 'Exec=zimbrel-ocr %F' "$entry" || fail "Exec line"
  grep -qx 'Icon=zimbrel-ocr' "$entry" || fail "Icon line"
  for lang in "" "[fr]" "[ar]"; do
    awk -F= -v key="Comment$lang" '$1 == key && $2 != "" { found = 1 } END { exit !found }' "$entry" ||
      fail "no Comment$lang"
  done
  grep -Eq '^Categories=(.*;)?Office;Graphics;Scanning;' "$entry" || fail "Categories"
  for mime in application/pdf image/png image/jpeg image/tiff image/bmp image/webp image/gif; do
    grep -Eq "^MimeType=(.*;)?$mime;" "$entry" || fail "MimeType lacks $mime"
  done

  cmp "$root/usr/share/icons/hicolor/scalable/apps/zimbrel-ocr.svg" "$here/src/web/page/icon.svg" ||
    fail "the icon is not the page's icon"
  [ -s "$root/usr/share/doc/zimbrel-ocr/copyright" ] || fail "no copyright file"
  gzip -t "$root/usr/share/doc/zimbrel-ocr/changelog.gz" || fail "changelog not gzip"
  echo "package contents as expected"
}

case "${1:-}" in
  lintian) lintian_check "$2" ;;
  contents) contents_check "$2" "$3" ;;
  *)
    echo "usage: $0 lintian DEB | contents DEB ROOT" >&2
    exit 2
    ;;
esac
