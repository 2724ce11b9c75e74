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
#      A module must have its line in the table of parts (cmake/ProductParts.txt).
#  mendwell_test(NAME <exe> SOURCES ... [LINK ...] [TIMEOUT <s>] [RESOURCE_LOCK <names>]
#                [ONE_TEST <name>] [RUN_SERIAL] [BOTH_BUILDS] [COST <s>])
#      A GoogleTest program run under Wine through ctest; every test case runs in its own
#      process with its own HKEY_CURRENT_USER and temporary directory (tests/support). Cases
#      that share a RESOURCE_LOCK (a ;-list) run one at a time. ONE_TEST: the program is the
#      one ctest test <arch>.<name>, its cases one after another in one process (TIMEOUT is
#      then the whole program's). RUN_SERIAL: it runs while no other test runs. BOTH_BUILDS:
#      it uses the other architecture's build beside this one too; it is labelled
#      "both_builds", so that a run can start it only once that build is there (tools/test).
#      COST: about how many seconds a case takes, for a program of long cases: ctest starts
#      the costliest first while it has no timings of its own yet (a fresh build tree), so
#      that they do not end the run alone.
#  mendwell_test_library(NAME <lib> SOURCES ... [LINK ...] [INCLUDES ...])
#      Helpers that several test programs share (in the folder of the tests they belong to),
#      compiled once as a static library of test code; INCLUDES (the folder of their headers)
#      and LINK pass on to every program that links it.
#  mendwell_program(NAME <exe> SOURCES ... [LINK ...] [DESCRIPTION <text>]
#                   [PRECOMPILED <owner>])
#      A program of the product (shipped by the installers when the table of parts has its
#      line) or a helper of the tests. PRECOMPILED: the precompiled header to reuse (default:
#      the product's, see below).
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

# The system headers that nearly every product source includes. Parsing windows.h alone cost
# about 1.8 s a source, most of what compiling a small source cost, so they are compiled once
# per architecture as a precompiled header (owned by mendwell_product_headers) that the modules'
# objects, their DLL entry points, the programs and the product's static libraries reuse: each
# of their sources is compiled as if it began by including them. Only system headers belong
# here, never one of the project's (a module's headers export or import by its own macro). The
# programs that read or write JSON reuse a second one with nlohmann/json.hpp added
# (programs/CMakeLists.txt). CLI11 is left out of both: its header defines objects in every
# source that includes it, and compiling those costs about 4 s a source with or without a
# precompiled header.
set(MENDWELL_PRODUCT_PRECOMPILED_HEADERS
  <windows.h>
  <algorithm> <atomic> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map> <memory>
  <mutex> <string> <vector>)
add_library(mendwell_product_headers OBJECT ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaders.cpp)
mendwell_warnings(mendwell_product_headers)
target_precompile_headers(mendwell_product_headers PRIVATE ${MENDWELL_PRODUCT_PRECOMPILED_HEADERS})

# Compiles `target`'s sources with the precompiled header of `owner` (default: the product's).
# The target's compile options must match the owner's, which they do as long as both get them
# from mendwell_warnings alone; a source compiled otherwise gets a warning that the
# precompiled header is not used and is compiled from the headers themselves.
function(mendwell_product_code target)
  set(owner mendwell_product_headers)
  if(ARGC GREATER 1)
    set(owner ${ARGV1})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# The benchmarks and the demo's programs, which no test runs: built by the default target unless
# MENDWELL_BUILD_EXTRAS is off (tools/test turns it off); always buildable by name.
option(MENDWELL_BUILD_EXTRAS "Build the benchmarks and the demo's programs with the default target" ON)
function(mendwell_extra)
  if(NOT MENDWELL_BUILD_EXTRAS)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL TRUE)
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
  mendwell_product_code(${M_NAME}_core)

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
  mendwell_product_code(${M_NAME})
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
  cmake_parse_arguments(P "INSTALL" "NAME;DESCRIPTION;PRECOMPILED" "SOURCES;LINK" ${ARGN})
  if(P_INSTALL)
    message(FATAL_ERROR "${P_NAME}: a program ships by its line in ${MENDWELL_PARTS_FILE}, not by INSTALL")
  endif()
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_LINK} mendwell_internal)
  mendwell_warnings(${P_NAME})
  mendwell_product_code(${P_NAME} ${P_PRECOMPILED})
  if(NOT P_DESCRIPTION)
    set(P_DESCRIPTION ${P_NAME})
  endif()
  mendwell_version_resource(${P_NAME} "${P_DESCRIPTION}")
  if(P_NAME IN_LIST MENDWELL_PARTS)
    install(TARGETS ${P_NAME} RUNTIME DESTINATION bin COMPONENT runtime)
  endif()
endfunction()

# Test code is most of what the build compiles; it is compiled with less optimisation than the
# product code it tests (that is compiled as it ships), to keep the build short on small machines:
# -Og compiled the largest test source in 7.2 s of CPU where -O1 took 11.9 s (and -O0 6.1 s,
# with no flow analysis for the warnings).
function(mendwell_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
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

function(mendwell_test_library)
  cmake_parse_arguments(L "" "NAME" "SOURCES;LINK;INCLUDES" ${ARGN})
  add_library(${L_NAME} STATIC ${L_SOURCES})
  target_include_directories(${L_NAME} PUBLIC ${L_INCLUDES})
  target_link_libraries(${L_NAME} PUBLIC ${L_LINK} mendwell_test_support mendwell_internal GTest::gtest)
  mendwell_warnings(${L_NAME})
  mendwell_test_program_code(${L_NAME})
endfunction()

function(mendwell_test)
  cmake_parse_arguments(T "RUN_SERIAL;BOTH_BUILDS" "NAME;TIMEOUT;ONE_TEST;COST" "SOURCES;LINK;RESOURCE_LOCK" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mendwell_test(${T_NAME}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LINK} mendwell_test_support mendwell_internal GTest::gtest)
  mendwell_warnings(${T_NAME})
  mendwell_test_program_code(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  set(labels ${MENDWELL_ARCH})
  if(T_BOTH_BUILDS)
    list(APPEND labels both_builds)
  endif()
  if(T_ONE_TEST)
    add_test(NAME ${MENDWELL_ARCH}.${T_ONE_TEST} COMMAND ${T_NAME})
    set_tests_properties(${MENDWELL_ARCH}.${T_ONE_TEST} PROPERTIES
      TIMEOUT ${T_TIMEOUT} LABELS "${labels}" RUN_SERIAL ${T_RUN_SERIAL} COST ${T_COST}
      FIXTURES_REQUIRED mendwell_wine_session
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\]"
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
    if(T_RESOURCE_LOCK)
      # Every lock of the list (one quoted argument: a list value).
      set_tests_properties(${MENDWELL_ARCH}.${T_ONE_TEST} PROPERTIES
        RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
    return()
  endif()
  # The discovered tests get their properties as separate arguments: a list value (two labels,
  # two locks) reaches set_tests_properties as one only with its separators escaped for each
  # of the three list expansions on the way there (GoogleTest.cmake and GoogleTestAddTests.cmake).
  string(REPLACE ";" "\\\\\\\\\\\\\;" labels "${labels}")
  set(lock)
  if(T_RESOURCE_LOCK)
    string(REPLACE ";" "\\\\\\\\\\\\\;" locks "${T_RESOURCE_LOCK}")
    set(lock RESOURCE_LOCK "${locks}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    TEST_PREFIX "${MENDWELL_ARCH}."
    # A test passes only when GoogleTest says so: a test process that dies without its
    # verdict (some crashes under Wine end the process with status 0) must not count.
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}" ${lock} RUN_SERIAL ${T_RUN_SERIAL}
               COST ${T_COST}
               FIXTURES_REQUIRED mendwell_wine_session
               PASS_REGULAR_EXPRESSION "\\[ +OK \\]"
               FAIL_REGULAR_EXPRESSION "\\[ +FAILED +\\]")
endfunction()
