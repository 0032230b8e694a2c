#!/usr/bin/env bash
# What a Windows program built by the project carries, read from the file:
# a desktop (GUI) program, the icon at every size, the version information
# of the product and the application manifest.
#   check_resources.sh PROGRAM.exe VERSION
set -uo pipefail
exe="$1"
version="$2"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

subsystem="$(x86_64-w64-mingw32-objdump -p "$exe" | awk '$1 == "Subsystem" { print $2 + 0 }')"
[ "$subsystem" = 2 ] || fail "PE subsystem is \"$subsystem\", not 2 (Windows GUI)"

wrestool --extract --type=group_icon "$exe" >"$work/icon.ico"
sizes="$(icotool --list "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\).*/\1x\2/p' | sort -n | tr '\n' ' ')"
[ "$sizes" = "16x16 24x24 32x32 48x48 64x64 128x128 256x256 " ] || fail "icon sizes: $sizes"
# Each image is the drawing, not an empty square: rendered from the SVG,
# its pixels are not all alike.
icotool --extract --output="$work" "$work/icon.ico"
for png in "$work"/*.png; do
  colours="$(convert "$png" -format '%k' info:)"
  [ "$colours" -gt 8 ] || fail "$(basename "$png") holds only $colours colours"
done

wrestool --extract --raw --type=version "$exe" >"$work/version.bin"
python3 - "$work/version.bin" "$version" <<'PY' || failures=$((failures + 1))
import struct, sys
data = open(sys.argv[1], "rb").read()
want = sys.argv[2]

def strings(buf):
    """Name/value pairs of the String entries of a VS_VERSIONINFO."""
    out = {}
    def walk(at, end):
        while at + 6 <= end:
            length, vlen, kind = struct.unpack_from("<HHH", buf, at)
            if length == 0:
                break
            key_end = at + 6
            while buf[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = buf[at + 6:key_end].decode("utf-16-le")
            val = key_end + 2
            val += (-val) % 4
            child = val
            if kind == 1 and vlen:
                out[key] = buf[val:val + 2 * vlen].decode("utf-16-le").rstrip("\0")
            elif key == "VS_VERSION_INFO":
                child = val + vlen
                child += (-child) % 4
            walk(child, at + length)
            at += length
            at += (-at) % 4
    walk(0, len(buf))
    return out

found = strings(data)
bad = 0
for key, value in (("ProductName", "Zimbrel PDF OCR"), ("ProductVersion", want), ("FileVersion", want),
                   ("FileDescription", "Zimbrel PDF OCR"), ("OriginalFilename", "zimbrel-ocr.exe")):
    if found.get(key) != value:
        print(f"FAIL: version information {key} is {found.get(key)!r}, not {value!r}", file=sys.stderr)
        bad += 1
# The fixed part: the same version as numbers.
at = data.find(struct.pack("<I", 0xFEEF04BD))
parts = [int(p) for p in want.split(".")] + [0] * (4 - len(want.split(".")))
ms, ls = struct.unpack_from("<II", data, at + 8)
if at < 0 or [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF] != parts:
    print("FAIL: the fixed file version differs from " + want, file=sys.stderr)
    bad += 1
sys.exit(1 if bad else 0)
PY

wrestool --extract --raw --type=24 --name=1 "$exe" >"$work/manifest.xml"
python3 - "$work/manifest.xml" <<'PY' || failures=$((failures + 1))
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
def texts(tag):
    return [e.text.strip() for e in root.iter() if e.tag.endswith("}" + tag) and e.text]
want_os = {"35138b9a-5d96-4fbd-8e2d-a2440225f93a", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
           "1f676c76-80e1-4239-95bb-83d0f6d0da78", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}
got_os = {e.get("Id").strip("{}").lower() for e in root.iter() if e.tag.endswith("}supportedOS")}
checks = [
    (texts("activeCodePage") == ["UTF-8"], "activeCodePage UTF-8"),
    (texts("dpiAwareness") == ["PerMonitorV2, PerMonitor"], "dpiAwareness PerMonitorV2 with PerMonitor"),
    (texts("dpiAware") == ["true/pm"], "dpiAware true/pm for older systems"),
    (texts("longPathAware") == ["true"], "longPathAware"),
    (got_os == want_os, "supportedOS Windows 7 to 10/11, got %s" % sorted(got_os)),
    (any(e.get("level") == "asInvoker" for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")),
     "runs as the invoking user"),
]
bad = [what for ok, what in checks if not ok]
for what in bad:
    print("FAIL: manifest lacks " + what, file=sys.stderr)
sys.exit(1 if bad else 0)
PY

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "resources of $exe: as expected"
