# Builds one layering probe and checks the outcome. Called with
#   -DBUILD_DIR=... -DTARGET=... -DHEADER=... -DEXPECT=builds|refused
# "refused" passes only when the compiler stopped at HEADER itself, not found,
# so that a probe broken in another way does not pass.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REPLACE "." "\\." header_re "${HEADER}")
if(EXPECT STREQUAL "builds")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TARGET} should build with ${HEADER} but failed:\n${out}")
  endif()
elseif(EXPECT STREQUAL "refused")
  if(rc EQUAL 0)
    message(FATAL_ERROR "${TARGET} built, but its room must not reach ${HEADER}")
  endif()
  # GCC: "probe_x.cpp:1:10: fatal error: app/app.h: No such file or directory";
  # clang: "probe_x.cpp:1:10: fatal error: 'app/app.h' file not found".
  if(NOT out MATCHES "probe_[a-z_]+\\.cpp:1:[0-9]+: fatal error: ('${header_re}' file not found|${header_re}: No such file)")
    message(FATAL_ERROR "${TARGET} failed, but not for want of ${HEADER}:\n${out}")
  endif()
else()
  message(FATAL_ERROR "EXPECT must be builds or refused, not '${EXPECT}'")
endif()
message(STATUS "${TARGET}: ${HEADER} ${EXPECT}, as it should")
