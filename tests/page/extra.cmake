# Browser tests of the page: Debian's Chromium driven by playwright-core
# (installed by scripts/setup.sh from package-lock.json) against the built program.
find_program(ZIMBREL_NODE node)
if(ZIMBREL_NODE)
  # One test file per line, sorted.
  set(page_tests
    "${CMAKE_CURRENT_SOURCE_DIR}/page/a11y.test.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/page/feedback.test.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/page/jobs.test.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/page/messages.test.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/page/progress.test.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/page/review.test.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/page/screens.test.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/page/seeded.test.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/page/start.test.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/page/views.test.js")
  add_test(NAME page_browser
    COMMAND "${ZIMBREL_NODE}" --test --test-concurrency=1 ${page_tests}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/page")
  set_tests_properties(page_browser PROPERTIES
    ENVIRONMENT "ZIMBREL_EXE=$<TARGET_FILE:zimbrel-ocr>;ZIMBREL_VERSION=${PROJECT_VERSION}"
    TIMEOUT 900
    LABELS browser
    # The page's timing is what these tests watch: they run alone, not beside
    # the OCR-heavy end-to-end tests.
    RUN_SERIAL TRUE)
endif()
