# Browser tests of the page: Debian's Chromium driven by playwright-core
# (installed by scripts/setup.sh from package-lock.json) against the built program.
find_program(ZIMBREL_NODE node)
if(ZIMBREL_NODE)
  # zimbrel_page_test(NAME files...): one CTest entry running the files, one
  # file after the other, against the build's program.
  function(zimbrel_page_test name)
    list(TRANSFORM ARGN PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/page/")
    add_test(NAME ${name}
      COMMAND "${ZIMBREL_NODE}" --test --test-concurrency=1 ${ARGN}
      WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/page")
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "ZIMBREL_EXE=$<TARGET_FILE:zimbrel-ocr>;ZIMBREL_VERSION=${PROJECT_VERSION}"
      TIMEOUT 900
      LABELS browser)
  endfunction()

  # The page's timing is what these watch (the progress of real OCR runs,
  # what a poll brings within a bound, a program gone or quitting): they run
  # alone, not beside the OCR-heavy end-to-end tests. One file per line, sorted.
  zimbrel_page_test(page_browser_timing
    jobs.test.js
    messages.test.js
    progress.test.js
    screens.test.js
    start.test.js
    views.test.js)
  set_tests_properties(page_browser_timing PROPERTIES RUN_SERIAL TRUE)

  # These look at saved jobs, or at a finished one, with no bound tighter
  # than a slow machine needs: they run beside the other tests, started
  # early so that they do not end the run alone. One file per line, sorted.
  zimbrel_page_test(page_browser
    a11y.test.js
    feedback.test.js
    review.test.js
    seeded.test.js)
  set_tests_properties(page_browser PROPERTIES COST 1000)
endif()
