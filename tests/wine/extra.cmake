# The Windows half of the platform layer, cross-built with mingw-w64 (with
# GoogleTest from Debian's sources) and run under Wine in a prefix of its own
# in the build folder. Only the plain build runs it: the sanitizer builds
# change nothing on the Windows side.
find_program(ZIMBREL_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(ZIMBREL_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT ZIMBREL_WINE64)
  find_program(ZIMBREL_WINE64 wine64)
endif()
find_program(ZIMBREL_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT ZIMBREL_WINESERVER)
  find_program(ZIMBREL_WINESERVER wineserver)
endif()
# The Windows program's icon is rendered from its SVG, its installer made by NSIS.
find_program(ZIMBREL_RSVG_CONVERT rsvg-convert)
find_program(ZIMBREL_ICOTOOL icotool)
find_program(ZIMBREL_MAKENSIS makensis)
if(ZIMBREL_SANITIZE OR ZIMBREL_TSAN OR ZIMBREL_FUZZ)
  return()
endif()
if(NOT ZIMBREL_MINGW_CXX OR NOT ZIMBREL_WINE64 OR NOT ZIMBREL_WINESERVER OR NOT EXISTS /usr/src/googletest/googletest/src/gtest-all.cc
   OR NOT ZIMBREL_RSVG_CONVERT OR NOT ZIMBREL_ICOTOOL OR NOT ZIMBREL_MAKENSIS)
  add_test(NAME wine_platform COMMAND ${CMAKE_COMMAND} -E echo "mingw-w64, wine64, wineserver, googletest's sources, rsvg-convert, icotool or makensis missing: run scripts/setup.sh")
  set_tests_properties(wine_platform PROPERTIES WILL_FAIL TRUE LABELS wine)
  return()
endif()

include(ExternalProject)
set(_wine_build "${CMAKE_BINARY_DIR}/wine-tests")
ExternalProject_Add(zimbrel_wine_tests
  SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/wine"
  BINARY_DIR "${_wine_build}"
  CMAKE_ARGS -G Ninja
             -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw.cmake
             -DCMAKE_BUILD_TYPE=Release
             -DZIMBREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}
             -DZIMBREL_VERSION=${PROJECT_VERSION}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

add_test(NAME wine_platform
         COMMAND ${CMAKE_COMMAND} -DWINE64=${ZIMBREL_WINE64} -DWINESERVER=${ZIMBREL_WINESERVER}
                 -DTEST_PROGRAM=${_wine_build}/platform_win_test.exe -P ${CMAKE_CURRENT_SOURCE_DIR}/wine/run.cmake)
set_tests_properties(wine_platform PROPERTIES
  # A prefix of our own; no Mono or Gecko installer (they would be fetched
  # from the network), no debug chatter.
  ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml="
  # The first start creates the prefix.
  TIMEOUT 300
  LABELS wine)

# The stand-in program built beside the tests: its resources as the file
# carries them, and the installer made from a folder holding it, run under
# Wine in a prefix of its own that each run makes anew.
add_test(NAME wine_resources
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/check_resources.sh ${_wine_build}/zimbrel-ocr.exe ${PROJECT_VERSION})
set_tests_properties(wine_resources PROPERTIES LABELS wine TIMEOUT 60)
add_test(NAME wine_installer
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/installer_test.sh ${_wine_build}/zimbrel-ocr.exe
                 ${CMAKE_BINARY_DIR}/wine-installer)
set_tests_properties(wine_installer PROPERTIES
  ENVIRONMENT "WINE64=${ZIMBREL_WINE64};WINESERVER=${ZIMBREL_WINESERVER}"
  TIMEOUT 300
  LABELS wine)

# The Windows distribution's installer, run in a new prefix, its installed
# program given real documents over HTTP and set beside the Linux build.
# Given by scripts/test.sh after it builds the distribution; without it the
# test reports itself skipped. The plain Release build only: the program it
# checks is the Windows one, the Linux one is only its reference.
set(ZIMBREL_WINDOWS_INSTALLER "" CACHE FILEPATH "The Windows installer that the wine_e2e test installs and runs")
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_executable(test_wine_e2e "${CMAKE_CURRENT_SOURCE_DIR}/wine_e2e/installed_program_test.cpp")
  target_link_libraries(test_wine_e2e PRIVATE zimbrel_e2e_harness zimbrel_glyph_render GTest::gtest GTest::gtest_main)
  target_include_directories(test_wine_e2e PRIVATE "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_definitions(test_wine_e2e PRIVATE
    ZIMBREL_WINE64="${ZIMBREL_WINE64}" ZIMBREL_WINESERVER="${ZIMBREL_WINESERVER}"
    ZIMBREL_WINE_INSTALL_SH="${CMAKE_CURRENT_SOURCE_DIR}/wine/wine_install.sh"
    ZIMBREL_WINDOWS_INSTALLER="${ZIMBREL_WINDOWS_INSTALLER}")
  add_dependencies(test_wine_e2e zimbrel-ocr)
  zimbrel_test_build_options(test_wine_e2e <httplib.h> <nlohmann/json.hpp>)
  # One test: its cases share the prefix, the install and the Linux reference,
  # and run in order from the install to the uninstall.
  add_test(NAME wine_e2e COMMAND test_wine_e2e)
  set_tests_properties(wine_e2e PROPERTIES LABELS wine TIMEOUT 900 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
