# Build rules shared by every module of the project.
#
#  mendwell_module(NAME <dll> DEFINE <macro> SOURCES ... [ENTRY <dllmain.cpp>] [LINK ...]
#                  [HEADERS <headers target>...] [INCLUDES <folder>...]
#                  [INTERNAL <helper target>...]
#                  [DESCRIPTION <text>] [RC <extra .rc files>] [DEF <file.def>])
#      Compiles SOURCES once as the object library <dll>_core (which unit tests link) and
#      builds <dll>.dll on top of it, with the alias Mendwell::<dll> and an install rule.
#      <macro> is defined for both, so the module's headers export its classes. HEADERS (the
#      module's public headers, cmake/PublicHeaders.cmake) and INCLUDES reach every target that
#      links the module; INTERNAL are the internal helpers its sources use (mendwell_internal
#      unless given).
#  mendwell_test(NAME <exe> SOURCES ... [LINK ...] [TIMEOUT <s>] [RESOURCE_LOCK <name>])
#      A GoogleTest program run under Wine through ctest; every test case runs in its own
#      process with its own HKEY_CURRENT_USER and temporary directory (tests/support). Cases
#      that share a RESOURCE_LOCK run one at a time.
#      A module must have its line in the table of parts (cmake/ProductParts.txt).
#  mendwell_program(NAME <exe> SOURCES ... [LINK ...] [DESCRIPTION <text>])
#      A program of the product (shipped by the installers when the table of parts has its
#      line) or a helper of the tests.
#  What the installers build and ship is the table of parts (cmake/ProductParts.cmake): each
#  part's target gets its install rule here.
#  mendwell_warnings(<target>)
#      Gives a target that is made some other way the project's compile and link options.

# The table of the product's parts, which decides what is installed.
include(${CMAKE_CURRENT_LIST_DIR}/ProductParts.cmake)

# The project's compile and link options, carried by one target that every target links.
add_library(mendwell_options INTERFACE)
add_library(Mendwell::options ALIAS mendwell_options)
target_compile_definitions(mendwell_options INTERFACE
  _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX STRICT)
target_compile_options(mendwell_options INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall> $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>
  $<$<AND:$<BOOL:${MENDWELL_WERROR}>,$<COMPILE_LANGUAGE:C,CXX>>:-Werror>)

if(MENDWELL_ARCH STREQUAL "x64")
  # One self-contained runtime per module: imports are Windows system DLLs and our own.
  target_link_options(mendwell_options INTERFACE -static)
else()
  # A statically linked runtime on x86 cannot carry a C++ exception from one module to
  # another, so the GCC runtime ships as DLLs beside our binaries, copied there by the build.
  target_link_options(mendwell_options INTERFACE -shared-libgcc -Wl,--enable-stdcall-fixup)
  set(MENDWELL_RUNTIME_DLLS "")
  foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "GCC runtime ${dll} not found (got '${path}')")
    endif()
    list(APPEND MENDWELL_RUNTIME_DLLS "${path}")
  endforeach()
  add_custom_target(mendwell_runtime_dlls ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MENDWELL_BIN_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${MENDWELL_RUNTIME_DLLS} ${MENDWELL_BIN_DIR}
    COMMENT "Copying the GCC runtime DLLs beside the binaries"
    VERBATIM)
  install(FILES ${MENDWELL_RUNTIME_DLLS} DESTINATION bin COMPONENT runtime)
endif()

function(mendwell_warnings target)
  target_link_libraries(${target} PRIVATE mendwell_options)
  if(TARGET mendwell_runtime_dlls)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
      add_dependencies(${target} mendwell_runtime_dlls)
    endif()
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
  cmake_parse_arguments(M "" "NAME;DEFINE;ENTRY;DESCRIPTION;DEF"
                        "SOURCES;LINK;HEADERS;INCLUDES;INTERNAL;RC" ${ARGN})
  if(NOT M_INTERNAL)
    set(M_INTERNAL mendwell_internal)
  endif()
  add_library(${M_NAME}_core OBJECT ${M_SOURCES})
  target_compile_definitions(${M_NAME}_core PUBLIC ${M_DEFINE})
  target_include_directories(${M_NAME}_core PUBLIC ${M_INCLUDES})
  target_link_libraries(${M_NAME}_core PUBLIC ${M_LINK} ${M_HEADERS} ${M_INTERNAL})
  mendwell_warnings(${M_NAME}_core)

  add_library(${M_NAME} SHARED ${M_ENTRY} ${M_RC})
  if(M_DEF)
    target_sources(${M_NAME} PRIVATE ${M_DEF})
  endif()
  target_link_libraries(${M_NAME} PRIVATE ${M_NAME}_core)
  target_link_libraries(${M_NAME} PUBLIC ${M_LINK} ${M_HEADERS})
  target_compile_definitions(${M_NAME} PRIVATE ${M_DEFINE})
  target_include_directories(${M_NAME} PUBLIC ${M_INCLUDES})
  set_target_properties(${M_NAME} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  mendwell_warnings(${M_NAME})
  if(NOT M_DESCRIPTION)
    set(M_DESCRIPTION ${M_NAME})
  endif()
  mendwell_version_resource(${M_NAME} "${M_DESCRIPTION}")
  add_library(Mendwell::${M_NAME} ALIAS ${M_NAME})
  if(NOT M_NAME IN_LIST MENDWELL_PARTS)
    message(FATAL_ERROR "the module ${M_NAME} has no line in ${MENDWELL_PARTS_FILE}")
  endif()
  install(TARGETS ${M_NAME} RUNTIME DESTINATION bin COMPONENT runtime
                            ARCHIVE DESTINATION lib COMPONENT development)
endfunction()

function(mendwell_program)
  cmake_parse_arguments(P "INSTALL" "NAME;DESCRIPTION" "SOURCES;LINK" ${ARGN})
  if(P_INSTALL)
    message(FATAL_ERROR "${P_NAME}: a program ships by its line in ${MENDWELL_PARTS_FILE}, not by INSTALL")
  endif()
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_LINK} mendwell_internal)
  mendwell_warnings(${P_NAME})
  if(NOT P_DESCRIPTION)
    set(P_DESCRIPTION ${P_NAME})
  endif()
  mendwell_version_resource(${P_NAME} "${P_DESCRIPTION}")
  if(P_NAME IN_LIST MENDWELL_PARTS)
    install(TARGETS ${P_NAME} RUNTIME DESTINATION bin COMPONENT runtime)
  endif()
endfunction()

# Test code is most of what the build compiles; it is compiled with less optimisation than the
# product code it tests (that is compiled as it ships), to keep the build short on small machines.
function(mendwell_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

# The headers that nearly every test source includes. Parsing them was most of what compiling
# a test source cost (GoogleTest and windows.h alone about 3 s a source), so they are compiled
# once per architecture, as the precompiled header of the test support library
# (tests/support), and every test program reuses it: each of its sources is compiled as if it
# began by including them. A source that defines something these headers read (UNICODE,
# WIN32_LEAN_AND_MEAN, ...) on its command line gets a warning that the precompiled header is
# not used and is compiled from the headers themselves, as correct as before, only slower.
set(MENDWELL_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h> <windows.h>
  <algorithm> <atomic> <cstdint> <cstdio> <cstdlib> <cstring> <fstream> <functional> <map>
  <memory> <sstream> <string> <thread> <vector>)

# Compiles a test program's own sources as test code (less optimisation, see above) with the
# shared precompiled test headers. Its compile options must match the test support library's,
# which they do as long as the program gets its options from mendwell_warnings and this.
function(mendwell_test_program_code target)
  mendwell_test_code(${target})
  target_precompile_headers(${target} REUSE_FROM mendwell_test_support)
  target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
endfunction()

function(mendwell_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;RESOURCE_LOCK" "SOURCES;LINK" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LINK} mendwell_test_support mendwell_internal GTest::gtest)
  mendwell_warnings(${T_NAME})
  mendwell_test_program_code(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    TEST_PREFIX "${MENDWELL_ARCH}."
    # A test passes only when GoogleTest says so: a test process that dies without its
    # verdict (some crashes under Wine end the process with status 0) must not count.
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${MENDWELL_ARCH} ${lock}
               FIXTURES_REQUIRED mendwell_wine_session
               PASS_REGULAR_EXPRESSION "\\[ +OK \\]"
               FAIL_REGULAR_EXPRESSION "\\[ +FAILED +\\]")
endfunction()
