#!/usr/bin/env bash
# Builds the Debian package of the current commit twice, from two copies of
# its files in folders of different names and with the clock moved on, and
# checks that both packages are the same bytes. Slow (two Release builds of
# the program): run it before closing a change to the package or the build;
# the test command only checks that packaging one build twice gives the same
# bytes (tests/package).
#
#   scripts/reproducible.sh [OUT_DIR]    keeps both packages in OUT_DIR
#                                        (default: a temporary folder)
# JOBS sets the build's parallel jobs (default 6).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-6}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
out="${1:-$scratch/packages}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

commit="$(git -C "$here" rev-parse HEAD)"
SOURCE_DATE_EPOCH="$(git -C "$here" log -1 --format=%ct "$commit")"
export SOURCE_DATE_EPOCH
if [ -n "$(git -C "$here" status --porcelain --untracked-files=no)" ]; then
  echo "reproducible: the work tree has changes that are not committed; building $commit as committed" >&2
fi

# build NAME: the committed files in $scratch/NAME/src, built in a folder
# beside them (not inside: its path must not reach the program either).
build() {
  local name="$1" started
  started=$(date +%s)
  mkdir -p "$scratch/$name/src"
  git -C "$here" archive "$commit" | tar -x -C "$scratch/$name/src"
  cmake -S "$scratch/$name/src" -B "$scratch/$name/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIMBREL_HARDENING=ON \
    -DZIMBREL_TESTS=OFF -DZIMBREL_BENCH=OFF >/dev/null
  cmake --build "$scratch/$name/build" -j "$jobs" >"$scratch/$name/build.log" 2>&1 || {
    tail -n 50 "$scratch/$name/build.log"
    exit 1
  }
  mkdir -p "$out/$name"
  bash "$scratch/$name/src/scripts/package.sh" "$scratch/$name/build" "$out/$name" | tail -n 1
  echo "build $name: $(($(date +%s) - started)) s" >&2
}

first="$(build first)"
# Another folder name and length, and a later clock, for the second build.
second="$(build second-build-in-a-longer-folder)"

if cmp -s "$first" "$second"; then
  echo "reproducible: both builds of $commit give the same package ($(sha256sum <"$first" | cut -c1-16))"
  exit 0
fi
echo "reproducible: the two packages of $commit differ" >&2
for deb in "$first" "$second"; do
  mkdir -p "$scratch/x/$(basename "$(dirname "$deb")")"
  dpkg-deb -R "$deb" "$scratch/x/$(basename "$(dirname "$deb")")"
done
diff -r "$scratch/x/first" "$scratch/x/second-build-in-a-longer-folder" >&2 || true
diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$second") >&2 || true
exit 1
