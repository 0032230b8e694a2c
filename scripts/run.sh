#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIMBREL_TESTS=OFF -DZIMBREL_BENCH=OFF >/dev/null
cmake --build build/release --target zimbrel-ocr
exec build/release/zimbrel-ocr
