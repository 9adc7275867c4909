# The JUCE modules the program uses, compiled once into a static library.
#
# JUCE's module targets add the module sources to whatever links them; doing
# that once here keeps the app and the tests from compiling JUCE twice, and
# keeps JUCE's own warnings out of our -Wall -Wextra builds. Its include
# directories are handed on as system directories for the same reason.

add_library(updater_juce STATIC)

target_link_libraries(updater_juce
    PRIVATE
        juce::juce_gui_basics
        juce::juce_audio_devices
    PUBLIC
        juce::juce_recommended_config_flags)

# Debian's JUCE uses the system's libpng, libjpeg and zlib. The program never
# reads an image file, and the two image libraries are named differently on
# every distribution (libjpeg62-turbo on Debian, libjpeg-turbo8 on Ubuntu,
# libpng16-16t64 since the 64-bit time transition): they are linked from
# Debian's static archives, so the program needs neither from the system.
# JUCE links its image target into the app by itself, so that target is
# pointed at the archives.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_library(UPDATER_LIBPNG_STATIC NAMES libpng16.a libpng.a REQUIRED)
    find_library(UPDATER_LIBJPEG_STATIC NAMES libjpeg.a REQUIRED)
    find_package(ZLIB REQUIRED)
    set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES
        INTERFACE_LINK_LIBRARIES "${UPDATER_LIBPNG_STATIC};${UPDATER_LIBJPEG_STATIC};ZLIB::ZLIB;m")
    target_link_libraries(updater_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
elseif(WIN32)
    # MinGW: zlib is Debian's; libpng and libjpeg are built from Debian's
    # sources by scripts/build-windows.
    set(UPDATER_MINGW_DEPS "" CACHE PATH "Prefix holding libpng and libjpeg built for MinGW")
    if(NOT EXISTS "${UPDATER_MINGW_DEPS}/include/png.h" OR NOT EXISTS "${UPDATER_MINGW_DEPS}/include/jpegint.h")
        message(FATAL_ERROR "UPDATER_MINGW_DEPS must name the prefix that scripts/build-windows "
                            "fills with libpng and libjpeg (now: '${UPDATER_MINGW_DEPS}')")
    endif()
    target_include_directories(updater_juce SYSTEM PRIVATE "${UPDATER_MINGW_DEPS}/include")
    target_link_libraries(updater_juce PUBLIC
        "${UPDATER_MINGW_DEPS}/lib/libpng16.a"
        "${UPDATER_MINGW_DEPS}/lib/libjpeg.a"
        z)
    # JUCE 7.0.5 cannot use DirectWrite with MinGW's headers.
    target_compile_definitions(updater_juce PRIVATE JUCE_USE_DIRECTWRITE=0)
endif()

target_compile_definitions(updater_juce
    PRIVATE
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0)

target_compile_definitions(updater_juce INTERFACE
    $<TARGET_PROPERTY:updater_juce,COMPILE_DEFINITIONS>)
target_include_directories(updater_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:updater_juce,INCLUDE_DIRECTORIES>)

set_target_properties(updater_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
