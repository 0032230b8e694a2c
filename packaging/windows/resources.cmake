# Makes a Windows program of `target`: linked for the desktop (no console
# window when started from the menu) and given its resources, the icon
# rendered from the SVG at build time, the version information and the
# application manifest.
#   zimbrel_windows_resources(TARGET VERSION 1.0.0 ICON path/to/icon.svg)
# The version is the project's; the product name is fixed here.
set(_zimbrel_windows_dir "${CMAKE_CURRENT_LIST_DIR}")

function(zimbrel_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;ICON" "")
  if(NOT arg_VERSION OR NOT arg_ICON)
    message(FATAL_ERROR "zimbrel_windows_resources needs VERSION and ICON")
  endif()
  find_program(ZIMBREL_RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(ZIMBREL_ICOTOOL icotool REQUIRED)

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}-resources")
  file(MAKE_DIRECTORY "${out}")
  # Windows wants four numbers; missing ones are 0.
  string(REPLACE "." ";" parts "${arg_VERSION}")
  list(LENGTH parts n)
  while(n LESS 4)
    list(APPEND parts 0)
    math(EXPR n "${n} + 1")
  endwhile()
  list(SUBLIST parts 0 4 parts)
  list(JOIN parts "," ZIMBREL_RC_VERSION_COMMAS)
  list(JOIN parts "." ZIMBREL_RC_VERSION_DOTS)
  set(ZIMBREL_RC_VERSION "${arg_VERSION}")
  set(ZIMBREL_RC_PRODUCT "Zimbrel PDF OCR")
  get_target_property(ZIMBREL_RC_NAME ${target} OUTPUT_NAME)
  if(NOT ZIMBREL_RC_NAME)
    set(ZIMBREL_RC_NAME "${target}")
  endif()
  set(ZIMBREL_RC_ICON "${out}/${target}.ico")
  set(ZIMBREL_RC_MANIFEST "${out}/app.manifest")

  add_custom_command(
    OUTPUT "${ZIMBREL_RC_ICON}"
    COMMAND bash "${_zimbrel_windows_dir}/make-icon.sh" "${arg_ICON}" "${ZIMBREL_RC_ICON}"
    DEPENDS "${arg_ICON}" "${_zimbrel_windows_dir}/make-icon.sh"
    COMMENT "Rendering the icon of ${target}"
    VERBATIM)
  configure_file("${_zimbrel_windows_dir}/app.manifest.in" "${ZIMBREL_RC_MANIFEST}" @ONLY)
  configure_file("${_zimbrel_windows_dir}/resources.rc.in" "${out}/resources.rc" @ONLY)
  set_source_files_properties("${out}/resources.rc" PROPERTIES OBJECT_DEPENDS
                              "${ZIMBREL_RC_ICON};${ZIMBREL_RC_MANIFEST}")
  target_sources(${target} PRIVATE "${out}/resources.rc")
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()
