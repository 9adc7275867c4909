# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads).
#
# JUCE's CMake support is found on the host (Debian's package), and so is its
# code generator juceaide, which runs on the build machine. Libraries and
# headers are looked up only in the MinGW sysroot; libpng and libjpeg, which
# Debian does not ship for MinGW, come from UPDATER_MINGW_DEPS (the cache that
# scripts/build-windows fills).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER  ${_mingw}-windres)
set(CMAKE_AR           /usr/bin/${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Debian keeps JUCE's package files in the build machine's multiarch folder,
# which a Windows target does not search.
if(NOT JUCE_DIR)
    file(GLOB _host_juce_configs /usr/lib/*-linux-gnu/cmake/JUCE-*/JUCEConfig.cmake)
    if(_host_juce_configs)
        list(GET _host_juce_configs 0 _host_juce_config)
        get_filename_component(_host_juce_dir "${_host_juce_config}" DIRECTORY)
        set(JUCE_DIR "${_host_juce_dir}" CACHE PATH "JUCE's CMake package folder on the build machine" FORCE)
    endif()
endif()
