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
