#!/usr/bin/env bash
# Builds the Windows distribution on Debian 12 from Debian's own source
# packages, cross-compiled statically with Debian's mingw-w64 compiler:
#   build/windows/ZimbrelOCR/zimbrel-ocr.exe
#   build/windows/ZimbrelOCR/runtime/ucrt64/{bin,share/tessdata,share/fonts,etc/fonts}
# then the installer, when packaging/windows/make-installer.sh exists.
#
#   scripts/windows.sh [--out FOLDER] [--installer-out FOLDER]
#
# The libraries and tools are kept in a cache outside the checkout
# (ZIMBREL_WINDOWS_CACHE, default ~/.cache/zimbrel-windows) under a key made
# of the recipe files, the toolchain and the source package versions: a
# second run only builds the program again. ZIMBREL_WINDOWS_JOBS sets the
# parallel jobs of each build lane (default: the number of processors; ICU
# builds beside the other pieces).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$HERE/build/windows/ZimbrelOCR"
installer_out="$HERE/build/windows"
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --installer-out) installer_out=$(realpath -m "$2"); shift 2 ;;
    -h | --help) sed -n '2,16p' "$0"; exit 0 ;;
    *) echo "windows: unknown argument $1" >&2; exit 2 ;;
  esac
done

J=${ZIMBREL_WINDOWS_JOBS:-$(nproc)}
cache=${ZIMBREL_WINDOWS_CACHE:-$HOME/.cache/zimbrel-windows}
TOOLCHAIN="$HERE/cmake/toolchain-mingw.cmake"
recipe_files=("$HERE/scripts/windows/libs.sh" "$HERE/scripts/windows/utf8.manifest" "$HERE/scripts/windows/command_line.c"
  "$TOOLCHAIN")
start_all=$(date +%s)

# shellcheck source=windows/sources.sh
source "$HERE/scripts/windows/sources.sh"
bash "$HERE/scripts/setup.sh" >/dev/null
win_ensure_deb_src

mkdir -p "$cache/sources" "$cache/debs"
declare -A version
for name in "${win_source_packages[@]}"; do
  version[$name]=$(win_source_version "$name")
  if [ -z "${version[$name]}" ]; then
    echo "windows: apt knows no source package $name" >&2
    exit 1
  fi
done

# The cache key: what the pieces are built from and how.
key=$({
  cat "${recipe_files[@]}"
  for name in "${win_source_packages[@]}"; do echo "$name=${version[$name]}"; done
  x86_64-w64-mingw32-g++-posix --version | head -n 1
  gcc --version | head -n 1
} | sha256sum | cut -c1-16)
P="$cache/prefix-$key"
work="$cache/work-$key"
logs="$cache/logs-$key"
mkdir -p "$P/.stamps" "$P/host-bin" "$work" "$logs"
# Two runs with the same key would build into the same folders: one waits.
exec 9>"$cache/lock-$key"
if ! flock -n 9; then
  echo "windows: another build holds $cache/lock-$key; waiting"
  flock 9
fi
echo "windows: cache $P"

# pkg-config for the cross prefix only, with the static libraries' own needs.
cat >"$P/host-bin/x86_64-w64-mingw32-pkg-config" <<PC
#!/bin/sh
PKG_CONFIG_LIBDIR="$P/lib/pkgconfig:$P/share/pkgconfig" PKG_CONFIG_PATH= exec pkg-config --static "\$@"
PC
chmod +x "$P/host-bin/x86_64-w64-mingw32-pkg-config"
export PATH="$P/host-bin:$PATH" PKG_CONFIG="$P/host-bin/x86_64-w64-mingw32-pkg-config"
export PKG_CONFIG_LIBDIR="$P/lib/pkgconfig:$P/share/pkgconfig" PKG_CONFIG_PATH=

# Builds one piece unless its stamp says it finished before. The stamp is
# written last, so a piece cut short is built again from clean folders.
piece() {
  local name=$1 pkg=${2:-}
  local stamp="$P/.stamps/$name" log="$logs/$name.log"
  if [ -f "$stamp" ]; then
    echo "  $name: cached"
    return 0
  fi
  local t0 src="" build="$work/build/$name"
  t0=$(date +%s)
  rm -rf "$build" "$work/src/$name"
  mkdir -p "$build" "$work/src"
  if [ -n "$pkg" ]; then
    win_fetch_source "$pkg" "${version[$pkg]}" "$cache/sources" >"$log" 2>&1
    src="$work/src/$name"
    dpkg-source -x "$cache/sources/${pkg}_${version[$pkg]#*:}.dsc" "$src" >>"$log" 2>&1
  fi
  if (cd "$build" && SRC="$src" P="$P" J="$J" TOOLCHAIN="$TOOLCHAIN" HERE="$HERE" \
    bash -ec 'source "$HERE/scripts/windows/libs.sh"; set -x; "$0"' "win_build_${name//[.-]/_}") >>"$log" 2>&1; then
    echo "$(($(date +%s) - t0)) s" >"$stamp.tmp" && mv "$stamp.tmp" "$stamp"
    rm -rf "$build" "$src"
    printf '  %s: built in %d s\n' "$name" "$(($(date +%s) - t0))"
  else
    printf '  %s: FAILED after %d s (log: %s)\n' "$name" "$(($(date +%s) - t0))" "$log" >&2
    tail -n 25 "$log" >&2
    return 1
  fi
}

echo "windows: libraries and tools (jobs: $J per lane)"
# ICU needs nothing else and is the longest piece: it builds beside the others.
piece icu icu &
icu_lane=$!
chain_ok=0
{
  piece manifest && piece zlib zlib && piece libpng1.6 libpng1.6 && piece libjpeg-turbo libjpeg-turbo &&
    piece giflib giflib && piece libwebp libwebp && piece tiff tiff && piece leptonlib leptonlib &&
    piece expat expat && piece minizip minizip && piece qpdf qpdf && piece tesseract tesseract &&
    piece freetype freetype && piece fontconfig fontconfig && piece openjpeg2 openjpeg2 &&
    piece poppler poppler && piece cpp-httplib cpp-httplib && piece nlohmann-json3 nlohmann-json3
} || chain_ok=1
wait "$icu_lane" || chain_ok=1
[ "$chain_ok" -eq 0 ] || exit 1
libs_done=$(date +%s)

# Language data and fonts: Debian's architecture-independent packages.
debs=(tesseract-ocr-fra tesseract-ocr-ara tesseract-ocr-eng tesseract-ocr-osd fonts-urw-base35)
for deb in "${debs[@]}"; do
  v=$(apt-cache policy "$deb" | awk '/Candidate:/ { print $2 }')
  if ! ls "$cache/debs/${deb}_${v#*:}_"*.deb >/dev/null 2>&1; then
    (cd "$cache/debs" && apt-get download -q "$deb=$v" >/dev/null 2>&1)
  fi
done

# The program, in a build folder of the checkout tied to the cache key.
t0=$(date +%s)
pbuild="$HERE/build/windows/program"
if [ "$(cat "$pbuild/.cache-key" 2>/dev/null)" != "$key" ]; then
  rm -rf "$pbuild"
fi
mkdir -p "$pbuild"
echo "$key" >"$pbuild/.cache-key"
cmake -S "$HERE" -B "$pbuild" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZIMBREL_WINDOWS_PREFIX="$P" \
  -DCMAKE_BUILD_TYPE=Release -DZIMBREL_TESTS=OFF -DZIMBREL_BENCH=OFF -DZIMBREL_WERROR=ON >"$logs/program.log" 2>&1 &&
  cmake --build "$pbuild" -j "$J" --target zimbrel-ocr >>"$logs/program.log" 2>&1 || {
  echo "  program: FAILED (log: $logs/program.log)" >&2
  tail -n 40 "$logs/program.log" >&2
  exit 1
}
printf '  program: built in %d s\n' "$(($(date +%s) - t0))"

# The folder the program expects: the engine in runtime/ucrt64 beside it.
# (The folder keeps that name although Debian's mingw-w64 links msvcrt.)
stage="$out.tmp"
rt="$stage/runtime/ucrt64"
rm -rf "$stage"
mkdir -p "$rt/bin" "$rt/share/tessdata" "$rt/share/fonts" "$rt/etc/fonts/conf.d"
# Stripped; and each must need only Windows' own DLLs (a DLL of the compiler
# would be missing on the user's machine: the tool then fails to start).
strip_to() {
  x86_64-w64-mingw32-strip -o "$2" "$1"
  local foreign
  foreign=$(x86_64-w64-mingw32-objdump -p "$2" | awk '/DLL Name:/ { print $3 }' | grep -i '^lib' || true)
  if [ -n "$foreign" ]; then
    echo "windows: $(basename "$2") needs $(echo $foreign) (not linked statically)" >&2
    exit 1
  fi
}
strip_to "$pbuild/zimbrel-ocr.exe" "$stage/zimbrel-ocr.exe"
for exe in tesseract pdfinfo pdftoppm pdftotext; do
  strip_to "$P/bin/$exe.exe" "$rt/bin/$exe.exe"
  # shell32 (and with it user32 and gdi32) would be loaded at every start.
  if x86_64-w64-mingw32-objdump -p "$rt/bin/$exe.exe" | grep -qi 'DLL Name: shell32'; then
    echo "windows: $exe.exe imports shell32" >&2
    exit 1
  fi
done
unpack="$work/debs"
rm -rf "$unpack"
mkdir -p "$unpack"
for deb in "$cache/debs"/*.deb; do dpkg-deb -x "$deb" "$unpack"; done
for lang in fra ara eng osd; do
  cp "$(find "$unpack/usr/share" -name "$lang.traineddata" | head -n 1)" "$rt/share/tessdata/"
done
# The base-14 stand-ins and the aliases that give them the base-14 names.
urw="$unpack/usr/share/fonts/opentype/urw-base35"
for f in NimbusRoman-{Regular,Italic,Bold,BoldItalic} NimbusSans-{Regular,Italic,Bold,BoldItalic} \
  NimbusMonoPS-{Regular,Italic,Bold,BoldItalic} StandardSymbolsPS D050000L; do
  cp "$urw/$f.otf" "$rt/share/fonts/"
done
for family in nimbus-roman nimbus-sans nimbus-mono-ps standard-symbols-ps d050000l; do
  cp "$unpack/usr/share/fontconfig/conf.avail/urw-$family.conf" "$rt/etc/fonts/conf.d/61-urw-$family.conf"
done
cp "$HERE/scripts/windows/fonts.conf" "$rt/etc/fonts/fonts.conf"
rm -rf "$out"
mv "$stage" "$out"
rm -rf "$unpack"

end_all=$(date +%s)
echo "windows: $out ($(du -sh "$out" | cut -f1)); libraries $((libs_done - start_all)) s, all $((end_all - start_all)) s"

if [ -f "$HERE/packaging/windows/make-installer.sh" ]; then
  bash "$HERE/packaging/windows/make-installer.sh" "$out" "$installer_out"
fi
