#!/usr/bin/env bash
# The Debian package on a clean Debian 12: a minimal system made by
# debootstrap from the apt sources this machine uses, kept in a cache
# outside the checkout (one folder per recipe and sources, so a change of
# either makes a new one).
#
#   chroot.sh prepare        makes the cached system when it is not there yet
#   chroot.sh test DEB       installs DEB with apt into a copy of the cached
#                            system, runs the program there as an ordinary
#                            user, queues a document from the command line
#                            and one through the desktop entry, checks the
#                            results, quits, purges and checks what is left.
#                            Without a cached system it exits 77 (skipped).
#   chroot.sh path           prints the cached system's folder
#
# ZIMBREL_CHROOT_CACHE moves the cache (default ~/.cache/zimbrel-chroot).
# Needs root (debootstrap, chroot, mount).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

suite=bookworm
# What the base system is made of, besides debootstrap's minimal variant.
# A change here is a new recipe, hence a new cached system.
recipe="minbase;$suite;ca-certificates"
cache="${ZIMBREL_CHROOT_CACHE:-$HOME/.cache/zimbrel-chroot}"
skipped=77

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The host's Debian sources (deb822 or one-line form), as apt-get prints
# them: the system in the chroot fetches from exactly these.
host_sources() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null |
    grep -E ' (bookworm|bookworm-updates|bookworm-security|bookworm/updates)$' | LC_ALL=C sort -u
}

# The first Debian mirror of the host's sources, for debootstrap.
host_mirror() {
  host_sources | awk '$2 == "bookworm" { print $1; exit }'
}

key() {
  { echo "$recipe"; host_sources; } | sha256sum | cut -c1-16
}

system_dir() {
  echo "$cache/$suite-$(key)"
}

# The sources of the chroot: the host's Debian suites, in deb822 form.
write_sources() {
  local root="$1" uri suite_name
  : >"$root/etc/apt/sources.list"
  while read -r uri suite_name; do
    printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n' \
      "$uri" "$suite_name"
  done < <(host_sources) >"$root/etc/apt/sources.list.d/debian.sources"
}

prepare() {
  local dir mirror started tmp
  dir="$(system_dir)"
  if [ -f "$dir/.complete" ]; then
    echo "$dir"
    return
  fi
  mirror="$(host_mirror)"
  [ -n "$mirror" ] || fail "no bookworm source in this machine's apt sources"
  command -v debootstrap >/dev/null || fail "debootstrap is missing (scripts/setup.sh installs it)"
  mkdir -p "$cache"
  tmp="$dir.partial"
  rm -rf --one-file-system "$tmp"
  started=$(date +%s)
  debootstrap --variant=minbase --include=ca-certificates "$suite" "$tmp" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    fail "debootstrap failed; see $cache/debootstrap.log"
  write_sources "$tmp"
  # Nothing of the base's own downloads is kept: the copy a test runs in
  # stays small, and the packages it fetches go to the shared archive folder.
  rm -f "$tmp"/var/cache/apt/archives/*.deb
  mkdir -p "$cache/archives/partial"
  touch "$tmp/.complete"
  mv "$tmp" "$dir"
  echo "debootstrap of $suite from $mirror: $(($(date +%s) - started)) s" >&2
  echo "$dir"
}

# ---- The test, in a copy of the cached system ---------------------------

work=""
root=""
program_pid=""

cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  if [ -n "$root" ]; then
    local m
    # Innermost first; lazily, so that a process still inside cannot keep
    # the copy from being removed.
    for m in var/cache/apt/archives proc; do
      if mountpoint -q "$root/$m"; then umount -l "$root/$m" || true; fi
    done
  fi
  if [ -n "$work" ]; then rm -rf --one-file-system "$work"; fi
}

in_root() {
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# As the ordinary user of a desktop session: no terminal variables, the
# data folder and "no window" from the environment.
as_user() {
  chroot "$root" setpriv --reuid=tester --regid=tester --init-groups \
    env -i HOME=/home/tester USER=tester LOGNAME=tester LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin \
    ZEROVO_DATA=/home/tester/.local/share ZEROVO_NOBROWSER=1 "$@"
}

# The files of the system that a package may change: what is left after a
# purge is compared with this.
system_files() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run -o -path ./home \
    -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/log \) -prune \
    -o -print | LC_ALL=C sort)
}

timer_start=0
lap() {
  local now
  now=$(date +%s)
  echo "-- $1: $((now - timer_start)) s"
  timer_start=$now
}

# The page of a scanned letter as a PDF and as a PNG image, made on this
# machine (the chroot has no drawing tools).
make_documents() {
  local dir="$1"
  convert -size 1240x700 xc:white -font DejaVu-Sans -pointsize 36 -fill black \
    -annotate +90+120 "Bonjour le monde" -annotate +90+200 "une lettre de bureau" \
    -colorspace Gray -quality 90 "$dir/page.jpg"
  /usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], resolution=150)' \
    "$dir/page.jpg" "$dir/lettre.pdf"
  convert -size 1240x700 xc:white -font DejaVu-Sans -pointsize 36 -fill black \
    -annotate +90+120 "Facture du mois" -annotate +90+200 "montant total payable" \
    -colorspace Gray "$dir/facture.png"
}

# POST /api/NAME with the running instance's token; prints the answer.
api() {
  local name="$1" body="${2:-{\}}" address port token
  address="$(cat "$root/home/tester/.local/share/ZimbrelOCR/instance.txt")"
  port="$(sed -E 's|^http://127\.0\.0\.1:([0-9]+)/.*|\1|' <<<"$address")"
  token="${address##*t=}"
  curl -sf --max-time 10 -H "X-Token: $token" -H "Content-Type: application/json" \
    -d "$body" "http://127.0.0.1:$port/api/$name"
}

# The jobs of the state document, one line each: status, name, outputs.
jobs_of() {
  /usr/bin/python3 -c '
import json, sys
for j in json.load(sys.stdin)["jobs"]:
    print(j["status"], j.get("name", ""), j.get("outPdf", ""), j.get("outDocx", ""), j.get("outTxt", ""), sep="\t")'
}

wait_for() {
  local what="$1" seconds="$2"
  shift 2
  local i
  for ((i = 0; i < seconds * 5; i++)); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  fail "$what: not after $seconds s"
}

both_done() {
  local jobs
  jobs="$(api state | jobs_of)" || return 1
  [ "$(grep -c . <<<"$jobs")" -eq 2 ] && ! grep -qv '^termine' <<<"$jobs" && return 0
  if grep -q '^erreur' <<<"$jobs"; then fail "a job failed: $jobs"; fi
  return 1
}

program_gone() { ! kill -0 "$program_pid" 2>/dev/null; }

check_outputs() {
  local jobs="$1" status name pdf docx txt count=0 uid
  uid="$(in_root id -u tester)"
  while IFS=$'\t' read -r status name pdf docx txt; do
    local words
    case "$name" in
      lettre.pdf) words="Bonjour monde lettre" ;;
      facture.png) words="Facture mois montant" ;;
      *) fail "unexpected job $name" ;;
    esac
    for f in "$pdf" "$docx" "$txt"; do
      [ -s "$root$f" ] || fail "$name: no output $f"
      [ "$(stat -c %u "$root$f")" = "$uid" ] || fail "$f is not the user's"
    done
    local text pdf_text docx_text
    text="$(cat "$root$txt")"
    pdf_text="$(in_root pdftotext "$pdf" -)"
    docx_text="$(unzip -p "$root$docx" word/document.xml)"
    for w in $words; do
      grep -q "$w" <<<"$text" || fail "$name: the text file lacks \"$w\": $text"
      grep -q "$w" <<<"$pdf_text" || fail "$name: the searchable PDF lacks \"$w\": $pdf_text"
      grep -q "$w" <<<"$docx_text" || fail "$name: the Word document lacks \"$w\""
    done
    count=$((count + 1))
  done <<<"$jobs"
  [ "$count" -eq 2 ] || fail "$count jobs instead of 2"
}

run_test() {
  local deb base
  deb="$(realpath "$1")"
  [ -f "$deb" ] || fail "no package $deb"
  if [ "$(id -u)" -ne 0 ]; then
    echo "the chroot test needs root; skipped"
    exit "$skipped"
  fi
  base="$(system_dir)"
  if [ ! -f "$base/.complete" ]; then
    echo "no cached Debian 12 system in $base: run '$0 prepare' first; skipped"
    exit "$skipped"
  fi
  local started
  started=$(date +%s)
  timer_start=$started
  trap cleanup EXIT
  work="$(mktemp -d "$cache/run.XXXXXX")"
  root="$work/root"
  cp -a --reflink=auto "$base" "$root"
  mount -t proc proc "$root/proc"
  mount --bind "$cache/archives" "$root/var/cache/apt/archives"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  in_root apt-get update -q >"$work/apt-update.log" 2>&1 || { cat "$work/apt-update.log"; fail "apt-get update"; }
  # The desktop's own launcher for the entry's Exec line (GLib's, as GNOME
  # and the file managers built on GLib use it).
  in_root apt-get install -y -q --no-install-recommends libglib2.0-bin >"$work/apt-glib.log" 2>&1 ||
    { cat "$work/apt-glib.log"; fail "installing libglib2.0-bin"; }
  in_root useradd --create-home --shell /bin/bash tester
  lap "copy of the system, apt-get update, the desktop's launcher"

  local before after
  before="$(system_files)"
  cp "$deb" "$root/tmp/"
  # Recommends (a browser) are left out: the run opens no window.
  in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >"$work/apt-install.log" 2>&1 ||
    { cat "$work/apt-install.log"; fail "apt cannot install the package"; }
  for f in /usr/bin/zimbrel-ocr /usr/bin/tesseract /usr/bin/pdftoppm /usr/share/tesseract-ocr/5/tessdata/ara.traineddata; do
    [ -e "$root$f" ] || fail "$f is not there after the install"
  done
  echo "installed with its dependencies: $(grep -c '^Setting up' "$work/apt-install.log") packages"
  lap "apt-get install of the package"

  make_documents "$root/home/tester"
  chown tester: "$root/home/tester"/{lettre.pdf,facture.png} 2>/dev/null ||
    in_root chown tester:tester /home/tester/lettre.pdf /home/tester/facture.png

  # From the command line: the first start serves and queues its document.
  as_user zimbrel-ocr /home/tester/lettre.pdf >"$work/stdout" 2>"$work/stderr" &
  program_pid=$!
  wait_for "the INTERFACE line" 30 grep -q '^INTERFACE: http://127.0.0.1:' "$work/stdout"
  # Through the desktop entry: a second start, as the menu's "Open with"
  # makes it, hands its document to the running instance and ends.
  as_user gio launch /usr/share/applications/zimbrel-ocr.desktop /home/tester/facture.png \
    >"$work/launch.log" 2>&1 || { cat "$work/launch.log"; fail "gio launch"; }
  wait_for "both jobs done" 240 both_done
  lap "two jobs queued (command line, desktop entry) and done"
  check_outputs "$(api state | jobs_of)"
  # The start-at-login entry, as the settings switch writes it.
  api autostart '{"on":true}' >/dev/null || fail "autostart switch"
  local entry="$root/home/tester/.config/autostart/ZimbrelOCR.desktop" tryexec
  [ -f "$entry" ] || fail "no autostart entry"
  # The desktop skips the entry once the program it names is gone.
  tryexec="$(sed -n 's/^TryExec=//p' "$entry")"
  [ -n "$tryexec" ] && [ -x "$root$tryexec" ] || fail "the autostart entry has no TryExec naming the program"
  # A start whose file is refused says so, with how many were queued, and
  # ends with status 1; the options answer without reaching the instance.
  local refused=0
  as_user zimbrel-ocr /home/tester/absent.pdf >"$work/refused.out" 2>&1 || refused=$?
  [ "$refused" -eq 1 ] || { cat "$work/refused.out"; fail "a refused file ended with status $refused, not 1"; }
  grep -q "0 fichier sur 1" "$work/refused.out" || { cat "$work/refused.out"; fail "no count of the queued files"; }
  as_user zimbrel-ocr --version >"$work/version.out" 2>&1 || fail "--version failed"
  grep -q "1\.2\.3" "$work/version.out" || { cat "$work/version.out"; fail "--version names no version"; }
  api quit >/dev/null || fail "quit"
  wait_for "the end of the program after quit" 20 program_gone
  local status=0
  wait "$program_pid" || status=$?
  program_pid=""
  [ "$status" -eq 0 ] || { cat "$work/stderr"; fail "the program ended with status $status"; }
  [ ! -e "$root/home/tester/.local/share/ZimbrelOCR/instance.txt" ] || fail "instance.txt left after quit"
  lap "outputs checked, quit"

  in_root apt-get purge -y -q --autoremove zimbrel-ocr >"$work/apt-purge.log" 2>&1 ||
    { cat "$work/apt-purge.log"; fail "apt-get purge"; }
  if in_root dpkg-query -W -f '${Status}\n' zimbrel-ocr 2>/dev/null | grep -q installed; then
    fail "zimbrel-ocr still installed after the purge"
  fi
  after="$(system_files)"
  local left
  left="$(comm -13 <(echo "$before") <(echo "$after"))"
  if [ -n "$left" ]; then
    echo "$left"
    fail "the purge left files behind"
  fi
  [ -z "$(comm -23 <(echo "$before") <(echo "$after"))" ] || fail "the purge removed files it had not installed"
  echo "after the purge, the user's own files stay (dpkg never touches a home):"
  (cd "$root/home/tester" && find . -maxdepth 3 -not -path './.local/share/ZimbrelOCR/*/*' | LC_ALL=C sort | sed 's/^/  /')
  echo "  the autostart entry:"
  sed 's/^/    /' "$entry"
  [ ! -e "$root$tryexec" ] || fail "the autostart entry's TryExec still names a program after the purge"
  lap "purge and what is left"
  echo "chroot test passed in $(($(date +%s) - started)) s"
}

case "${1:-}" in
  prepare) prepare ;;
  path) system_dir ;;
  test)
    [ $# -eq 2 ] || fail "usage: $0 test DEB"
    run_test "$2"
    ;;
  *)
    echo "usage: $0 prepare | test DEB | path" >&2
    exit 2
    ;;
esac
