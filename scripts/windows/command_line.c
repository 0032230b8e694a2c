/* Linked into the Poppler tools of the Windows build in place of shell32's
 * CommandLineToArgvW, their only call into shell32 (they read their wide
 * command line through it). Loading shell32 loads user32 and gdi32 with it,
 * whose start-up (the system's fonts) is the larger part of each tool run's
 * start under Wine: about 40 ms, three runs a document before its first page
 * is read.
 *
 * The process's own command line is split by the C runtime, as every other
 * tool's arguments are, and by the rules the program quotes its arguments
 * for; the block is one LocalAlloc, as CommandLineToArgvW gives it, so that
 * LocalFree releases it. Any other line goes to shell32's own function. */
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

typedef struct {
  int newmode;
} crt_startup_info;

/* msvcrt's splitting of the process's wide command line. */
int __cdecl __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***env, int expand_wildcards,
                           crt_startup_info *info);

typedef LPWSTR *(WINAPI *split_fn)(LPCWSTR, int *);

static LPWSTR *WINAPI shell32_split(LPCWSTR line, int *count) {
  HMODULE shell32 = LoadLibraryW(L"shell32.dll");
  split_fn split = shell32 ? (split_fn)(void (*)(void))GetProcAddress(shell32, "CommandLineToArgvW") : NULL;
  if (!split) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return NULL;
  }
  return split(line, count);
}

static LPWSTR *WINAPI split_command_line(LPCWSTR line, int *count) {
  if (line != GetCommandLineW() || !count) return shell32_split(line, count);
  int argc = 0;
  wchar_t **argv = NULL, **env = NULL;
  crt_startup_info info = {0};
  if (__wgetmainargs(&argc, &argv, &env, 0, &info) < 0 || !argv) return shell32_split(line, count);
  size_t bytes = (size_t)(argc + 1) * sizeof(LPWSTR);
  for (int i = 0; i < argc; ++i) bytes += (wcslen(argv[i]) + 1) * sizeof(wchar_t);
  LPWSTR *out = (LPWSTR *)LocalAlloc(LMEM_FIXED, bytes);
  if (!out) return NULL;
  wchar_t *text = (wchar_t *)(out + argc + 1);
  for (int i = 0; i < argc; ++i) {
    size_t n = wcslen(argv[i]) + 1;
    memcpy(text, argv[i], n * sizeof(wchar_t));
    out[i] = text;
    text += n;
  }
  out[argc] = NULL;
  *count = argc;
  return out;
}

/* The import slot the tools' calls go through: defined here, it keeps the
 * linker from taking shell32's. */
split_fn __imp_CommandLineToArgvW = split_command_line;
