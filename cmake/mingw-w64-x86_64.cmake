# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix
# thread model, which has std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KAPLO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAPLO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAPLO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KAPLO_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KAPLO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
