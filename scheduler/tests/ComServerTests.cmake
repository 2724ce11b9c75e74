# Tests of the executive frame, the scheduler executive object and the COM server. Included
# from scheduler/comserver/ComServer.cmake; paths are relative to scheduler/.

# The frame and the COM objects, on Tempora's objects linked into the test.
mendwell_test(NAME tempora_executive_tests
  SOURCES
    tests/ExecutiveTest.cpp
    tests/ComObjectTest.cpp
    tests/HandOverRecorder.cpp
    tests/SchedulerKeys.cpp
  LINK Tempora_core Quillet_Registry_core)

# Tempora.dll loaded by file and reached through its exports only, as the COM runtime does.
mendwell_test(NAME tempora_comserver_tests
  SOURCES
    tests/ComServerTest.cpp
    tests/HandOverRecorder.cpp
    tests/SchedulerKeys.cpp
  LINK Afx Remedian oleaut32 ole32 uuid)
# Tempora is reached through COM, not linked: only its declarations are used.
target_link_libraries(tempora_comserver_tests PRIVATE Tempora_headers)
add_dependencies(tempora_comserver_tests Tempora)

# A host that imports nothing of the project; the host test runs a copy of it from elsewhere.
add_executable(tempora_host tests/TemporaHost.cpp)
# Tempora is reached through COM, not linked: only its declarations are used.
target_link_libraries(tempora_host PRIVATE Tempora_headers)
target_link_libraries(tempora_host PRIVATE mendwell_windows mendwell_scratch_hive mendwell_registry ole32 advapi32)
target_link_options(tempora_host PRIVATE -static)
mendwell_warnings(tempora_host)

# Registration and the host test change HKEY_CLASSES_ROOT, which every test of the Wine prefix
# shares: they run one at a time (a resource lock), each case in a process of its own.
mendwell_test(NAME tempora_registration_tests
  SOURCES
    tests/RegistrationTest.cpp
    tests/HostTest.cpp
    tests/ComRegistrationState.cpp
    tests/SchedulerKeys.cpp
  LINK Afx ole32 oleaut32 uuid
  TIMEOUT 120
  RESOURCE_LOCK tempora_com_registration)
# Tempora is reached through COM, not linked: only its declarations are used.
target_link_libraries(tempora_registration_tests PRIVATE Tempora_headers)
add_dependencies(tempora_registration_tests Tempora tempora_host)
