# Writes the installers' file lists from the staged folder STAGE. For the NSIS installer (when
# FILE_LIST is given): FILE_LIST holds one "File" line per staged file, DELETE_LIST one
# DeleteInstalled line per file for the uninstaller, so that the uninstaller removes exactly
# what the installer put there. For the MSI (when WIX_FILE_LIST is given): WIX_FILE_LIST holds
# one component per file (the file its key path; WIX_WIN64 "yes" or "no"; WIX_SOURCE_DIR the
# staged folder relative to where wixl runs, which takes no absolute paths), WIX_REF_LIST the
# references that put them into the feature. A file's identifier is "f_" and its name with
# every character other than letters, digits, "_" and "." made "_".
file(GLOB staged RELATIVE ${STAGE} ${STAGE}/*)
list(SORT staged)
set(files "")
set(deletes "")
set(components "")
set(refs "")
foreach(name IN LISTS staged)
  if(IS_DIRECTORY ${STAGE}/${name})
    message(FATAL_ERROR "unexpected folder ${name} in the staged files")
  endif()
  file(TO_NATIVE_PATH "${STAGE}/${name}" source)
  string(APPEND files "  File \"${STAGE}/${name}\"\n")
  string(APPEND deletes "  !insertmacro DeleteInstalled \"$INSTDIR\\${name}\"\n")
  string(REGEX REPLACE "[^A-Za-z0-9_.]" "_" id "${name}")
  string(APPEND components
    "  <Component Id=\"c_${id}\" Guid=\"*\" Win64=\"${WIX_WIN64}\">\n"
    "    <File Id=\"f_${id}\" Name=\"${name}\" Source=\"${WIX_SOURCE_DIR}/${name}\" KeyPath=\"yes\"/>\n"
    "  </Component>\n")
  string(APPEND refs "  <ComponentRef Id=\"c_${id}\"/>\n")
endforeach()
if(NOT staged)
  message(FATAL_ERROR "nothing was staged in ${STAGE}")
endif()
if(FILE_LIST)
  file(WRITE ${FILE_LIST} "${files}")
  file(WRITE ${DELETE_LIST} "${deletes}")
endif()
if(WIX_FILE_LIST)
  set(head "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Include>\n")
  file(WRITE ${WIX_FILE_LIST} "${head}${components}</Include>\n")
  file(WRITE ${WIX_REF_LIST} "${head}${refs}</Include>\n")
endif()
