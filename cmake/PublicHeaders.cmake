# Which library's interface each header of the top-level include/ is. include/ stays the one
# flat folder of those headers, as hosts compile against it; the build gives each library a
# folder of its own instead, staged at configure time into
# ${CMAKE_BINARY_DIR}/include/<library>/ (a copy, made again whenever a header changes), and a
# target <Library>_headers that carries that folder. A library links its own headers target
# PUBLIC, so each target sees the headers of exactly what it links, and no target has the
# top-level include/ on its path. A target that uses a library's declarations without linking
# it (a COM host, a layout test) links the headers target alone.
#
# A header added to include/ must be listed here, in exactly one list: configuring stops
# otherwise.

set(MENDWELL_PUBLIC_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

# mendwell_public_headers(NAME <target> FOLDER <folder> HEADERS <file>... [USES <target>...])
#   Copies HEADERS from include/ to ${MENDWELL_PUBLIC_INCLUDE_ROOT}/<folder>/ and makes the
#   INTERFACE target <target> with that folder; USES are the headers targets whose headers these
#   include.
function(mendwell_public_headers)
  cmake_parse_arguments(H "" "NAME;FOLDER" "HEADERS;USES" ${ARGN})
  set(folder ${MENDWELL_PUBLIC_INCLUDE_ROOT}/${H_FOLDER})
  # Copies of headers that have left the list must not stay visible.
  file(GLOB staged RELATIVE ${folder} ${folder}/*)
  foreach(file IN LISTS staged)
    if(NOT file IN_LIST H_HEADERS)
      file(REMOVE ${folder}/${file})
    endif()
  endforeach()
  foreach(header IN LISTS H_HEADERS)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/include/${header})
      message(FATAL_ERROR "${H_NAME}: include/${header} does not exist")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/include/${header} ${folder}/${header} COPYONLY)
  endforeach()
  add_library(${H_NAME} INTERFACE)
  target_include_directories(${H_NAME} INTERFACE ${folder})
  target_link_libraries(${H_NAME} INTERFACE ${H_USES})
  set_property(GLOBAL APPEND PROPERTY MENDWELL_PUBLIC_HEADERS ${H_HEADERS})
endfunction()

# The import and export attribute that every library's macro is made with (the class library's
# too).
mendwell_public_headers(NAME mendwell_dll_api FOLDER dll-api HEADERS DllApi.h)

mendwell_public_headers(NAME Quillet_headers FOLDER quillet USES mendwell_dll_api HEADERS
  QuilletDefs.h Registry.h
  AtomID.h Atom.h ActionMode.h Action.h QuestionMode.h QuestionStyle.h Question.h MoreInfo.h
  Progress.h Context.h Problem.h ProblemState.h ProblemNotifier.h
  ID_Info.h Atom_ID_Info.h EventObject.h EventObject_List.h EventLog.h EventLogHeld.h Event_to_String.h
  DebugLog.h)

# Remedian's declaration names Quillet's problem states.
mendwell_public_headers(NAME Remedian_headers FOLDER remedian USES mendwell_dll_api Quillet_headers
  HEADERS Remedian.h RemedianObserver.h)

mendwell_public_headers(NAME Tempora_headers FOLDER tempora USES mendwell_dll_api HEADERS
  TemporaDefs.h TemporaGuids.h ComObjectRoot.h Executive.h EndExecutiveException.h
  Event.h ScheduleEvent.h Schedule.h Scheduler.h Scheduler_COMObject.h)

mendwell_public_headers(NAME Glacine_headers FOLDER glacine USES mendwell_dll_api HEADERS
  FrozenApp.h)

mendwell_public_headers(NAME Vespen_headers FOLDER vespen USES mendwell_dll_api HEADERS
  VespenDefs.h ShutdownChk.h)

# Every header of include/ belongs to one library.
file(GLOB mendwell_include_files RELATIVE ${PROJECT_SOURCE_DIR}/include
     ${PROJECT_SOURCE_DIR}/include/*)
get_property(mendwell_listed GLOBAL PROPERTY MENDWELL_PUBLIC_HEADERS)
foreach(file IN LISTS mendwell_include_files)
  set(count 0)
  foreach(listed IN LISTS mendwell_listed)
    if(listed STREQUAL file)
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "include/${file} is in no library's list (cmake/PublicHeaders.cmake)")
  elseif(count GREATER 1)
    message(FATAL_ERROR "include/${file} is in more than one library's list (cmake/PublicHeaders.cmake)")
  endif()
endforeach()
