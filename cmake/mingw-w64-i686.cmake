# Cross-builds the Windows console program with Debian's MinGW-w64
# (i686-w64-mingw32).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(quorlin_mingw_prefix i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
