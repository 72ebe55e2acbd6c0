# The Debian package and the user install, checked from outside as a user's
# system meets them. The package tests share one package, made by the first.
pkg_check_modules(KORVID_LILV REQUIRED IMPORTED_TARGET lilv-0)
add_executable(korvid_lv2_host_check "${CMAKE_CURRENT_LIST_DIR}/../../tools/Lv2HostCheck.cpp")
target_link_libraries(korvid_lv2_host_check PRIVATE PkgConfig::KORVID_LILV)

get_target_property(KORVID_TEST_LV2URI korvid JUCE_LV2URI)
set(KORVID_PACKAGING_TEST_ENV
    "KORVID_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "KORVID_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "KORVID_ARTEFACTS=${CMAKE_BINARY_DIR}/korvid_artefacts/$<CONFIG>"
    "KORVID_LV2URI=${KORVID_TEST_LV2URI}"
    "KORVID_LV2_HOST_CHECK=$<TARGET_FILE:korvid_lv2_host_check>"
    "KORVID_INTEGRATION_TESTS=$<TARGET_FILE:korvid_integration_tests>")

foreach(test IN ITEMS DebianPackage PackagedPlugins UserInstall)
    add_test(NAME Packaging.${test} COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/${test}.sh")
    set_tests_properties(Packaging.${test} PROPERTIES
        LABELS integration
        ENVIRONMENT "${KORVID_PACKAGING_TEST_ENV}")
endforeach()
set_tests_properties(Packaging.DebianPackage PROPERTIES FIXTURES_SETUP korvid_package)
set_tests_properties(Packaging.PackagedPlugins PROPERTIES FIXTURES_REQUIRED korvid_package)
