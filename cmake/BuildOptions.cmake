# The build's options: sanitizers, the fuzz build, and hardening.
#   UPDATER_SANITIZE  AddressSanitizer + UndefinedBehaviorSanitizer
#   UPDATER_TSAN      ThreadSanitizer
#   UPDATER_FUZZ      the libFuzzer targets (clang; ASan + UBSan)
# They apply to everything built, JUCE included.

option(UPDATER_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(UPDATER_TSAN "Build everything with ThreadSanitizer" OFF)
option(UPDATER_FUZZ "Build the libFuzzer targets (clang; everything with AddressSanitizer and UndefinedBehaviorSanitizer)" OFF)

if((UPDATER_SANITIZE AND UPDATER_TSAN) OR (UPDATER_FUZZ AND (UPDATER_SANITIZE OR UPDATER_TSAN)))
    message(FATAL_ERROR "UPDATER_SANITIZE, UPDATER_TSAN and UPDATER_FUZZ cannot be combined")
endif()
if(UPDATER_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "UPDATER_FUZZ needs clang: CC=clang CXX=clang++ cmake ...")
    endif()
    add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(UPDATER_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(UPDATER_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # The hardening Debian builds its own packages with.
    add_compile_options(-fstack-protector-strong $<$<CONFIG:Release>:-D_FORTIFY_SOURCE=2>)
    add_link_options(-Wl,-z,relro,-z,now)
endif()

# The program's own code and tests link this for their warnings; JUCE's
# modules are left to JUCE.
add_library(updater_warnings INTERFACE)
target_compile_options(updater_warnings INTERFACE -Wall -Wextra)
