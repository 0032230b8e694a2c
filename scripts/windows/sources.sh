# Debian's source packages of the Windows build: the deb-src lines that
# mirror the machine's Debian deb lines, and the download of each package at
# the version apt knows. Sourced by scripts/windows.sh.

# Source packages, in build order. Header-only ones are installed from their
# sources too, so the cross prefix holds everything the program needs.
win_source_packages=(
  zlib libpng1.6 libjpeg-turbo giflib libwebp tiff leptonlib icu expat minizip qpdf
  tesseract freetype fontconfig openjpeg2 poppler cpp-httplib nlohmann-json3
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Adds deb-src entries beside the Debian deb entries (one-line and deb822
# files) when apt has none yet, then refreshes apt's lists.
win_ensure_deb_src() {
  # grep reads to the end (no -q): under pipefail, a grep that stops at its
  # first match would fail the test through apt-cache's broken pipe.
  if apt-cache showsrc zlib 2>/dev/null | grep '^Package: zlib' >/dev/null; then
    return 0
  fi
  local list=/etc/apt/sources.list.d/zimbrel-deb-src
  local lines stanzas
  lines=$(grep -hE '^deb[[:space:]]' /etc/apt/sources.list 2>/dev/null | grep -E 'debian' | sed 's/^deb/deb-src/' || true)
  stanzas=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # deb822: every stanza whose Types holds "deb" again, with Types: deb-src.
    stanzas=$(awk 'BEGIN { RS=""; ORS="\n\n" }
      /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
        sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
      /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$lines" ] && [ -z "$stanzas" ]; then
    echo "windows: no Debian deb entry in the apt sources to mirror" >&2
    return 1
  fi
  [ -n "$lines" ] && printf '%s\n' "$lines" | as_root tee "$list.list" >/dev/null
  [ -n "$stanzas" ] && printf '%s' "$stanzas" | as_root tee "$list.sources" >/dev/null
  # Another apt run (the machine's own updates) may hold the lists: wait for it.
  as_root apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
}

# The version apt would fetch for a source package (the newest it knows).
win_source_version() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ { print $2 }' | sort -V | tail -n 1
}

# Downloads NAME=VERSION into the folder when its .dsc is not there yet.
win_fetch_source() {
  local name=$1 version=$2 dir=$3
  local plain=${version#*:}
  if [ ! -f "$dir/${name}_${plain}.dsc" ]; then
    (cd "$dir" && apt-get source --download-only -q "$name=$version" >/dev/null)
  fi
}
