# VM proxy service tests; included from tests/CMakeLists.txt (which provides GTest and
# gtest_add_suites of tests/fixtures/gtest_suites.cmake). The handler and wrapper tests run the real gRPC server on
# a free loopback port and call it through the generated client stub.
file(GLOB SERVICE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(service_tests ${SERVICE_TEST_SOURCES})
target_include_directories(service_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
# zlib makes the compressed requests that the wrapper test sends.
find_package(ZLIB REQUIRED)
target_link_libraries(service_tests PRIVATE basic_service_schema ZLIB::ZLIB GTest::gtest
                      GTest::gtest_main)
# One process per suite: a suite's server and provider start once.
gtest_add_suites(service_tests)

# End to end: the built daemon against the vSphere simulator and the VDDK stand-in.
file(GLOB PROXY_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/proxy/*_test.cpp)
add_executable(proxy_tests ${PROXY_TEST_SOURCES})
target_include_directories(proxy_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(proxy_tests PRIVATE basic_service_schema vmware_proxy_core vcsim_fixture
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(proxy_tests PRIVATE VMWARE_PROXY_EXE="$<TARGET_FILE:vmware_proxy>")
add_dependencies(proxy_tests vmware_proxy)
# One process per suite, each starting its simulator and daemon once; all of it is slow.
gtest_add_suites(proxy_tests LABELS slow)
