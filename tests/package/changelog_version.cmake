# The Debian changelog's newest entry is the project's version:
#   -DCHANGELOG=packaging/debian/changelog -DVERSION=<project version>
file(STRINGS "${CHANGELOG}" first LIMIT_COUNT 1)
if(NOT first MATCHES "^zimbrel-ocr \\(([^)]+)\\) ")
  message(FATAL_ERROR "the first line of ${CHANGELOG} names no zimbrel-ocr version: ${first}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "the build is version ${VERSION} but ${CHANGELOG} ends at ${CMAKE_MATCH_1}")
endif()
message(STATUS "changelog and build agree on ${VERSION}")
