# Build rules shared by every module of the project.
#
#  mendwell_module(NAME <dll> DEFINE <macro> SOURCES ... [ENTRY <dllmain.cpp>] [LINK ...]
#                  [DESCRIPTION <text>] [RC <extra .rc files>])
#      Compiles SOURCES once as the object library <dll>_core (which unit tests link) and
#      builds <dll>.dll on top of it. <macro> is defined for both, so the module's headers
#      export its classes.
#  mendwell_test(NAME <exe> SOURCES ... [LINK ...])
#      A GoogleTest program run under Wine through ctest; every test case runs in its own
#      process with its own HKEY_CURRENT_USER and temporary directory (tests/support).

add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX STRICT)
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wall> $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>)

if(MENDWELL_ARCH STREQUAL "x64")
  # One self-contained runtime per module: imports are Windows system DLLs and our own.
  add_link_options(-static)
else()
  # A statically linked runtime on x86 cannot carry a C++ exception from one module to
  # another, so the GCC runtime ships as DLLs beside our binaries.
  add_link_options(-shared-libgcc -Wl,--enable-stdcall-fixup)
  set(MENDWELL_RUNTIME_DLLS)
  foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "GCC runtime ${dll} not found (got '${path}')")
    endif()
    file(COPY "${path}" DESTINATION ${MENDWELL_BIN_DIR})
  endforeach()
endif()

function(mendwell_warnings target)
  if(MENDWELL_WERROR)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
  endif()
endfunction()

# A VERSIONINFO resource for a DLL or program, so Explorer and installers can tell what it is.
function(mendwell_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(MW_FILE_EXT "exe")
    set(MW_FILE_TYPE "VFT_APP")
  else()
    set(MW_FILE_EXT "dll")
    set(MW_FILE_TYPE "VFT_DLL")
  endif()
  set(MW_NAME ${target})
  set(MW_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

function(mendwell_module)
  cmake_parse_arguments(M "" "NAME;DEFINE;ENTRY;DESCRIPTION;DEF" "SOURCES;LINK;INCLUDES;RC" ${ARGN})
  add_library(${M_NAME}_core OBJECT ${M_SOURCES})
  target_compile_definitions(${M_NAME}_core PUBLIC ${M_DEFINE})
  target_include_directories(${M_NAME}_core PUBLIC ${M_INCLUDES})
  target_link_libraries(${M_NAME}_core PUBLIC ${M_LINK} mendwell_internal)
  mendwell_warnings(${M_NAME}_core)

  add_library(${M_NAME} SHARED ${M_ENTRY} ${M_RC})
  if(M_DEF)
    target_sources(${M_NAME} PRIVATE ${M_DEF})
  endif()
  target_link_libraries(${M_NAME} PRIVATE ${M_NAME}_core)
  target_link_libraries(${M_NAME} PUBLIC ${M_LINK})
  target_compile_definitions(${M_NAME} PRIVATE ${M_DEFINE})
  target_include_directories(${M_NAME} PUBLIC ${M_INCLUDES})
  set_target_properties(${M_NAME} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  mendwell_warnings(${M_NAME})
  if(NOT M_DESCRIPTION)
    set(M_DESCRIPTION ${M_NAME})
  endif()
  mendwell_version_resource(${M_NAME} "${M_DESCRIPTION}")
endfunction()

function(mendwell_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LINK" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LINK} mendwell_test_support mendwell_internal GTest::gtest)
  mendwell_warnings(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    TEST_PREFIX "${MENDWELL_ARCH}."
    # A test passes only when GoogleTest says so: a test process that dies without its
    # verdict (some crashes under Wine end the process with status 0) must not count.
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${MENDWELL_ARCH}
               PASS_REGULAR_EXPRESSION "\\[ +OK \\]"
               FAIL_REGULAR_EXPRESSION "\\[ +FAILED +\\]")
endfunction()
