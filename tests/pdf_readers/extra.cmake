# The PDF reader harness (read.mjs: Poppler's pdftotext, MuPDF's mutool, pdf.js
# and PDFium from the npm packages that scripts/setup.sh installs here from
# package-lock.json), checked on a fixture it writes with python3.
find_program(ZIMBREL_NODE node)
find_program(ZIMBREL_PYTHON3 python3)
if(ZIMBREL_NODE AND ZIMBREL_PYTHON3)
  add_test(NAME pdf_readers_harness
    COMMAND "${ZIMBREL_NODE}" --test --test-reporter=tap readers.test.mjs
    WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}")
  set_tests_properties(pdf_readers_harness PROPERTIES
    ENVIRONMENT "PYTHON3=${ZIMBREL_PYTHON3}"
    TIMEOUT 120
    LABELS pdf_readers)
endif()
