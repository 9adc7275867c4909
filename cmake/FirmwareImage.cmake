# The firmware image is embedded as a constant byte array generated in the
# build tree. FIRMWARE_IMAGE picks the .syx file; when it is empty, the build
# generates the repository's sample image and embeds that.

add_library(updater_image_check STATIC firmware/SysexImageCheck.cpp)
target_include_directories(updater_image_check PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(updater_image_check PRIVATE updater_warnings)

if(CMAKE_CROSSCOMPILING)
    # The tools run during the build, so a cross build takes them from a
    # native build of this project (scripts/build-windows makes one).
    set(UPDATER_HOST_TOOLS "" CACHE PATH
        "Native build directory that holds updater_make_sample_image and updater_embed_image")
    foreach(_tool updater_make_sample_image updater_embed_image)
        if(NOT EXISTS "${UPDATER_HOST_TOOLS}/${_tool}")
            message(FATAL_ERROR "Cross build: UPDATER_HOST_TOOLS must name a native build "
                                "directory with ${_tool} in it (now: '${UPDATER_HOST_TOOLS}')")
        endif()
        add_executable(${_tool} IMPORTED)
        set_target_properties(${_tool} PROPERTIES IMPORTED_LOCATION "${UPDATER_HOST_TOOLS}/${_tool}")
    endforeach()
else()
    add_executable(updater_embed_image firmware/tools/EmbedImage.cpp)
    target_link_libraries(updater_embed_image PRIVATE updater_image_check)
    target_link_libraries(updater_embed_image PRIVATE updater_warnings)

    add_executable(updater_make_sample_image firmware/tools/MakeSampleImage.cpp)
    target_link_libraries(updater_make_sample_image PRIVATE updater_warnings)
endif()

set(_generated_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/firmware)
set(SAMPLE_FIRMWARE_IMAGE ${_generated_dir}/sample-image.syx)

add_custom_command(
    OUTPUT ${SAMPLE_FIRMWARE_IMAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated_dir}
    COMMAND updater_make_sample_image ${SAMPLE_FIRMWARE_IMAGE}
    DEPENDS updater_make_sample_image
    COMMENT "Generating the sample firmware image"
    VERBATIM)

if(FIRMWARE_IMAGE STREQUAL "")
    set(_image ${SAMPLE_FIRMWARE_IMAGE})
    set(FIRMWARE_IMAGE_IS_SAMPLE ON)
else()
    get_filename_component(_image "${FIRMWARE_IMAGE}" ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
    if(NOT EXISTS "${_image}" OR IS_DIRECTORY "${_image}")
        message(FATAL_ERROR "FIRMWARE_IMAGE: no such file: ${_image}")
    endif()
    set(FIRMWARE_IMAGE_IS_SAMPLE OFF)
endif()
set(EMBEDDED_FIRMWARE_IMAGE ${_image})

set(FIRMWARE_IMAGE_SOURCE ${_generated_dir}/FirmwareImageData.cpp)
add_custom_command(
    OUTPUT ${FIRMWARE_IMAGE_SOURCE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated_dir}
    COMMAND updater_embed_image ${_image} ${FIRMWARE_IMAGE_SOURCE}
    DEPENDS updater_embed_image ${_image}
    COMMENT "Checking and embedding the firmware image ${_image}"
    VERBATIM)
