# Our own code is held to JUCE's recommended warnings (errors with SELVANE_WERROR); the framework's
# sources are not ours to fix.
get_target_property(_selvane_warning_flags juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
if(SELVANE_WERROR)
    list(APPEND _selvane_warning_flags -Werror)
endif()
set(SELVANE_WARNING_FLAGS ${_selvane_warning_flags} CACHE INTERNAL "")

# Warnings for a whole target of our own code.
function(selvane_warnings target)
    target_compile_options(${target} PRIVATE ${SELVANE_WARNING_FLAGS})
endfunction()

# Warnings for every source of ours in a target that also compiles the framework's modules (the
# plug-in's shared code and its format wrappers): whatever file is added to such a target under
# source/ gets them, and the framework's files do not. Call once the target has all its sources.
function(selvane_warnings_on_own_sources target)
    get_target_property(_sources ${target} SOURCES)
    get_target_property(_dir ${target} SOURCE_DIR)
    foreach(_source IN LISTS _sources)
        cmake_path(ABSOLUTE_PATH _source BASE_DIRECTORY "${_dir}" NORMALIZE OUTPUT_VARIABLE _path)
        if(_path MATCHES "^${PROJECT_SOURCE_DIR}/source/")
            set_property(SOURCE "${_path}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${SELVANE_WARNING_FLAGS})
        endif()
    endforeach()
endfunction()
