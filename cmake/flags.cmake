# The compiler flags of our own code, as INTERFACE targets that every one of
# our targets links through zimbrel_own_code(). Third-party code we compile
# (none in this build; GoogleTest in the Wine build) gets none of them.

# Warnings of every build.
add_library(zimbrel_warnings INTERFACE)
target_compile_options(zimbrel_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports -Wrestrict on std::string concatenation at -O2 and above
  # (a known false alarm inside libstdc++); it would fail -Werror builds.
  target_compile_options(zimbrel_warnings INTERFACE -Wno-restrict)
endif()
if(ZIMBREL_WERROR)
  target_compile_options(zimbrel_warnings INTERFACE -Werror)
endif()

# AddressSanitizer and UndefinedBehaviorSanitizer (ZIMBREL_SANITIZE).
add_library(zimbrel_asan INTERFACE)
target_compile_options(zimbrel_asan INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
target_link_options(zimbrel_asan INTERFACE -fsanitize=address,undefined)

# ThreadSanitizer (ZIMBREL_TSAN).
add_library(zimbrel_tsan INTERFACE)
target_compile_options(zimbrel_tsan INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
target_link_options(zimbrel_tsan INTERFACE -fsanitize=thread)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC warns that std::atomic_thread_fence is not supported by TSan; the
  # standard library's shared pointers use it (a known false alarm).
  target_compile_options(zimbrel_tsan INTERFACE -Wno-tsan -Wno-maybe-uninitialized)
endif()

# The fuzz build (ZIMBREL_FUZZ): every library gets the coverage hooks; only
# the fuzz programs link the fuzzer's main (fuzz/CMakeLists.txt).
add_library(zimbrel_fuzz_hooks INTERFACE)
target_compile_options(zimbrel_fuzz_hooks INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                    -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
target_link_options(zimbrel_fuzz_hooks INTERFACE -fsanitize=address,undefined)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The sanitizers' instrumentation defeats GCC's flow analysis, which then
  # reports -Wmaybe-uninitialized inside libstdc++ (std::regex, std::function).
  target_compile_options(zimbrel_asan INTERFACE -Wno-maybe-uninitialized)
  target_compile_options(zimbrel_fuzz_hooks INTERFACE -Wno-maybe-uninitialized)
endif()

if(ZIMBREL_TSAN AND (ZIMBREL_SANITIZE OR ZIMBREL_FUZZ))
  message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
endif()
if(ZIMBREL_THREAD_SAFETY AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ZIMBREL_THREAD_SAFETY needs clang")
endif()

# The instrumentation of this build: whichever modes are on.
add_library(zimbrel_instrumentation INTERFACE)
target_link_libraries(zimbrel_instrumentation INTERFACE
  $<$<BOOL:${ZIMBREL_SANITIZE}>:zimbrel_asan>
  $<$<BOOL:${ZIMBREL_TSAN}>:zimbrel_tsan>
  $<$<BOOL:${ZIMBREL_FUZZ}>:zimbrel_fuzz_hooks>)

# The lock annotations are checked in the libraries and the program only:
# tests and fuzz targets set up an App's guarded fields directly, before any
# thread runs. -Wthread-safety-beta is left out: its checks are still in flux.
add_library(zimbrel_thread_safety INTERFACE)
if(ZIMBREL_THREAD_SAFETY)
  target_compile_options(zimbrel_thread_safety INTERFACE -Wthread-safety)
endif()

# zimbrel_own_code(TARGET [CHECKED]): gives TARGET our warnings and this
# build's instrumentation; CHECKED adds the lock analysis.
function(zimbrel_own_code target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CHECKED" "" "")
  target_link_libraries(${target} PRIVATE zimbrel_warnings zimbrel_instrumentation)
  if(arg_CHECKED)
    target_link_libraries(${target} PRIVATE zimbrel_thread_safety)
  endif()
endfunction()

# The distribution's hardening (ZIMBREL_HARDENING): the flags Debian builds its
# own packages with, as dpkg-buildflags gives them with every hardening
# feature on (stack protector, _FORTIFY_SOURCE, format checks, full RELRO
# with immediate binding; GCC makes position-independent executables by
# default). The program parses untrusted PDFs and images, so the package and
# the test command's Release build both carry them. Left to the build type:
# the optimisation level and debugging information (the package is
# stripped). Off in the sanitizer and fuzz builds, whose instrumentation
# replaces the checked string functions, and in the Windows build.
set(ZIMBREL_HARDENING_ACTIVE OFF)
if(ZIMBREL_HARDENING AND UNIX AND NOT APPLE AND NOT (ZIMBREL_SANITIZE OR ZIMBREL_TSAN OR ZIMBREL_FUZZ))
  find_program(ZIMBREL_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT ZIMBREL_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags (package dpkg-dev) is missing: install it, or configure with "
                        "-DZIMBREL_HARDENING=OFF for a build without the distribution's hardening")
  endif()
  set(ZIMBREL_HARDENING_ACTIVE ON)
endif()

# _zimbrel_buildflags(VAR NAME): the words of `dpkg-buildflags --get NAME`.
# Run in the source folder, whose path dpkg-buildflags maps to "." in what
# the compiler records (-ffile-prefix-map).
function(_zimbrel_buildflags var name)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_BUILD_OPTIONS=
            "${ZIMBREL_DPKG_BUILDFLAGS}" --get ${name}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # The build type keeps its own optimisation and debugging information.
  list(FILTER flags EXCLUDE REGEX "^-(g[0-9]*|O[0-9sgz]?)$")
  set(${var} "${flags}" PARENT_SCOPE)
endfunction()

if(ZIMBREL_HARDENING_ACTIVE)
  _zimbrel_buildflags(_cxx CXXFLAGS)
  _zimbrel_buildflags(_cpp CPPFLAGS)
  _zimbrel_buildflags(_ld LDFLAGS)
  # _FORTIFY_SOURCE only works in an optimised build, and says so with a
  # warning (an error under ZIMBREL_WERROR) in one that is not.
  set(_fortify "${_cpp}")
  list(FILTER _fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE")
  list(FILTER _cpp EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
  # The path maps keep this machine's folders out of the program (a build
  # folder outside the source folder is mapped as well); a debugger working
  # on a Debug build keeps finding the sources where they are.
  set(_maps "${_cxx}")
  list(FILTER _maps INCLUDE REGEX "^-f(file|debug|macro)-prefix-map=")
  list(FILTER _cxx EXCLUDE REGEX "^-f(file|debug|macro)-prefix-map=")
  list(APPEND _maps "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
  set(_optimised ${_fortify} ${_maps})
  add_compile_options(${_cxx} ${_cpp} "$<$<NOT:$<CONFIG:Debug>>:${_optimised}>")
  add_link_options(${_ld})
  string(JOIN " " _shown ${_cxx} ${_cpp} ${_ld})
  string(JOIN " " _shown_optimised ${_optimised})
  message(STATUS "Hardening (dpkg-buildflags): ${_shown}; outside Debug builds: ${_shown_optimised}")
endif()
