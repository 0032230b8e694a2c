#!/usr/bin/env bash
# Checks of the built Debian package, by name:
#   check_package.sh lintian      DEB          lintian --pedantic finds nothing but the known
#                                              misreadings of French words as English ones
#   check_package.sh contents     DEB ROOT     control fields, files, desktop entry, icons,
#                                              AppStream data, manual page and copyright file
#                                              of the package unpacked in ROOT
#   check_package.sh hardening    ROOT         the program carries the distribution's hardening
#   check_package.sh reproducible DEB BUILD    packaging BUILD again, later and from elsewhere,
#                                              gives the same bytes as DEB
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The words of the program's French texts that lintian's English spelling
# check takes for mistakes ("upTo" is a key of the page's JSON). A new one
# is added here once it is seen to be French.
lintian_spelling_ok="complet exemple invalide upTo wtH gard"

lintian_check() {
  local deb="$1" out tags unexpected
  out="$(lintian --display-info --pedantic "$deb" 2>&1)" || {
    echo "$out"
    fail "lintian failed"
  }
  tags="$(grep -E '^[EWIPX]: ' <<<"$out" || true)"
  unexpected="$(while read -r line; do
    [ -n "$line" ] || continue
    if [[ "$line" =~ ^I:\ zimbrel-ocr:\ spelling-error-in-binary\ ([^ ]+)\  ]] &&
      grep -qwF -- "${BASH_REMATCH[1]}" <<<"$lintian_spelling_ok"; then
      continue
    fi
    echo "$line"
  done <<<"$tags")"
  echo "lintian --pedantic tags:"
  echo "${tags:-  none}"
  [ -z "$unexpected" ] || fail "lintian tags beside the known spelling misreadings:
$unexpected"
}

hardening_check() {
  local exe="$1/usr/bin/zimbrel-ocr" dynamic symbols
  [ -x "$exe" ] || fail "no $exe"
  readelf -h "$exe" | grep -Eq 'Type:[[:space:]]+DYN' || fail "not a position-independent executable"
  dynamic="$(readelf -d "$exe")"
  grep -Eq '\(FLAGS\).*BIND_NOW' <<<"$dynamic" || fail "no BIND_NOW (-z now)"
  grep -Eq '\(FLAGS_1\).*NOW.*PIE' <<<"$dynamic" || fail "FLAGS_1 lacks NOW PIE"
  readelf -lW "$exe" | grep -q GNU_RELRO || fail "no RELRO segment (-z relro)"
  readelf -lW "$exe" | awk '$1 == "GNU_STACK" && $7 ~ /E/ { bad = 1 } END { exit bad }' ||
    fail "executable stack"
  symbols="$(objdump -T "$exe" | awk '{ print $NF }')"
  grep -qx '__stack_chk_fail' <<<"$symbols" || fail "no stack protector (__stack_chk_fail)"
  # _FORTIFY_SOURCE: the checked variants of the C library's string and
  # formatting functions.
  local checked
  checked="$(grep -Ec '^__[a-z_]+_chk$' <<<"$symbols" || true)"
  [ "$checked" -ge 1 ] || fail "no fortified function (__*_chk): built without _FORTIFY_SOURCE"
  echo "hardened: PIE, full RELRO (BIND_NOW), stack protector, $checked fortified functions:" \
    $(grep -E '^__[a-z_]+_chk$' <<<"$symbols" | sort -u)
}

reproducible_check() {
  local deb="$1" build again
  build="$(realpath "$2")"
  again="$(mktemp -d)"
  trap 'rm -rf "$again"' RETURN
  # Another second, another folder, another umask: none may show.
  sleep 1
  (cd / && umask 077 && bash "$here/scripts/package.sh" "$build" "$again" >/dev/null)
  cmp "$deb" "$again/$(basename "$deb")" || {
    diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again/$(basename "$deb")") || true
    fail "packaging the same build twice gave different bytes"
  }
  echo "packaging the same build twice gives the same bytes"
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
  # One main category, so that menus show the program once.
  grep -qx 'Categories=Graphics;Scanning;OCR;' "$entry" || fail "Categories"
  for mime in application/pdf image/png image/jpeg image/tiff image/bmp image/webp image/gif; do
    grep -Eq "^MimeType=(.*;)?$mime;" "$entry" || fail "MimeType lacks $mime"
  done

  local icons="$root/usr/share/icons/hicolor"
  cmp "$icons/scalable/apps/zimbrel-ocr.svg" "$here/src/web/page/icon.svg" || fail "the icon is not the page's icon"
  for size in 16 32 48 64 128 256; do
    file -b "$icons/${size}x${size}/apps/zimbrel-ocr.png" | grep -q "^PNG image data, $size x $size," ||
      fail "no ${size} pixel icon: $(file -b "$icons/${size}x${size}/apps/zimbrel-ocr.png" 2>&1)"
  done

  local metainfo="$root/usr/share/metainfo/zimbrel-ocr.metainfo.xml"
  # --no-net: the homepage and screenshot addresses are not fetched.
  appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refuses the metainfo"
  grep -q '<launchable type="desktop-id">zimbrel-ocr.desktop</launchable>' "$metainfo" ||
    fail "the metainfo names another desktop entry"
  # Each screenshot address is one of ours: the image is kept in
  # packaging/screenshots at the size the metainfo gives.
  local shots=0 width height url shot
  while read -r width height url; do
    shot="$here/packaging/screenshots/$(basename "$url")"
    file -b "$shot" | grep -q "^PNG image data, $width x $height," ||
      fail "screenshot $url: $shot is not a $width x $height PNG"
    shots=$((shots + 1))
  done < <(sed -nE 's|.*<image type="source" width="([0-9]+)" height="([0-9]+)">([^<]+)</image>.*|\1 \2 \3|p' "$metainfo")
  [ "$shots" -ge 1 ] || fail "the metainfo has no screenshot"

  manual_check "$root/usr/share/man/man1/zimbrel-ocr.1.gz"
  copyright_check "$root/usr/share/doc/zimbrel-ocr/copyright"
  gzip -t "$root/usr/share/doc/zimbrel-ocr/changelog.gz" || fail "changelog not gzip"
  echo "package contents as expected"
}

manual_check() {
  local page="$1" warnings text
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
  text="$(zcat "$page")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS QUITTING "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"; do
    grep -qx "\.SH \"\?$section\"\?" <<<"$text" || fail "the manual page has no $section section"
  done
  # What a user looks for on disk: every part of the data folder, the
  # browser profile and the autostart entry.
  for name in liste.json reglages.json entrees/ textes/ travail/ fenetre/ journal.txt instance.txt verrou \
    autostart/ZimbrelOCR.desktop; do
    grep -qF "$name" <<<"$text" || fail "the manual page's FILES do not name $name"
  done
}

# The machine-readable copyright format (python3-debian reads it strictly):
# the program's licence and the notices of the header libraries compiled in.
copyright_check() {
  /usr/bin/python3 - "$1" <<'PY' || fail "copyright file"
import sys
from debian.copyright import Copyright

with open(sys.argv[1], encoding="utf-8") as f:
    c = Copyright(f, strict=True)
files = {p.files: p for p in c.all_files_paragraphs()}
licences = {p.license.synopsis: p.license.text for p in c.all_license_paragraphs()}
want = {("*",): "Zimbrel PDF OCR maintainers", ("usr/include/nlohmann/*",): "Niels Lohmann",
        ("usr/include/httplib.h",): "Yuji Hirose"}
for pattern, holder in want.items():
    p = files.get(pattern)
    if p is None or holder not in p.copyright:
        sys.exit(f"no Files: {' '.join(pattern)} paragraph by {holder}")
for p in files.values():
    name = p.license.synopsis
    if not p.license.text and not licences.get(name):
        sys.exit(f"licence {name} of {' '.join(p.files)} has no text")
if "Permission is hereby granted, free of charge" not in licences.get("Expat", ""):
    sys.exit("the Expat licence text is missing")
PY
}

case "${1:-}" in
  lintian) lintian_check "$2" ;;
  contents) contents_check "$2" "$3" ;;
  hardening) hardening_check "$2" ;;
  reproducible) reproducible_check "$2" "$3" ;;
  *)
    echo "usage: $0 lintian DEB | contents DEB ROOT | hardening ROOT | reproducible DEB BUILD" >&2
    exit 2
    ;;
esac
