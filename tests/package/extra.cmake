# The Debian package, made from this build by scripts/package.sh: built and
# unpacked once (fixture), then checked by lintian, by its contents, its
# hardening and its bytes, and by running the unpacked program, and in a
# clean Debian 12 where one is cached. Only a plain Release build is packaged.
set(_zimbrel_pkg_out "${CMAKE_BINARY_DIR}/package-test")
set(_zimbrel_deb "${_zimbrel_pkg_out}/zimbrel-ocr_${PROJECT_VERSION}_amd64.deb")
set(_zimbrel_pkg_root "${_zimbrel_pkg_out}/root")
set(_zimbrel_pkg_checks "${CMAKE_CURRENT_LIST_DIR}/check_package.sh")

add_test(NAME package_build
         COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/make_package.sh" "${CMAKE_BINARY_DIR}" "${_zimbrel_pkg_out}")
set_tests_properties(package_build PROPERTIES FIXTURES_SETUP zimbrel_deb LABELS package TIMEOUT 300)

add_test(NAME package_lintian COMMAND bash "${_zimbrel_pkg_checks}" lintian "${_zimbrel_deb}")
add_test(NAME package_contents COMMAND bash "${_zimbrel_pkg_checks}" contents "${_zimbrel_deb}" "${_zimbrel_pkg_root}")
add_test(NAME package_hardening COMMAND bash "${_zimbrel_pkg_checks}" hardening "${_zimbrel_pkg_root}")
# The quick half of reproducibility: the same build packaged again gives the
# same bytes. Two whole builds of one commit: scripts/reproducible.sh.
add_test(NAME package_reproducible
         COMMAND bash "${_zimbrel_pkg_checks}" reproducible "${_zimbrel_deb}" "${CMAKE_BINARY_DIR}")
set_tests_properties(package_lintian package_contents package_hardening package_reproducible
                     PROPERTIES FIXTURES_REQUIRED zimbrel_deb LABELS package TIMEOUT 300)

# The package installed by apt on a clean Debian 12, run and purged there.
# Runs only where the minimal system is cached (tests/package/chroot.sh
# prepare makes it, about a minute) and as root; skipped otherwise.
add_test(NAME package_chroot COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/chroot.sh" test "${_zimbrel_deb}")
set_tests_properties(package_chroot PROPERTIES FIXTURES_REQUIRED zimbrel_deb LABELS package TIMEOUT 900
                                               SKIP_RETURN_CODE 77)

add_executable(test_package "${CMAKE_CURRENT_LIST_DIR}/installed_test.cpp")
target_link_libraries(test_package PRIVATE zimbrel_e2e_harness GTest::gtest GTest::gtest_main Threads::Threads)
zimbrel_own_code(test_package)
target_include_directories(test_package PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
add_dependencies(test_package zimbrel-ocr)
gtest_discover_tests(test_package DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 600 LABELS package FIXTURES_REQUIRED zimbrel_deb
                                ENVIRONMENT "ZIMBREL_PACKAGE_ROOT=${_zimbrel_pkg_root}")
