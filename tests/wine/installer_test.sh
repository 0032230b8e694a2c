#!/usr/bin/env bash
# The Windows installer, built from a stand-in program folder and run under
# Wine in a new prefix: a silent install, a repair, an install elsewhere and
# the uninstall, each checked from outside (files, shortcuts, registry).
#   installer_test.sh STAND-IN.exe WORKDIR
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine_install.sh"
standin="$1"
mkdir -p "$2"
work="$(cd "$2" && pwd)"  # Wine takes only an absolute prefix
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

uninst='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZimbrelOCR'
classes='HKCU\Software\Classes'
app_key="$classes\\Applications\\zimbrel-ocr.exe"
progid=ZimbrelOCR.Document
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
types=(.pdf .png .jpg .jpeg .tif .tiff .bmp .webp .gif)

# The folder as the Windows build lays it out, with small files.
rm -rf "$work"
folder="$work/ZimbrelOCR"
mkdir -p "$folder/runtime/ucrt64/bin" "$folder/runtime/ucrt64/share/tessdata" "$folder/runtime/ucrt64/etc/fonts"
cp "$standin" "$folder/zimbrel-ocr.exe"
cp "$standin" "$folder/runtime/ucrt64/bin/tesseract.exe"
echo "fra" >"$folder/runtime/ucrt64/share/tessdata/fra.traineddata"
echo "<fontconfig/>" >"$folder/runtime/ucrt64/etc/fonts/fonts.conf"
version="$(bash "$here/../../packaging/windows/exe-version.sh" "$standin")"

setup="$(bash "$here/../../packaging/windows/make-installer.sh" "$folder" "$work/out" | tail -n 1)" || {
  echo "FAIL: the installer was not built" >&2
  exit 1
}
[ "$setup" = "$work/out/ZimbrelOCR-$version-setup.exe" ] || fail "installer named $setup"
echo "installer: $(stat -c %s "$setup") bytes"

prefix="$work/prefix"
wine_new_prefix "$prefix" || { echo "FAIL: no Wine prefix" >&2; exit 1; }
for link in "$prefix"/drive_c/users/*/*; do
  [ -L "$link" ] && fail "$link still links out of the prefix"
done
local_app="$(wine_unix_path "$prefix" 'C:\users\'"$(id -un)"'\AppData\Local')"
user_dir="$(dirname "$local_app")"
user_dir="$(dirname "$user_dir")"
programs="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
desktop="$user_dir/Desktop"
default_dir="$local_app/Programs/ZimbrelOCR"

# What belongs to the user before the install, and must be there after the
# uninstall: another program's default for PDF files and its place in the
# "Open with" list of PNG images, the data folder and a result.
WINEPREFIX="$prefix" "$WINE64" reg add "$classes\\.pdf" /ve /d OtherReader.pdf /f >/dev/null 2>&1
WINEPREFIX="$prefix" "$WINE64" reg add "$classes\\.png\\OpenWithProgids" /v OtherViewer.png /t REG_NONE /f >/dev/null 2>&1
mkdir -p "$local_app/ZimbrelOCR" "$user_dir/Documents/Zimbrel PDF OCR"
echo '[]' >"$local_app/ZimbrelOCR/liste.json"
echo 'result' >"$user_dir/Documents/Zimbrel PDF OCR/scan.txt"

check_installed() {  # DIR WINDIR: the files and keys of an install there
  local dir="$1" windir="$2" rel ext
  for rel in zimbrel-ocr.exe runtime/ucrt64/bin/tesseract.exe runtime/ucrt64/share/tessdata/fra.traineddata \
             runtime/ucrt64/etc/fonts/fonts.conf; do
    cmp -s "$folder/$rel" "$dir/$rel" || fail "$dir/$rel is not the folder's file"
  done
  [ -f "$dir/desinstaller.exe" ] || fail "no uninstaller in $dir"
  [ -f "$programs/Zimbrel PDF OCR.lnk" ] || fail "no Start-menu entry"
  local dump="$work/registry.txt" name want got ext
  wine_reg_dump "$prefix" 'HKCU\Software' >"$dump"
  while IFS='|' read -r name want; do
    got="$(reg_value_in "$(wine_reg_key_name "$uninst")" "$name" <"$dump")" || { fail "uninstall entry lacks $name"; continue; }
    [ "$got" = "$want" ] || fail "uninstall entry $name is \"$got\", not \"$want\""
  done <<LIST
DisplayName|Zimbrel PDF OCR
DisplayVersion|$version
InstallLocation|$windir
DisplayIcon|$windir\\zimbrel-ocr.exe,0
UninstallString|"$windir\\desinstaller.exe"
QuietUninstallString|"$windir\\desinstaller.exe" /S
NoModify|0x1
NoRepair|0x1
LIST
  got="$(reg_value_in "$(wine_reg_key_name "$uninst")" EstimatedSize <"$dump")"
  [ $((got)) -ge "$(du -sk --apparent-size "$folder" | cut -f1)" ] || fail "EstimatedSize $got is below the folder's size"
  for key in "$app_key" "$classes\\$progid"; do
    got="$(reg_value_in "$(wine_reg_key_name "$key\\shell\\open\\command")" '(Default)' <"$dump")"
    [ "$got" = "\"$windir\\zimbrel-ocr.exe\" \"%1\"" ] || fail "$key opens with \"$got\""
  done
  for ext in "${types[@]}"; do
    reg_value_in "$(wine_reg_key_name "$app_key\\SupportedTypes")" "$ext" <"$dump" >/dev/null ||
      fail "$ext not among the supported types"
    reg_value_in "$(wine_reg_key_name "$classes\\$ext\\OpenWithProgids")" "$progid" <"$dump" >/dev/null ||
      fail "$ext does not offer $progid"
  done
  others_kept "$dump"
}

# Another program's entries, set before the install, are as they were.
others_kept() {
  [ "$(reg_value_in "$(wine_reg_key_name "$classes\\.pdf")" '(Default)' <"$1")" = OtherReader.pdf ] ||
    fail "the default program of PDF files changed"
  reg_value_in "$(wine_reg_key_name "$classes\\.png\\OpenWithProgids")" OtherViewer.png <"$1" >/dev/null ||
    fail "another program's Open-with entry for PNG is gone"
}


# A silent install with the default choices.
wine_install "$prefix" "$setup" || fail "silent install ended with $?"
check_installed "$default_dir" 'C:\users\'"$(id -un)"'\AppData\Local\Programs\ZimbrelOCR'
[ -e "$desktop/Zimbrel PDF OCR.lnk" ] && fail "desktop shortcut made although not asked for"

# The installed program, a desktop program, still writes to a pipe and a file.
out="$(wine_run "$prefix" "$default_dir/zimbrel-ocr.exe" piped 2>/dev/null | tr -d '\r')"
[ "$out" = "INTERFACE: piped" ] || fail "through a pipe the program wrote \"$out\""
wine_run "$prefix" "$default_dir/zimbrel-ocr.exe" filed >"$work/out.txt" 2>"$work/err.txt"
[ "$(tr -d '\r' <"$work/out.txt")" = "INTERFACE: filed" ] || fail "into a file the program wrote \"$(cat "$work/out.txt")\""
grep -q '^log: filed' "$work/err.txt" || fail "its standard error did not reach the file"

# A repair: a lost file comes back, a file of an older runtime goes, and the
# desktop shortcut asked for now is made.
rm "$default_dir/runtime/ucrt64/bin/tesseract.exe"
echo old >"$default_dir/runtime/ucrt64/bin/old-tool.dll"
echo 'set on the day' >"$default_dir/zimbrel-ocr.exe"
WINEPREFIX="$prefix" "$WINE64" reg add "$run_key" /v ZimbrelOCR /d '"C:\x\zimbrel-ocr.exe" --demarrage' /f >/dev/null 2>&1
wine_install "$prefix" "$setup" /DESKTOP || fail "repair ended with $?"
check_installed "$default_dir" 'C:\users\'"$(id -un)"'\AppData\Local\Programs\ZimbrelOCR'
[ -e "$default_dir/runtime/ucrt64/bin/old-tool.dll" ] && fail "the repair left a file of the older runtime"
[ -f "$desktop/Zimbrel PDF OCR.lnk" ] || fail "no desktop shortcut after /DESKTOP"
# Run again without options, the install keeps the choices it was made with.
wine_install "$prefix" "$setup" || fail "second repair ended with $?"
[ -f "$desktop/Zimbrel PDF OCR.lnk" ] || fail "a repair without /DESKTOP took the desktop shortcut away"

# The uninstall: the program, its shortcuts and keys go; the user's data,
# results and other programs' entries stay.
wine_uninstall "$prefix" || fail "silent uninstall ended with $?"
[ -e "$default_dir" ] && fail "$default_dir is still there: $(find "$default_dir" | head -5)"
[ -e "$programs/Zimbrel PDF OCR.lnk" ] && fail "Start-menu entry left"
[ -e "$desktop/Zimbrel PDF OCR.lnk" ] && fail "desktop shortcut left"
dump="$work/registry.txt"
wine_reg_dump "$prefix" 'HKCU\Software' >"$dump"
for key in "$uninst" "$app_key" "$classes\\$progid"; do
  grep -qixF "$(wine_reg_key_name "$key")" "$dump" && fail "$key left"
done
for ext in "${types[@]}"; do
  reg_value_in "$(wine_reg_key_name "$classes\\$ext\\OpenWithProgids")" "$progid" <"$dump" >/dev/null &&
    fail "$ext still offers $progid"
done
reg_value_in "$(wine_reg_key_name "$run_key")" ZimbrelOCR <"$dump" >/dev/null && fail "start-with-Windows entry left"
others_kept "$dump"
[ -f "$local_app/ZimbrelOCR/liste.json" ] || fail "the data folder was removed"
[ -f "$user_dir/Documents/Zimbrel PDF OCR/scan.txt" ] || fail "a result was removed"

# Into a folder of the user's choice and out again, leaving a file the user put beside the program.
custom='C:\Outils\ZimbrelOCR'
wine_install "$prefix" "$setup" "/D=$custom" || fail "install into $custom ended with $?"
custom_dir="$prefix/drive_c/Outils/ZimbrelOCR"
check_installed "$custom_dir" "$custom"
[ -e "$default_dir" ] && fail "/D= installed into the default folder too"
echo mine >"$custom_dir/notes.txt"
wine_uninstall "$prefix" || fail "uninstall from $custom ended with $?"
[ -e "$custom_dir/zimbrel-ocr.exe" ] || [ -e "$custom_dir/runtime" ] && fail "program left in $custom_dir"
[ -f "$custom_dir/notes.txt" ] || fail "the user's own file beside the program was removed"

# The installer speaks the user's language when it is French, Arabic or
# English, and French otherwise; the language is kept for the uninstaller.
while read -r locale want; do
  WINEPREFIX="$prefix" "$WINE64" reg delete "$uninst" /v InstallerLanguage /f >/dev/null 2>&1
  (export LC_ALL="$locale" && wine_install "$prefix" "$setup") 2>/dev/null || fail "install in $locale ended with $?"
  got="$(wine_reg_value "$prefix" "$uninst" InstallerLanguage)"
  [ "$got" = "$want" ] || fail "in $locale the installer spoke language $got, not $want"
done <<LIST
ar_EG.UTF-8 1025
en_GB.UTF-8 1033
fr_FR.UTF-8 1036
de_DE.UTF-8 1036
LIST
wine_uninstall "$prefix" || fail "last uninstall ended with $?"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all installer checks passed"
