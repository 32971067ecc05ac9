# vSphere access library tests; included from tests/CMakeLists.txt (which provides GTest and
# gtest_add_suites of tests/fixtures/gtest_suites.cmake).
file(GLOB VSPHERE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(vsphere_tests ${VSPHERE_TEST_SOURCES})
target_link_libraries(vsphere_tests PRIVATE vmware_libs vcsim_fixture GTest::gtest
                      GTest::gtest_main)
# One simulator per suite process. The cases that wait on vSphere tasks (the client polls a
# task every 2 s) or on the task wait limit run apart, labelled slow.
gtest_add_suites(vsphere_tests SLOW
  VsWsUtilTest.SnapshotsWithTheSameNameAreToldApartByReference
  VsWsUtilHardEndsTest.SharedUuidAndFailedTask
  VsWsUtilHardEndsTest.TaskThatNeverEndsHitsTheWaitLimit
  VsWsUtilHardEndsTest.ChangedAreaAnswerThatDoesNotAdvanceEndsTheLoop
  VsWsUtilInfoTest.VmDetailLiveAndAsOfSnapshot
  VsWsUtilInfoTest.ChangedAreasWholeDiskAndSinceAChangeId
  VsWsUtilInventoryTest.CreatePowerReconfigureAndDeleteAMachine)
