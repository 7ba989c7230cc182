# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (GCC, POSIX
# threads). ZT_MINGW_PREFIX names the folder of the cross-built libraries
# (pugixml, nlohmann-json, libxlsxwriter, zlib, GoogleTest) and, when it is
# there, Qt for MinGW; scripts/windows.sh sets both.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZT_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZT_MINGW_TRIPLET}-windres)

set(ZT_MINGW_PREFIX "" CACHE PATH "Prefix of the libraries cross-built for MinGW")
set(ZT_QT_PREFIX "" CACHE PATH "Prefix of Qt 6 cross-built for MinGW (empty: no window program)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZT_MINGW_PREFIX ZT_QT_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ZT_MINGW_TRIPLET} ${ZT_MINGW_PREFIX} ${ZT_QT_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's host tools (moc, rcc, uic) are the Linux ones.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# pkg-config looks only at the cross prefix.
set(ENV{PKG_CONFIG_LIBDIR} "${ZT_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The C++ and GCC runtimes are linked in, so a program needs no MinGW DLL
# beside it (Qt's own DLLs aside).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
