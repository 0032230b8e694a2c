#!/usr/bin/env bash
# Builds the Debian package zimbrel-ocr_<version>_amd64.deb from a Release
# build of the program.
#
#   scripts/package.sh                     configures and builds build/release,
#                                          writes the package into dist/
#   scripts/package.sh BUILD_DIR OUT_DIR   packages the program already built
#                                          in BUILD_DIR (a Release build) into
#                                          OUT_DIR; builds nothing
#
# The package's dependencies on shared libraries are computed by
# dpkg-shlibdeps from the program itself; the other dependencies (the OCR
# tools and their language data) are in packaging/debian/control.
# Prints the path of the package on its last line.
#
# The same commit gives the same package bytes: every date in it is
# SOURCE_DATE_EPOCH (when not set, the commit's date; outside a git
# checkout, the changelog's newest entry), files are listed in name order
# and the program is built with no path of the build machine in it
# (cmake/flags.cmake). scripts/reproducible.sh checks it.
set -euo pipefail
umask 022
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$here/packaging/debian"

if [ $# -eq 0 ]; then
  bash "$here/scripts/setup.sh"
  build="$here/build/release"
  out="$here/dist"
  mkdir -p "$out"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIMBREL_HARDENING=ON -DZIMBREL_TESTS=OFF \
    -DZIMBREL_BENCH=OFF >/dev/null
  cmake --build "$build"
elif [ $# -eq 2 ]; then
  build="$(cd "$1" && pwd)"
  mkdir -p "$2"
  out="$(cd "$2" && pwd)"
else
  echo "usage: $0 [BUILD_DIR OUT_DIR]" >&2
  exit 2
fi

fail() {
  echo "package: $*" >&2
  exit 1
}

cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}

[ -f "$build/CMakeCache.txt" ] || fail "$build is not a CMake build folder"
[ "$(cache_value CMAKE_BUILD_TYPE)" = Release ] || fail "$build is not a Release build"
case "$(cache_value ZIMBREL_HARDENING)" in
  ON | TRUE | 1) ;;
  *) fail "$build is built without the distribution's hardening flags (ZIMBREL_HARDENING)" ;;
esac
for opt in ZIMBREL_SANITIZE ZIMBREL_FUZZ; do
  case "$(cache_value "$opt")" in
    ON | TRUE | 1) fail "$build is built with $opt: package a plain Release build" ;;
  esac
done
exe="$build/zimbrel-ocr"
[ -x "$exe" ] || fail "$exe is missing: build it first"

version="$(cache_value CMAKE_PROJECT_VERSION)"
logged="$(dpkg-parsechangelog -l "$src/changelog" -S Version)"
[ "$version" = "$logged" ] || fail "the build is version $version but packaging/debian/changelog ends at $logged"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$here" log -1 --format=%ct 2>/dev/null || dpkg-parsechangelog -l "$src/changelog" -S Timestamp)"
fi
export SOURCE_DATE_EPOCH

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps and dpkg-gencontrol work inside a source tree's debian/,
# with the package's files in debian/<package>.
root="$work/src/debian/zimbrel-ocr"

# The package's files are what the build installs under /usr.
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
# Stripped as dh_strip would: the package carries no debugging symbols.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/zimbrel-ocr"

cp "$src/control" "$src/changelog" "$work/src/debian/"
(
  cd "$work/src"
  mkdir -p "$root/DEBIAN"
  dpkg-shlibdeps -Tdebian/substvars -e"$root/usr/bin/zimbrel-ocr"
  dpkg-gencontrol -pzimbrel-ocr -P"$root" -Tdebian/substvars -fdebian/files
)
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

# No file is newer than the source: dpkg-deb takes the dates as they are.
find "$root" -newermt "@$SOURCE_DATE_EPOCH" -print0 | xargs -0r touch --no-dereference --date="@$SOURCE_DATE_EPOCH"
deb="$out/zimbrel-ocr_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
