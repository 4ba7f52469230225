# The framework's VST3 wrapper gives a choice parameter its steps and a name for each value, but
# never the flag that says it is a list, so hosts (Ardour among them) show Root and Division as
# plain numbers. The wrapper's source is compiled from a copy in the build folder that sets the
# flag for every parameter with more than two named values; nothing else in it changes. Switches
# need nothing: one step already reads as on/off.
function(selvane_vst3_list_parameters)
    if(NOT TARGET juce_audio_plugin_client_VST3)
        return()
    endif()
    get_target_property(_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    set(_original "")
    foreach(_source IN LISTS _sources)
        if(_source MATCHES "juce_audio_plugin_client_VST3\\.cpp$")
            set(_original "${_source}")
        endif()
    endforeach()
    if(NOT _original)
        message(FATAL_ERROR "the framework's VST3 wrapper source was not found among ${_sources}")
    endif()

    file(READ "${_original}" _text)
    set(_anchor "            if (isBypassParameter)
                info.flags |= Vst::ParameterInfo::kIsBypass;
")
    set(_patched "${_anchor}
            // Selvane: a choice with a name for each of its values is a list.
            if (! isBypassParameter && param.isDiscrete() && ! param.isBoolean() && param.getAllValueStrings().size() > 2)
                info.flags |= Vst::ParameterInfo::kIsList;
")
    string(FIND "${_text}" "${_anchor}" _at)
    if(_at EQUAL -1)
        message(FATAL_ERROR "the framework's VST3 wrapper (${_original}) has changed; review cmake/Vst3ListParameters.cmake")
    endif()
    string(REPLACE "${_anchor}" "${_patched}" _text "${_text}")
    set(_copy "${CMAKE_BINARY_DIR}/generated/juce_audio_plugin_client_VST3.cpp")
    file(WRITE "${_copy}.in" "${_text}")
    configure_file("${_copy}.in" "${_copy}" COPYONLY) # rewritten only when it changes
    list(TRANSFORM _sources REPLACE "^.*juce_audio_plugin_client_VST3\\.cpp$" "${_copy}")
    set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${_sources})
endfunction()
