# Reads the table of the product's parts, cmake/ProductParts.txt (its head says what each field
# means), once at configure time; an edit of the table configures again. A line that is not in
# the table's form stops the configure step, naming the line.
#
# Sets, for the rest of the build:
#   MENDWELL_PARTS_FILE            the table
#   MENDWELL_PARTS                 every part's name (its target), in the table's order
#   MENDWELL_AGENTS                the agents' names, in the table's order
#   MENDWELL_LINKED_AGENTS         the agents without a ProgID: mendwell-agent links them
#   MENDWELL_COM_AGENTS            the agents with a ProgID: registered, not linked
#   MENDWELL_PART_<name>_KIND      library, agent or program
#   MENDWELL_PART_<name>_FILE      the file it ships as (Tempora.dll, mendwell-agent.exe)
#   MENDWELL_PART_<name>_IMPORTS   what it may import from, as written
#   MENDWELL_PART_<name>_COMPANIONS        targets of the files shipped beside it
#   MENDWELL_PART_<name>_COMPANION_FILES   those files' names
#   MENDWELL_PART_<name>_DRIVER, _PROGID, _PART, _KEY, _SOURCE   (agents; "" for "-")
#   MENDWELL_SHIPPED_TARGETS       every part's target and companion targets
#   MENDWELL_SHIPPED_FILES         every part's file and companion files
# and defines
#   mendwell_write_agent_table(<header>)   writes the agent host's table of agents.
#
# Run as a script (cmake -DMENDWELL_PARTS_FILE=<table> [-DMENDWELL_AGENT_TABLE=<header>] -P
# ProductParts.cmake) it reads that table, stops as the configure step would on a line not in
# its form, and writes the agent table when asked: tools/check-product-parts tries it so.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  if(NOT MENDWELL_PARTS_FILE)
    message(FATAL_ERROR "give the table: -DMENDWELL_PARTS_FILE=<file>")
  endif()
else()
  set(MENDWELL_PARTS_FILE ${CMAKE_CURRENT_LIST_DIR}/ProductParts.txt)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${MENDWELL_PARTS_FILE})
endif()

function(_mendwell_parts_field fields index out)
  list(GET fields ${index} value)
  string(STRIP "${value}" value)
  if(value STREQUAL "-")
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(_mendwell_read_parts)
  file(STRINGS ${MENDWELL_PARTS_FILE} lines)
  set(parts "")
  set(agents "")
  set(linked "")
  set(com "")
  set(targets "")
  set(files "")
  set(drivers "")
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REPLACE "|" ";" fields "${line}")
    list(LENGTH fields count)
    _mendwell_parts_field("${fields}" 0 kind)
    set(where "${MENDWELL_PARTS_FILE}:${line_number}")
    if(kind STREQUAL "operations")
      if(NOT count EQUAL 3)
        message(FATAL_ERROR "${where}: an operations line has 3 fields")
      endif()
      continue()
    endif()
    if(kind STREQUAL "agent")
      set(expected 9)
    elseif(kind STREQUAL "library" OR kind STREQUAL "program")
      set(expected 3)
    else()
      message(FATAL_ERROR "${where}: unknown kind \"${kind}\" (library, agent, program, operations)")
    endif()
    if(NOT count EQUAL expected)
      message(FATAL_ERROR "${where}: a ${kind} line has ${expected} fields, this one ${count}")
    endif()
    _mendwell_parts_field("${fields}" 1 name)
    if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9_-]*$")
      message(FATAL_ERROR "${where}: \"${name}\" is not a target name")
    endif()
    if(name IN_LIST parts)
      message(FATAL_ERROR "${where}: ${name} is in the table twice")
    endif()
    list(APPEND parts ${name})
    _mendwell_parts_field("${fields}" 2 imports)
    if(kind STREQUAL "program")
      set(file ${name}.exe)
    else()
      set(file ${name}.dll)
    endif()
    list(APPEND targets ${name})
    list(APPEND files ${file})
    set(companions "")
    set(companion_files "")
    set(driver "")
    set(progid "")
    set(part "")
    set(key "")
    set(source "")
    if(kind STREQUAL "agent")
      _mendwell_parts_field("${fields}" 3 shipped)
      string(REGEX MATCHALL "[^ \t]+" shipped "${shipped}")
      foreach(item IN LISTS shipped)
        if(NOT item MATCHES "^([A-Za-z0-9_-]+):([^:]+)$")
          message(FATAL_ERROR "${where}: \"${item}\" is not target:file")
        endif()
        list(APPEND companions ${CMAKE_MATCH_1})
        list(APPEND companion_files ${CMAKE_MATCH_2})
      endforeach()
      list(APPEND targets ${companions})
      list(APPEND files ${companion_files})
      _mendwell_parts_field("${fields}" 4 driver)
      _mendwell_parts_field("${fields}" 5 progid)
      _mendwell_parts_field("${fields}" 6 part)
      _mendwell_parts_field("${fields}" 7 key)
      _mendwell_parts_field("${fields}" 8 source)
      if(NOT driver MATCHES "^[a-z]+$" OR part STREQUAL "" OR source STREQUAL "")
        message(FATAL_ERROR "${where}: an agent needs a driver, a part name and a hand-over source")
      endif()
      # The host keeps one agent per driver: a second one of the same kind needs code there.
      if(driver IN_LIST drivers)
        message(FATAL_ERROR "${where}: a second agent with the driver \"${driver}\"; the host runs one agent per driver")
      endif()
      list(APPEND drivers ${driver})
      if(driver STREQUAL "executive" AND progid STREQUAL "")
        message(FATAL_ERROR "${where}: the executive driver makes its agent through COM: give its ProgID")
      endif()
      foreach(text IN ITEMS "${part}" "${key}" "${source}" "${progid}")
        if(text MATCHES "[\"]")
          message(FATAL_ERROR "${where}: no quotes in the agent's texts")
        endif()
      endforeach()
      list(APPEND agents ${name})
      if(progid STREQUAL "")
        list(APPEND linked ${name})
      else()
        list(APPEND com ${name})
      endif()
    endif()
    foreach(field KIND FILE IMPORTS COMPANIONS COMPANION_FILES DRIVER PROGID PART KEY SOURCE)
      string(TOLOWER ${field} variable)
      set(MENDWELL_PART_${name}_${field} "${${variable}}" PARENT_SCOPE)
    endforeach()
  endforeach()
  if(NOT agents)
    message(FATAL_ERROR "${MENDWELL_PARTS_FILE}: no agent in the table")
  endif()
  set(MENDWELL_PARTS ${parts} PARENT_SCOPE)
  set(MENDWELL_AGENTS ${agents} PARENT_SCOPE)
  set(MENDWELL_LINKED_AGENTS ${linked} PARENT_SCOPE)
  set(MENDWELL_COM_AGENTS ${com} PARENT_SCOPE)
  set(MENDWELL_SHIPPED_TARGETS ${targets} PARENT_SCOPE)
  set(MENDWELL_SHIPPED_FILES ${files} PARENT_SCOPE)
endfunction()
_mendwell_read_parts()

# A C string literal of `text`.
function(_mendwell_c_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The agent host's table: one entry per agent, in the table's order (the order the host starts
# them in and --status lists them in). Written only when its contents change.
function(mendwell_write_agent_table header)
  set(entries "")
  foreach(name IN LISTS MENDWELL_AGENTS)
    string(SUBSTRING "${MENDWELL_PART_${name}_DRIVER}" 0 1 first)
    string(SUBSTRING "${MENDWELL_PART_${name}_DRIVER}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    _mendwell_c_string("${MENDWELL_PART_${name}_FILE}" module)
    _mendwell_c_string("${MENDWELL_PART_${name}_PROGID}" progid)
    _mendwell_c_string("${MENDWELL_PART_${name}_PART}" part)
    _mendwell_c_string("${MENDWELL_PART_${name}_KEY}" key)
    _mendwell_c_string("${MENDWELL_PART_${name}_SOURCE}" source)
    string(APPEND entries
      "    {${module}, AgentDriver::k${first}${rest}, ${progid}, ${part}, ${key}, ${source}},\n")
  endforeach()
  list(LENGTH MENDWELL_AGENTS count)
  file(CONFIGURE OUTPUT ${header} CONTENT
"// Written by the build from cmake/ProductParts.txt (cmake/ProductParts.cmake): edit the table,
// not this file.
#pragma once

#include \"AgentEntry.h\"

namespace agent {

inline constexpr int kAgentCount = ${count};
inline constexpr AgentEntry kAgents[kAgentCount] = {
${entries}};

}  // namespace agent
" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND MENDWELL_AGENT_TABLE)
  mendwell_write_agent_table(${MENDWELL_AGENT_TABLE})
endif()
