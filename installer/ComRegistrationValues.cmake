# The values of Tempora's COM registration, read from the sources that Tempora.dll is built
# from, so that the MSI's registry tables write what DllRegisterServer writes without a second
# copy of them: the class and category identifiers (include/TemporaGuids.h), the ProgID, the
# threading model and the category's description and locale (the class and category tables in
# scheduler/comserver/RegistrationTable.cpp), the class description (string 5000 of
# scheduler/Tempora.rc), and the type library's identifier, version and description
# (scheduler/Tempora.idl). A source whose form is not the expected one stops the configure
# step, instead of giving the package wrong values.
#
#   mendwell_com_registration_values(<prefix>)
#     sets <prefix>_CLSID, _CATID, _LIBID ("{...}", upper case), _PROGID, _THREADING,
#     _DESCRIPTION, _CATEGORY, _CATEGORY_LOCALE (hexadecimal, as the category manager names
#     the value), _LIBVERSION ("1.0"), _LIBDESCRIPTION, and _SOURCES (the files read).

# The text form of a GUID written as a C initialiser {0x..., 0x..., 0x..., {0x.., ...}}.
function(_mendwell_guid_text initializer out)
  string(REGEX MATCHALL "0x[0-9A-Fa-f]+" parts "${initializer}")
  list(LENGTH parts n)
  if(NOT n EQUAL 11)
    message(FATAL_ERROR "not a GUID initialiser: ${initializer}")
  endif()
  set(widths 8 4 4 2 2 2 2 2 2 2 2)
  set(text "")
  foreach(i RANGE 10)
    list(GET parts ${i} part)
    list(GET widths ${i} width)
    string(SUBSTRING "${part}" 2 -1 digits)
    string(LENGTH "${digits}" length)
    while(length LESS width)
      string(PREPEND digits "0")
      math(EXPR length "${length} + 1")
    endwhile()
    string(APPEND text "${digits}")
    if(i EQUAL 0 OR i EQUAL 1 OR i EQUAL 2 OR i EQUAL 4)
      string(APPEND text "-")
    endif()
  endforeach()
  string(TOUPPER "${text}" text)
  set(${out} "{${text}}" PARENT_SCOPE)
endfunction()

function(_mendwell_match regex text what out)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "the COM registration's ${what} was not found where expected")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${out}_2 "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

function(mendwell_com_registration_values prefix)
  set(guids ${PROJECT_SOURCE_DIR}/include/TemporaGuids.h)
  set(table ${PROJECT_SOURCE_DIR}/scheduler/comserver/RegistrationTable.cpp)
  set(rc ${PROJECT_SOURCE_DIR}/scheduler/Tempora.rc)
  set(idl ${PROJECT_SOURCE_DIR}/scheduler/Tempora.idl)
  file(READ ${guids} guids_text)
  file(READ ${table} table_text)
  file(READ ${rc} rc_text)
  file(READ ${idl} idl_text)

  _mendwell_match("CLSID CLSID_Scheduler_COMObject = ({[^;]*});" "${guids_text}" "class identifier" clsid)
  _mendwell_guid_text("${clsid}" clsid)
  _mendwell_match("GUID CATID_Executive = ({[^;]*});" "${guids_text}" "category identifier" catid)
  _mendwell_guid_text("${catid}" catid)

  _mendwell_match("kProgId\\[\\] = \"([^\"]+)\";" "${table_text}" "ProgID" progid)
  # The class entry: ProgID and version-independent ProgID are both kProgId, then the
  # description's string and the threading model.
  _mendwell_match("CreateClassObject, kProgId, kProgId,[ \t\r\n]*([A-Z_]+), \"([^\"]+)\""
                  "${table_text}" "class entry" description_id)
  set(threading "${description_id_2}")
  _mendwell_match("{nullptr, &CATID_Executive, 0x([0-9A-Fa-f]+), L\"([^\"]*)\"}" "${table_text}"
                  "category definition" locale)
  set(category "${locale_2}")
  string(TOLOWER "${locale}" locale)

  _mendwell_match("${description_id} \"([^\"]*)\"" "${rc_text}" "class description" description)

  _mendwell_match("uuid\\(([0-9A-Fa-f-]+)\\),[ \t\r\n]*version\\(([0-9.]+)\\),[ \t\r\n]*helpstring\\(\"([^\"]*)\"\\)[ \t\r\n]*\\][ \t\r\n]*library"
                  "${idl_text}" "type library" libid)
  string(TOUPPER "{${libid}}" libid_text)
  set(libversion "${libid_2}")
  string(REGEX MATCH "helpstring\\(\"([^\"]*)\"\\)[ \t\r\n]*\\][ \t\r\n]*library" _ "${idl_text}")
  set(libdescription "${CMAKE_MATCH_1}")

  set(${prefix}_CLSID "${clsid}" PARENT_SCOPE)
  set(${prefix}_CATID "${catid}" PARENT_SCOPE)
  set(${prefix}_LIBID "${libid_text}" PARENT_SCOPE)
  set(${prefix}_LIBVERSION "${libversion}" PARENT_SCOPE)
  set(${prefix}_LIBDESCRIPTION "${libdescription}" PARENT_SCOPE)
  set(${prefix}_PROGID "${progid}" PARENT_SCOPE)
  set(${prefix}_THREADING "${threading}" PARENT_SCOPE)
  set(${prefix}_DESCRIPTION "${description}" PARENT_SCOPE)
  set(${prefix}_CATEGORY "${category}" PARENT_SCOPE)
  set(${prefix}_CATEGORY_LOCALE "${locale}" PARENT_SCOPE)
  set(${prefix}_SOURCES ${guids} ${table} ${rc} ${idl} PARENT_SCOPE)
endfunction()
