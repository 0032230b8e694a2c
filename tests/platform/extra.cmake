# The Windows half of the platform layer cannot run here, but it must
# compile: each *_win.cpp is checked with Debian's mingw-w64 compiler.
find_program(ZIMBREL_MINGW_CXX x86_64-w64-mingw32-g++-posix)
file(GLOB _zimbrel_win_srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/platform/*_win.cpp")
foreach(_src IN LISTS _zimbrel_win_srcs)
  get_filename_component(_name "${_src}" NAME_WE)
  if(ZIMBREL_MINGW_CXX)
    add_test(NAME platform_mingw_${_name}
             COMMAND ${ZIMBREL_MINGW_CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Wshadow -Werror
                     -I "${PROJECT_SOURCE_DIR}/src" "${_src}")
  else()
    add_test(NAME platform_mingw_${_name}
             COMMAND ${CMAKE_COMMAND} -E echo "x86_64-w64-mingw32-g++-posix missing: run scripts/setup.sh")
    set_tests_properties(platform_mingw_${_name} PROPERTIES WILL_FAIL TRUE)
  endif()
endforeach()
