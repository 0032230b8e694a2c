# What the Debian package ships, laid out as it installs it:
#   cmake --install BUILD --prefix /usr   (scripts/package.sh, with DESTDIR)
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS zimbrel-ocr RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
if(NOT UNIX)
  return()
endif()

set(_debian "${PROJECT_SOURCE_DIR}/packaging/debian")
install(FILES "${_debian}/zimbrel-ocr.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_debian}/zimbrel-ocr.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
# The menu's icon is the page's own, as drawn and at the sizes of the icon
# theme's fixed folders, for the menus and software centres that do not draw
# SVG themselves.
set(_icon_svg "${PROJECT_SOURCE_DIR}/src/web/page/icon.svg")
install(FILES "${_icon_svg}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" RENAME zimbrel-ocr.svg)
find_program(ZIMBREL_RSVG_CONVERT rsvg-convert REQUIRED)
set(_icon_pngs)
foreach(_size IN ITEMS 16 32 48 64 128 256)
  set(_png "${PROJECT_BINARY_DIR}/packaging/icons/${_size}/zimbrel-ocr.png")
  add_custom_command(OUTPUT "${_png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/packaging/icons/${_size}"
    COMMAND "${ZIMBREL_RSVG_CONVERT}" --width ${_size} --height ${_size} --keep-aspect-ratio --output "${_png}" "${_icon_svg}"
    DEPENDS "${_icon_svg}"
    VERBATIM)
  list(APPEND _icon_pngs "${_png}")
  install(FILES "${_png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps")
endforeach()
install(FILES "${_debian}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The manual page and the changelog are installed compressed, as Debian wants
# them; -n keeps the bytes free of the build's time.
find_program(ZIMBREL_GZIP gzip REQUIRED)
set(_man_gz "${PROJECT_BINARY_DIR}/packaging/zimbrel-ocr.1.gz")
set(_changelog_gz "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
foreach(_pair IN ITEMS "zimbrel-ocr.1|${_man_gz}" "changelog|${_changelog_gz}")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _in)
  list(GET _pair 1 _out)
  string(REGEX REPLACE "\\.gz$" "" _plain "${_out}")
  add_custom_command(OUTPUT "${_out}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${_debian}/${_in}" "${_plain}"
    COMMAND "${ZIMBREL_GZIP}" -9nf "${_plain}"
    DEPENDS "${_debian}/${_in}"
    VERBATIM)
endforeach()
add_custom_target(zimbrel_packaging_files ALL DEPENDS "${_man_gz}" "${_changelog_gz}" ${_icon_pngs})
install(FILES "${_man_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${_changelog_gz}" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
