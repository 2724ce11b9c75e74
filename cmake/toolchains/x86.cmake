# Cross-build for 32-bit Windows with MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(MENDWELL_ARCH x86 CACHE INTERNAL "")
set(MENDWELL_TRIPLE i686-w64-mingw32 CACHE INTERNAL "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(MENDWELL_WIDL_FLAGS --win32 -L /usr/lib/i386-linux-gnu/wine/i386-windows
    CACHE STRING "widl flags: the target and the stdole2 import library path")
