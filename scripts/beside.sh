#!/usr/bin/env bash
# Runs a command on the processor time and disk time that others leave over:
# for a build made beside a test stage, whose timing must stay its own.
#
#   scripts/beside.sh COMMAND [ARG...]
#
# Where the kernel groups processes by session (autogroup), every session
# gets an equal share whatever its processes' priority: the command gets a
# session of its own, whose group is given the lowest weight. Its processes
# are idle-class for the processor and the disk as well.
set -euo pipefail
if [ "${ZIMBREL_BESIDE_SESSION:-}" != 1 ]; then
  ZIMBREL_BESIDE_SESSION=1 exec setsid -w "$0" "$@"
fi
unset ZIMBREL_BESIDE_SESSION
if [ -w /proc/self/autogroup ]; then
  echo 19 >/proc/self/autogroup 2>/dev/null || true
fi
lowest=(nice -n 19)
if chrt --idle 0 true 2>/dev/null; then
  lowest+=(chrt --idle 0)
fi
if ionice -c 3 true 2>/dev/null; then
  lowest+=(ionice -c 3)
fi
exec "${lowest[@]}" "$@"
