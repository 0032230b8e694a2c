# zimbrel_room(ROOM
#   SOURCES  files built everywhere...
#   POSIX    files built on POSIX systems only...
#   WINDOWS  files built for Windows only...
#   ROOMS    the rooms of ours it uses...
#   LIBS     third-party libraries its headers or sources use...)
#
# Builds src/ROOM as the static library zimbrel_ROOM. Its sources are named
# one by one (a new file is a new line in its folder's CMakeLists.txt, which
# also re-runs the configuration).
#
# Includes are spelled "room/header.h". A room's include root is a folder of
# the build tree that holds nothing but a link named ROOM to src/ROOM, so a
# source reaches exactly the headers of its own room and of the rooms it
# links: including any other room's header fails to compile.
#
# The Windows sources are kept on the target (ZIMBREL_WINDOWS_SOURCES), and the
# room in the global list ZIMBREL_ROOMS, for the Windows compile checks of the
# tests.
function(zimbrel_room room)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;POSIX;WINDOWS;ROOMS;LIBS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zimbrel_room(${room}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(name zimbrel_${room})
  if(WIN32)
    set(srcs ${arg_SOURCES} ${arg_WINDOWS})
  else()
    set(srcs ${arg_SOURCES} ${arg_POSIX})
  endif()
  list(TRANSFORM srcs PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  set(win_srcs ${arg_SOURCES} ${arg_WINDOWS})
  list(TRANSFORM win_srcs PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")

  add_library(${name} STATIC ${srcs})
  zimbrel_include_root(${room} "${CMAKE_CURRENT_SOURCE_DIR}" root)
  target_include_directories(${name} PUBLIC "${root}")
  list(TRANSFORM arg_ROOMS PREPEND zimbrel_ OUTPUT_VARIABLE room_libs)
  target_link_libraries(${name} PUBLIC ${room_libs} ${arg_LIBS})
  zimbrel_own_code(${name} CHECKED)
  set_target_properties(${name} PROPERTIES ZIMBREL_WINDOWS_SOURCES "${win_srcs}")
  set_property(GLOBAL APPEND PROPERTY ZIMBREL_ROOMS ${room})
endfunction()

# zimbrel_include_root(ROOM DIR OUT): sets OUT to ROOM's include root, made on
# first use: <build>/include/ROOM/ROOM links to DIR, the room's source folder.
function(zimbrel_include_root room dir out)
  set(root "${PROJECT_BINARY_DIR}/include/${room}")
  set(link "${root}/${room}")
  get_filename_component(target "${dir}" ABSOLUTE)
  if(IS_SYMLINK "${link}")
    file(READ_SYMLINK "${link}" current)
  endif()
  # Remade when the source folder has moved since.
  if(NOT current STREQUAL target)
    file(REMOVE "${link}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
  endif()
  set(${out} "${root}" PARENT_SCOPE)
endfunction()
