#!/usr/bin/env bash
# Prints the "ProductVersion" text of a Windows program's version resource.
#   exe-version.sh PROGRAM.exe
set -euo pipefail
wrestool --extract --raw --type=version "$1" | python3 -c '
import sys
data = sys.stdin.buffer.read()
key = "ProductVersion\0".encode("utf-16-le")
at = data.find(key)
if at < 0:
    sys.exit("no ProductVersion in " + sys.argv[1])
# The value follows its key on a 32-bit boundary, as UTF-16 up to a NUL.
start = at + len(key)
start += (-start) % 4
end = start
while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
    end += 2
print(data[start:end].decode("utf-16-le"))
' "$1"
