# The Windows build cannot run here, but every source must compile for it:
# each folder of src/ is checked with Debian's mingw-w64 compiler in syntax
# mode, with the Windows half of the platform layer selected. The libraries'
# headers are reached through a folder of links of our own, so that none of
# the Linux system headers beside them can stand in for a Windows one.
find_program(ZIMBREL_MINGW_CXX x86_64-w64-mingw32-g++-posix)
# The sanitizer builds compile nothing differently for Windows: only the
# plain build runs these.
if(ZIMBREL_SANITIZE OR ZIMBREL_TSAN)
  return()
endif()
set(_zimbrel_mingw_inc "${CMAKE_BINARY_DIR}/mingw-include")
file(MAKE_DIRECTORY "${_zimbrel_mingw_inc}")
foreach(_hdr IN ITEMS nlohmann httplib.h leptonica unicode minizip zlib.h zconf.h qpdf png.h pngconf.h pnglibconf.h
                      jpeglib.h jmorecfg.h jerror.h webp gif_lib.h)
  if(EXISTS "/usr/include/${_hdr}" AND NOT EXISTS "${_zimbrel_mingw_inc}/${_hdr}")
    file(CREATE_LINK "/usr/include/${_hdr}" "${_zimbrel_mingw_inc}/${_hdr}" SYMBOLIC)
  endif()
endforeach()
# libjpeg's configuration header and libtiff's headers sit in the multiarch
# folder; their settings are those of any 64-bit build.
foreach(_hdr IN ITEMS jconfig.h tiffio.h tiff.h tiffconf.h tiffvers.h)
  if(EXISTS "/usr/include/x86_64-linux-gnu/${_hdr}" AND NOT EXISTS "${_zimbrel_mingw_inc}/${_hdr}")
    file(CREATE_LINK "/usr/include/x86_64-linux-gnu/${_hdr}" "${_zimbrel_mingw_inc}/${_hdr}" SYMBOLIC)
  endif()
endforeach()

# zimbrel_own_includes(TARGET OUT): the -I options of TARGET's own include
# roots (those of the rooms it links, all in the build tree), so that the
# Windows halves, which this build never compiles, keep to the layering too.
function(zimbrel_own_includes target out)
  set(dirs "$<FILTER:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,INCLUDE,^${PROJECT_BINARY_DIR}/>")
  set(${out} "-I$<JOIN:${dirs},$<SEMICOLON>-I>" PARENT_SCOPE)
endfunction()

get_property(_zimbrel_rooms GLOBAL PROPERTY ZIMBREL_ROOMS)
foreach(_room IN LISTS _zimbrel_rooms)
  get_target_property(_srcs zimbrel_${_room} ZIMBREL_WINDOWS_SOURCES)
  zimbrel_own_includes(zimbrel_${_room} _includes)
  if(ZIMBREL_MINGW_CXX)
    add_test(NAME windows_compile_${_room}
             COMMAND ${ZIMBREL_MINGW_CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Wshadow -Wno-restrict -Werror
                     ${_includes} -isystem "${_zimbrel_mingw_inc}" ${_srcs}
             COMMAND_EXPAND_LISTS)
    # Each check is one long compiler run over its whole folder: started
    # first, it overlaps the end-to-end tests instead of ending the run alone.
    set_tests_properties(windows_compile_${_room} PROPERTIES COST 100)
  else()
    add_test(NAME windows_compile_${_room}
             COMMAND ${CMAKE_COMMAND} -E echo "x86_64-w64-mingw32-g++-posix missing: run scripts/setup.sh")
    set_tests_properties(windows_compile_${_room} PROPERTIES WILL_FAIL TRUE)
  endif()
endforeach()
# main.cpp wires every room together; it is checked on its own.
if(ZIMBREL_MINGW_CXX)
  zimbrel_own_includes(zimbrel-ocr _includes)
  add_test(NAME windows_compile_main
           COMMAND ${ZIMBREL_MINGW_CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Wshadow -Wno-restrict -Werror
                   ${_includes} -isystem "${_zimbrel_mingw_inc}" "${PROJECT_SOURCE_DIR}/src/main.cpp"
           COMMAND_EXPAND_LISTS)
endif()
