# The lock analysis, checked on the build itself: each probe source uses a
# job's state in one way and is compiled (on demand, never by the default
# build) with clang's -Wthread-safety as an error, by a test that expects it
# to build or to be refused with the given message. The probe that builds
# shows that a refusal comes from the use, not from a broken probe. Other
# compilers have no such analysis: the tests exist in clang builds only.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  return()
endif()
# Each case: source|builds, or source|words of the refusal's message (a
# regular expression; no quote at either end, which a -D value loses).
set(_zimbrel_lock_cases
  "locked|builds"
  "unlocked_read|calling function 'state' requires holding mutex 'app\\.mu' exclusively"
  "unlocked_write|calling function 'state' requires holding mutex 'app\\.mu' exclusively"
  "other_mutex|calling function 'state' requires holding mutex 'app\\.mu' exclusively"
  "private_state|state_' is a private member of 'zimbrel::Job")
foreach(_case IN LISTS _zimbrel_lock_cases)
  string(FIND "${_case}" "|" _bar)
  string(SUBSTRING "${_case}" 0 ${_bar} _name)
  math(EXPR _bar "${_bar} + 1")
  string(SUBSTRING "${_case}" ${_bar} -1 _expect)
  set(_probe lock_probe_${_name})
  add_library(${_probe} OBJECT EXCLUDE_FROM_ALL "${CMAKE_CURRENT_LIST_DIR}/${_name}.cpp")
  target_link_libraries(${_probe} PRIVATE zimbrel_app)
  zimbrel_own_code(${_probe})
  target_compile_options(${_probe} PRIVATE -Wthread-safety -Werror)
  add_test(NAME lock_analysis_${_name}
           COMMAND "${CMAKE_COMMAND}" -DBUILD_DIR=${CMAKE_BINARY_DIR} -DTARGET=${_probe} "-DEXPECT=${_expect}"
                   -P "${CMAKE_CURRENT_LIST_DIR}/run_probe.cmake")
  # The probes are built in this build folder: one at a time.
  set_tests_properties(lock_analysis_${_name} PROPERTIES RESOURCE_LOCK zimbrel_build_folder LABELS lock_analysis
                                                         TIMEOUT 300)
endforeach()
