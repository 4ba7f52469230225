# Brings JUCE 8 into the build.
#
# A system-wide JUCE 8 (Debian 13 or later) is used when CMake finds one. Otherwise the copy that
# scripts/setup.sh unpacks is used: its modules and CMake helpers are included directly, because
# the prebuilt juceaide in that package needs a newer C library than Debian 12 has. Nothing here
# needs juceaide: the project generates no JuceHeader.h and embeds no binary data.

set(SELVANE_DEPS "/opt/selvane-deps" CACHE PATH "Where scripts/setup.sh unpacks JUCE")

find_package(JUCE 8 CONFIG QUIET)

if(JUCE_FOUND)
    message(STATUS "Selvane: using the system's JUCE ${JUCE_VERSION}")
else()
    set(_juce_root "${SELVANE_DEPS}/juce-8.0.6")
    file(GLOB _juce_cmake_dirs "${_juce_root}/usr/lib/*/cmake/JUCE-8.0.6")
    list(GET _juce_cmake_dirs 0 _juce_cmake_dir)
    if(NOT EXISTS "${_juce_cmake_dir}/JUCEUtils.cmake"
       OR NOT EXISTS "${_juce_root}/usr/share/juce/modules/juce_core")
        message(FATAL_ERROR
            "JUCE 8.0.6 was not found in ${_juce_root}. Run 'bash scripts/setup.sh' as root first "
            "(or pass -DSELVANE_DEPS=<folder> where it was unpacked).")
    endif()

    set(JUCE_MODULES_DIR "${_juce_root}/usr/share/juce/modules" CACHE INTERNAL "JUCE modules")
    include("${_juce_cmake_dir}/JUCEModuleSupport.cmake")
    include("${_juce_cmake_dir}/JUCEUtils.cmake")

    foreach(_module IN ITEMS
            juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
            juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors
            juce_audio_utils juce_audio_plugin_client)
        juce_add_module("${JUCE_MODULES_DIR}/${_module}" ALIAS_NAMESPACE juce)
    endforeach()
    message(STATUS "Selvane: using JUCE 8.0.6 from ${_juce_root}")
endif()
