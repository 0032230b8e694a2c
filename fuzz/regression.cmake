# Replays each fuzz target's committed corpus (fuzz/corpus/<name>/) as an
# ordinary test, without the fuzzer, in every build.
include("${PROJECT_SOURCE_DIR}/fuzz/targets.cmake")
foreach(name IN LISTS ZIMBREL_FUZZ_TARGETS)
  zimbrel_fuzz_program(fuzzreg ${name} "${PROJECT_SOURCE_DIR}/fuzz/regression_main.cpp")
  add_test(NAME fuzz_corpus_${name} COMMAND fuzzreg_${name} "${PROJECT_SOURCE_DIR}/fuzz/corpus/${name}")
  set_tests_properties(fuzz_corpus_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endforeach()
