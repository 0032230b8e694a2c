# Builds one lock-analysis probe and checks the outcome. Called with
#   -DBUILD_DIR=... -DTARGET=... -DEXPECT=builds|<message of the refusal>
# A refusal passes only with its own message, so that a probe broken in
# another way does not pass.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "builds")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TARGET} should build but failed:\n${out}")
  endif()
elseif(rc EQUAL 0)
  message(FATAL_ERROR "${TARGET} built, but the analysis must refuse it")
elseif(NOT out MATCHES "error: [^\n]*${EXPECT}")
  message(FATAL_ERROR "${TARGET} failed, but not with \"${EXPECT}\":\n${out}")
endif()
message(STATUS "${TARGET}: ${EXPECT}, as it should")
