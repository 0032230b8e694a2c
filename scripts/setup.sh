#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Quick when everything is present; non-interactive; uses sudo when not root.
set -euo pipefail

packages=(
  g++ make cmake pkg-config ninja-build
  libcpp-httplib-dev nlohmann-json3-dev libminizip-dev libleptonica-dev
  libicu-dev zlib1g-dev libjpeg-dev libpng-dev libwebp-dev libtiff-dev libgif-dev libfreetype-dev libharfbuzz-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  tesseract-ocr tesseract-ocr-fra tesseract-ocr-ara tesseract-ocr-eng tesseract-ocr-osd
  poppler-utils qpdf libqpdf-dev mupdf-tools libimage-exiftool-perl
  libreoffice-writer-nogui
  fonts-noto-core fonts-dejavu-core fonts-noto-color-emoji fontconfig
  fonts-hosny-amiri fonts-sil-scheherazade
  python3 python3-docx python3-pil python3-fonttools
  imagemagick ghostscript icc-profiles-free
  g++-mingw-w64-x86-64-posix wine wine64 nsis icoutils librsvg2-bin
  nasm autoconf automake libtool gperf
  clang-format dpkg-dev lintian fakeroot appstream debootstrap python3-debian file
  clang libclang-rt-14-dev libexpat1-dev
  chromium
  curl procps iproute2 time unzip xdg-utils desktop-file-utils libglib2.0-bin
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Node.js may come from elsewhere than Debian (a newer build with its own npm);
# Debian's nodejs would conflict with it, so it is only added when none is there.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Node packages at the versions locked in each package-lock.json: playwright-core
# and axe-core for the browser tests, pdf.js and PDFium for the PDF reader harness.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
for dir_pkg in tests/page:playwright-core tests/page:axe-core tests/pdf_readers:pdfjs-dist tests/pdf_readers:@embedpdf/pdfium; do
  dir="$here/${dir_pkg%%:*}"
  pkg="${dir_pkg#*:}"
  if [ -f "$dir/package.json" ] && [ ! -d "$dir/node_modules/$pkg" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
