#!/usr/bin/env bash
# Builds the Windows installer of a laid-out program folder with NSIS:
#   make-installer.sh FOLDER OUTDIR
# gives OUTDIR/ZimbrelOCR-<version>-setup.exe. The version is the one the
# build wrote into FOLDER/zimbrel-ocr.exe's version resource, so the
# installer can never announce another version than the program it holds.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 FOLDER OUTDIR" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
folder="$(cd "$1" && pwd)"
mkdir -p "$2"
outdir="$(cd "$2" && pwd)"
exe="$folder/zimbrel-ocr.exe"
[ -f "$exe" ] || { echo "make-installer: $exe is missing" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

version="$(bash "$here/exe-version.sh" "$exe")"
if ! [[ "$version" =~ ^[0-9]+(\.[0-9]+){0,3}$ ]]; then
  echo "make-installer: $exe carries no usable version (\"$version\")" >&2
  exit 1
fi
version4="$version"
while [ "$(tr -cd . <<<"$version4" | wc -c)" -lt 3 ]; do version4="$version4.0"; done

wrestool --extract --type=group_icon "$exe" >"$work/icon.ico"
[ -s "$work/icon.ico" ] || { echo "make-installer: $exe has no icon" >&2; exit 1; }

# What the folder holds at its top, removed by name on uninstall and before
# a repair: never a folder the installer did not put there.
{
  echo '!macro ZIMBREL_REMOVE_PROGRAM'
  while IFS= read -r -d '' entry; do
    name="${entry#"$folder"/}"
    if [[ "$name" == *[\"\$\`]* ]]; then
      echo "make-installer: unsupported name in $folder: $name" >&2
      exit 1
    fi
    if [ -d "$entry" ]; then
      echo "  RMDir /r \"\$INSTDIR\\$name\""
    else
      echo "  Delete \"\$INSTDIR\\$name\""
    fi
  done < <(find "$folder" -mindepth 1 -maxdepth 1 -print0 | sort -z)
  echo '!macroend'
} >"$work/layout.nsh"

size_kb="$(du -sk --apparent-size "$folder" | cut -f1)"
out="$outdir/ZimbrelOCR-$version-setup.exe"
makensis -V2 -INPUTCHARSET UTF8 -NOCD \
  "-DVERSION=$version" "-DVERSION4=$version4" "-DSOURCE=$folder" "-DOUTFILE=$out.tmp" \
  "-DICON=$work/icon.ico" "-DSIZE_KB=$size_kb" "-DLAYOUT=$work/layout.nsh" \
  "$here/installer.nsi"
mv "$out.tmp" "$out"
echo "$out"
