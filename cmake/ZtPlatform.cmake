# The operating system's layer: each platform-dependent piece of the core is
# one source file per platform, named <piece>_posix.cpp or <piece>_win32.cpp,
# and a folder of per-platform headers (src/platform/<platform>). The choice
# is made here, once.
if(WIN32)
  set(ZT_PLATFORM win32)
else()
  set(ZT_PLATFORM posix)
endif()
target_include_directories(zt_settings INTERFACE ${CMAKE_SOURCE_DIR}/src/platform/${ZT_PLATFORM})

# zt_platform_sources(VAR piece...): the platform's files of the pieces.
function(zt_platform_sources var)
  set(files)
  foreach(piece IN LISTS ARGN)
    list(APPEND files ${piece}_${ZT_PLATFORM}.cpp)
  endforeach()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

if(WIN32)
  enable_language(RC)
  # Windows 10 API; UTF-8 as the process code page comes from the manifest
  # linked into every program (zt-utf8.manifest), so narrow file names and
  # console text are UTF-8 as on Linux. The C and C++ runtimes are linked
  # statically: a command-line program is one file.
  # printf-style formats are checked as GNU ones (MinGW's own printf, with
  # %zu), localtime_r and gmtime_r are declared.
  target_compile_definitions(zt_settings INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX
    WIN32_LEAN_AND_MEAN __USE_MINGW_ANSI_STDIO=1 ZT_PRINTF_ARCHETYPE=gnu_printf
    _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
  # GCC 12 for MinGW warns of uninitialised std::string members in moves
  # that Linux's GCC 12 sees through (sim/meterdevice.h), and at -O3 of
  # overlapping copies in std::string assignments that cannot overlap
  # (GCC's known false -Wrestrict of basic_string::_M_replace).
  target_compile_options(zt_settings INTERFACE -Wno-maybe-uninitialized -Wno-restrict)
  target_link_options(zt_settings INTERFACE -static)
  target_link_libraries(zt_settings INTERFACE ws2_32 winmm)
endif()

# zt_platform_programs(): called once every target is defined; on Windows
# gives each program of the tree the application manifest.
function(zt_platform_programs)
  if(WIN32)
    zt_platform_programs_in(${CMAKE_SOURCE_DIR})
  endif()
endfunction()

function(zt_platform_programs_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/platform/win32/zt-utf8.rc)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    zt_platform_programs_in(${subdir})
  endforeach()
endfunction()

# Test programs left out of the Windows build, each for what it needs that
# Windows does not have (they run in the Linux build; the serial path, the
# command line and its history store are tested under Wine by
# scripts/wine-tests.sh):
#  pseudo-terminals (tests/support/ptypair.h): test_comport, test_chanelhelper,
#    test_devicehelper, test_sim_device, test_sim_line, zt_device_e2e_test,
#    zt_reconnect_test
#  fork/exec of the programs, POSIX sockets (clirunner.h, hostileproxy.h,
#    rtumaster.h, arpa/inet.h): zt_cli_e2e_test, hostile_gateway_test,
#    test_tcpchanel, serial_faults_test, zt_history_e2e_test,
#    straitprotocol_test
#  a writer killed in a forked child: zt_history_test, test_logrecorder
#  resource limits and FIFOs (sys/resource.h, mkfifo): test_straitfile,
#    configuration_test
#  the JSON file behind the Linux settings store: test_registry
set(ZT_WINDOWS_SKIPPED_TESTS test_comport test_chanelhelper test_devicehelper test_sim_device test_sim_line
  zt_device_e2e_test zt_reconnect_test zt_cli_e2e_test hostile_gateway_test test_tcpchanel test_straitfile configuration_test
  test_registry serial_faults_test zt_history_e2e_test straitprotocol_test zt_history_test test_logrecorder)

# Whether the test program `name` with `label` is built on this platform.
# The window tests are not built for Windows: they run in the Linux build,
# and the Windows window program is checked by its picture under Wine
# (scripts/windows-package.sh).
function(zt_platform_has_test name label result)
  if(WIN32 AND (name IN_LIST ZT_WINDOWS_SKIPPED_TESTS OR label STREQUAL "gui"))
    set(${result} FALSE PARENT_SCOPE)
  else()
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()
