# Cross-compiles for Windows with Debian's mingw-w64 toolchains
# (g++-mingw-w64-x86-64, g++-mingw-w64-i686). MINGW_TRIPLE chooses one:
# x86_64-w64-mingw32 (the default) or i686-w64-mingw32.
set(MINGW_TRIPLE x86_64-w64-mingw32 CACHE STRING "mingw-w64 target triple")
set(CMAKE_SYSTEM_NAME Windows)
if(MINGW_TRIPLE MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
endif()
# The POSIX thread model: std::thread and std::mutex, which parallel runs use,
# exist only there in GCC 12 (winpthreads, linked in statically).
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
