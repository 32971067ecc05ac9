# VM proxy service tests; included from tests/CMakeLists.txt (which provides GTest and
# GoogleTest's gtest_discover_tests). The handler and wrapper tests run the real gRPC server on
# a free loopback port and call it through the generated client stub.
file(GLOB SERVICE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(service_tests ${SERVICE_TEST_SOURCES})
target_include_directories(service_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(service_tests PRIVATE basic_service_schema GTest::gtest GTest::gtest_main)
gtest_discover_tests(service_tests DISCOVERY_TIMEOUT 60)

# End to end: the built daemon against the vSphere simulator and the VDDK stand-in.
file(GLOB PROXY_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/proxy/*_test.cpp)
add_executable(proxy_tests ${PROXY_TEST_SOURCES})
target_include_directories(proxy_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(proxy_tests PRIVATE basic_service_schema vmware_proxy_core vcsim_fixture
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(proxy_tests PRIVATE VMWARE_PROXY_EXE="$<TARGET_FILE:vmware_proxy>")
add_dependencies(proxy_tests vmware_proxy)
gtest_discover_tests(proxy_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS slow)
