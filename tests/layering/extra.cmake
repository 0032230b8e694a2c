# The layering, checked on the build itself: a probe source that includes one
# header, compiled with a room's include roots, once per case, built on demand (never by the default
# build) by a test that expects it to build or to be refused the header.
# Each case: name|room|header|builds or refused. The allowed cases show that
# a probe builds at all, so that a refusal means the header was out of reach.
set(_zimbrel_layering_cases
  "app_pipeline|app|pipeline/pipeline.h|refused"
  "app_platform|app|platform/platform.h|builds"
  "arabic_digits_app|arabic_digits|app/records.h|refused"
  "arabic_digits_own|arabic_digits|arabic_digits/arabic_digits.h|builds"
  "docx_app|docx|app/app.h|refused"
  "docx_base|docx|base/error.h|builds"
  "docx_own|docx|docx/docx.h|builds"
  "engine_web|engine|web/web.h|refused"
  "pipeline_engine|pipeline|engine/engine.h|builds"
  "platform_app|platform|app/app.h|refused"
  "platform_base|platform|base/error.h|builds")
foreach(_case IN LISTS _zimbrel_layering_cases)
  string(REPLACE "|" ";" _case "${_case}")
  list(GET _case 0 _name)
  list(GET _case 1 _room)
  list(GET _case 2 _header)
  list(GET _case 3 _expect)
  set(_probe layering_probe_${_name})
  # Written in a folder of its own, beside no room's headers.
  set(_source "${CMAKE_CURRENT_BINARY_DIR}/layering/probe_${_name}.cpp")
  file(CONFIGURE OUTPUT "${_source}" CONTENT "#include \"${_header}\"\n")
  add_library(${_probe} OBJECT EXCLUDE_FROM_ALL "${_source}")
  target_link_libraries(${_probe} PRIVATE zimbrel_${_room})
  zimbrel_own_code(${_probe})
  add_test(NAME layering_${_name}
           COMMAND "${CMAKE_COMMAND}" -DBUILD_DIR=${CMAKE_BINARY_DIR} -DTARGET=${_probe} -DHEADER=${_header}
                   -DEXPECT=${_expect} -P "${CMAKE_CURRENT_LIST_DIR}/run_probe.cmake")
  # The probes are built in this build folder: one at a time.
  set_tests_properties(layering_${_name} PROPERTIES RESOURCE_LOCK zimbrel_build_folder LABELS layering TIMEOUT 300)
endforeach()
