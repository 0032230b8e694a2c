# The fuzz targets: each fuzz/<name>.cpp with the libraries it needs. Shared
# by the libFuzzer build (fuzz/CMakeLists.txt) and the corpus replay tests
# (fuzz/regression.cmake).
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)

# One target per line, sorted: fuzz/<name>.cpp.
set(ZIMBREL_FUZZ_TARGETS
  digits_glyphs
  digits_rewrite
  docx_pages
  image_frames
  request_object
  saved_state
  tool_pages
  tool_rotate
  upload)

function(zimbrel_fuzz_libs name out)
  if(name MATCHES "^digits_")
    set(libs zimbrel_arabic_digits)
  elseif(name STREQUAL "saved_state")
    set(libs zimbrel_app)
  elseif(name STREQUAL "request_object" OR name STREQUAL "upload")
    set(libs zimbrel_web zimbrel_app PkgConfig::HTTPLIB)
  elseif(name STREQUAL "image_frames")
    set(libs zimbrel_image)
  elseif(name STREQUAL "docx_pages")
    set(libs zimbrel_docx zimbrel_platform PkgConfig::EXPAT PkgConfig::MINIZIP)
  else()
    set(libs zimbrel_pipeline)
  endif()
  set(${out} ${libs} Threads::Threads PARENT_SCOPE)
endfunction()

# One program of `name`'s target with `main_sources` supplying main.
function(zimbrel_fuzz_program prefix name)
  zimbrel_fuzz_libs(${name} libs)
  add_executable(${prefix}_${name} "${PROJECT_SOURCE_DIR}/fuzz/${name}.cpp" ${ARGN})
  target_include_directories(${prefix}_${name} PRIVATE "${PROJECT_SOURCE_DIR}/fuzz")
  target_link_libraries(${prefix}_${name} PRIVATE ${libs})
  zimbrel_own_code(${prefix}_${name})
endfunction()
