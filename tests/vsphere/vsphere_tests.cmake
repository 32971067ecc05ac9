# vSphere access library tests; included from tests/CMakeLists.txt (which provides GTest and
# GoogleTest's gtest_discover_tests).
file(GLOB VSPHERE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(vsphere_tests ${VSPHERE_TEST_SOURCES})
target_link_libraries(vsphere_tests PRIVATE vmware_libs GTest::gtest GTest::gtest_main)
gtest_discover_tests(vsphere_tests DISCOVERY_TIMEOUT 60)
target_link_libraries(vsphere_tests PRIVATE vcsim_fixture)
