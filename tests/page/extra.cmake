# Browser tests of the page: Debian's Chromium driven by playwright-core
# (installed by scripts/setup.sh from package-lock.json) against the built program.
find_program(ZIMBREL_NODE node)
if(ZIMBREL_NODE)
  file(GLOB page_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/page/*.test.js")
  add_test(NAME page_browser
    COMMAND "${ZIMBREL_NODE}" --test --test-concurrency=1 ${page_tests}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/page")
  set_tests_properties(page_browser PROPERTIES
    ENVIRONMENT "ZIMBREL_EXE=$<TARGET_FILE:zimbrel-ocr>"
    TIMEOUT 900
    LABELS browser
    # The page's timing is what these tests watch: they run alone, not beside
    # the OCR-heavy end-to-end tests.
    RUN_SERIAL TRUE)
endif()
