# Shared by the MinGW-w64 toolchain files, which set quorlin_mingw_prefix
# and CMAKE_SYSTEM_PROCESSOR first. The program is linked statically, so the
# .exe runs from a plain folder without the compiler's DLLs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${quorlin_mingw_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${quorlin_mingw_prefix}-g++)
set(CMAKE_RC_COMPILER ${quorlin_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${quorlin_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
