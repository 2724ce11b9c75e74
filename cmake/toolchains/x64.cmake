# Cross-build for 64-bit Windows with MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MENDWELL_ARCH x64 CACHE INTERNAL "")
set(MENDWELL_TRIPLE x86_64-w64-mingw32 CACHE INTERNAL "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(MENDWELL_WIDL_FLAGS --win64 -L /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
    CACHE STRING "widl flags: the target and the stdole2 import library path")
