# Runs the Windows test program under Wine, in the prefix named by
# WINEPREFIX (the build folder's own; the first start creates it).
# Windows need a display driver, and the build machines have no display:
# the prefix is given Wine's null driver once. It takes effect only for a
# desktop started after the setting, so the prefix's server is let stop
# (it stays a few seconds after its last program) before the tests start.
# Called with -DWINE64=... -DWINESERVER=... -DTEST_PROGRAM=...
set(_user_reg "$ENV{WINEPREFIX}/user.reg")
set(_has_null FALSE)
if(EXISTS "${_user_reg}")
  file(STRINGS "${_user_reg}" _graphics REGEX "^\"Graphics\"=\"null\"$")
  if(_graphics)
    set(_has_null TRUE)
  endif()
endif()
if(NOT _has_null)
  execute_process(COMMAND "${WINE64}" reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not set Wine's null display driver: ${_rc}")
  endif()
  execute_process(COMMAND "${WINESERVER}" -w)
endif()
execute_process(COMMAND "${WINE64}" "${TEST_PROGRAM}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${TEST_PROGRAM} failed: ${_rc}")
endif()
