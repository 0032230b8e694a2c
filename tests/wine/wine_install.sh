# Functions to install and uninstall the Windows program in a Wine prefix of
# its own, for the installer's test and the tests that run the installed
# program. Source it; every function takes the prefix, an absolute path, as
# its first argument.
#   wine_new_prefix PREFIX             an empty prefix, without display,
#                                      whose user folders stay inside it
#   wine_run PREFIX PROGRAM ARGS...    runs a Windows program, waits for it
#   wine_wait PREFIX                   waits for every program of the prefix
#   wine_install PREFIX SETUP ARGS...  a silent install (/S and ARGS)
#   wine_uninstall PREFIX              the installed uninstaller, silently
#   wine_unix_path PREFIX WINPATH      the Linux path of a Windows path
#   wine_reg_dump PREFIX KEY           the key and all below it, as reg
#                                      prints them, for reg_value_in
#   wine_reg_value PREFIX KEY NAME     a registry value's data ("" if none);
#                                      fails when the value does not exist
#   wine_reg_has_key PREFIX KEY        succeeds when the key exists
# Needs WINE64 and WINESERVER (or wine64 and wineserver on the search path).
: "${WINE64:=$(command -v wine64 || echo /usr/lib/wine/wine64)}"
: "${WINESERVER:=$(command -v wineserver || echo /usr/lib/wine/wineserver)}"
export WINEDEBUG=-all
# No Mono or Gecko download; no menu entries or file types written into the
# Linux desktop for what the installer creates.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

wine_run() {
  local prefix="$1"
  shift
  WINEPREFIX="$prefix" "$WINE64" "$@"
}

# Waits until every program of the prefix has ended, the prefix's own
# services included (they linger a few seconds).
wine_wait() {
  WINEPREFIX="$1" "$WINESERVER" -w
}

wine_new_prefix() {
  local prefix="$1"
  rm -rf "$prefix"
  mkdir -p "$prefix"
  # The first command creates the prefix; the null driver holds from the
  # next start of its server on.
  wine_run "$prefix" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || return 1
  wine_wait "$prefix"
  # A new prefix links Desktop, Documents and the like to the Linux home:
  # here they become folders of the prefix, so nothing lands in the home.
  local link
  for link in "$prefix"/drive_c/users/*/*; do
    if [ -L "$link" ]; then
      rm "$link"
      mkdir "$link"
    fi
  done
}

wine_install() {
  local prefix="$1" setup="$2"
  shift 2
  wine_run "$prefix" "$setup" /S "$@"
}

wine_uninstall() {
  local prefix="$1" location
  location="$(wine_reg_value "$prefix" 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZimbrelOCR' InstallLocation)" || return 1
  # It runs on from a copy of itself in the temporary folder and returns at
  # once: done only when every program has ended.
  wine_run "$prefix" "$location\\desinstaller.exe" /S && wine_wait "$prefix"
}

wine_unix_path() {
  WINEPREFIX="$1" "$WINE64" winepath -u "$2" 2>/dev/null | tr -d '\r'
}

wine_reg_dump() {
  WINEPREFIX="$1" "$WINE64" reg query "$2" /s 2>/dev/null | tr -d '\r'
}

# reg_value_in KEY NAME < DUMP: the data of value NAME ("(Default)" for the
# key's own) of KEY in the output of wine_reg_dump; fails when absent.
reg_value_in() {
  awk -v key="$1" -v name="$2" '
    /^HKEY_/ { inside = (toupper($0) == toupper(key)); next }
    inside {
      line = $0; sub(/^ +/, "", line)
      if (index(line, name "    ") != 1) next
      rest = substr(line, length(name) + 5)
      sub(/^REG_[A-Z_]+ ?/, "", rest); sub(/^ +/, "", rest)
      print rest; found = 1; exit
    }
    END { exit !found }'
}

wine_reg_value() {
  wine_reg_dump "$1" "$2" | reg_value_in "$(wine_reg_key_name "$2")" "$3"
}

# The full name reg prints for a key given with an abbreviated root.
wine_reg_key_name() {
  local key="$1"
  case "$key" in
    HKCU\\*) key="HKEY_CURRENT_USER${key#HKCU}" ;;
    HKLM\\*) key="HKEY_LOCAL_MACHINE${key#HKLM}" ;;
  esac
  printf '%s' "$key"
}

wine_reg_has_key() {
  WINEPREFIX="$1" "$WINE64" reg query "$2" >/dev/null 2>&1
}
