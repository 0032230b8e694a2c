# pdf.ttf, the text layer's font: the committed font is what tools/pdfttf
# builds, and real font readers accept it.
set(_font "${PROJECT_SOURCE_DIR}/src/pdf/fonts/pdf.ttf")
find_program(ZIMBREL_PYTHON3 python3 REQUIRED)
add_test(NAME pdf_layer_ttf_generated
         COMMAND ${ZIMBREL_PYTHON3} "${PROJECT_SOURCE_DIR}/tools/pdfttf/make_pdf_ttf.py" --check "${_font}")
# Debian's python3 carries fontTools (python3-fonttools); another python3
# first on PATH may not.
foreach(v RANGE 4)
  add_test(NAME pdf_slant${v}_ttf_generated
           COMMAND ${ZIMBREL_PYTHON3} "${PROJECT_SOURCE_DIR}/tools/pdfttf/make_pdf_ttf.py" --check --slant ${v}
                   "${PROJECT_SOURCE_DIR}/src/pdf/fonts/slant${v}.ttf")
endforeach()
find_program(ZIMBREL_DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(ZIMBREL_DEBIAN_PYTHON3)
  add_test(NAME pdf_layer_ttf_fonttools
           COMMAND ${ZIMBREL_DEBIAN_PYTHON3} "${CMAKE_CURRENT_LIST_DIR}/check_pdf_ttf.py" "${_font}")
endif()
find_program(ZIMBREL_FC_SCAN fc-scan REQUIRED)
add_test(NAME pdf_layer_ttf_fc_scan COMMAND ${ZIMBREL_FC_SCAN} --format "%{fontformat}:%{charset}\n" "${_font}")
set_tests_properties(pdf_layer_ttf_fc_scan PROPERTIES PASS_REGULAR_EXPRESSION "^TrueType:20\n$")

# Our PDF/A check on any file, for a look at an output by hand.
add_executable(pdfa-check "${CMAKE_CURRENT_LIST_DIR}/pdfa_check_main.cpp")
target_link_libraries(pdfa-check PRIVATE zimbrel_pdf)
zimbrel_own_code(pdfa-check)
