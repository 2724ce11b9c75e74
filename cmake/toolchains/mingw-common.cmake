# Shared part of the two MinGW toolchain files: compilers, search roots, and Wine as the
# emulator through which ctest runs the cross-built test programs.
set(CMAKE_C_COMPILER   ${MENDWELL_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MENDWELL_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${MENDWELL_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MENDWELL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
get_filename_component(_mendwell_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_mendwell_root}/tools/winerun;${MENDWELL_ARCH}")

# Where the tools outside the compiler live; override on the command line if yours differ.
set(MENDWELL_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built with the project")
set(MENDWELL_WIDL ${MENDWELL_TRIPLE}-widl CACHE FILEPATH "widl, the IDL compiler for the type library")
set(MENDWELL_WINE_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "Wine's system .idl files")
