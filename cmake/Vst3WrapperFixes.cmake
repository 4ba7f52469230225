# The framework's VST3 wrapper is compiled from a copy in the build folder with two changes; the
# configure step stops if the framework's text they replace has changed.
#
# - A choice parameter gets its steps and a name for each value, but never the flag that says it
#   is a list, so hosts show Root and Division as plain numbers. The copy sets the flag for every
#   parameter with more than two named values. Switches need nothing: one step reads as on/off.
# - setComponentState (a host restoring the state, as in loading a preset) tells the host that the
#   parameter values changed while the host is still inside the call. Ardour 7 holds a lock
#   across it and takes the same lock again in restartComponent, so it waits for itself for ever:
#   any plug-in built with the framework freezes it on loading a VST3 preset. When the host names
#   itself Ardour, the copy tells it from the message thread once the call has returned (the
#   values themselves are set before it returns, as before); other hosts, whose own caches of the
#   values are refreshed by that call (the framework's VST3 hosting among them), as before.
function(selvane_patch_source text_var anchor replacement what)
    string(FIND "${${text_var}}" "${anchor}" _at)
    if(_at EQUAL -1)
        message(FATAL_ERROR "the framework's VST3 wrapper has changed (${what}); review cmake/Vst3WrapperFixes.cmake")
    endif()
    string(REPLACE "${anchor}" "${replacement}" _text "${${text_var}}")
    set(${text_var} "${_text}" PARENT_SCOPE)
endfunction()

function(selvane_vst3_wrapper_fixes)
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
    selvane_patch_source(_text "${_anchor}" "${_anchor}
            // Selvane: a choice with a name for each of its values is a list.
            if (! isBypassParameter && param.isDiscrete() && ! param.isBoolean() && param.getAllValueStrings().size() > 2)
                info.flags |= Vst::ParameterInfo::kIsList;
" "list flag")
    selvane_patch_source(_text "        if (auto* handler = getComponentHandler())
            handler->restartComponent (Vst::kParamValuesChanged | Vst::kParamIDMappingChanged);

        return kResultOk;" "        // Selvane: Ardour holds a lock across this call that its restartComponent takes again, so
        // it hears of the new values from the message thread once the call has returned. Other
        // hosts as before.
        const auto hostIsArdour = [this]
        {
            VSTComSmartPtr<Vst::IHostApplication> host;
            host.loadFrom (hostContext);
            Vst::String128 name {};
            return host != nullptr && host->getName (name) == kResultOk && toString (name).containsIgnoreCase (\"Ardour\");
        }();

        if (hostIsArdour)
        {
            MessageManager::callAsync ([self = addVSTComSmartPtrOwner (this)]
            {
                if (auto* handler = self->getComponentHandler())
                    handler->restartComponent (Vst::kParamValuesChanged | Vst::kParamIDMappingChanged);
            });
        }
        else if (auto* handler = getComponentHandler())
        {
            handler->restartComponent (Vst::kParamValuesChanged | Vst::kParamIDMappingChanged);
        }

        return kResultOk;" "restart after setComponentState")
    set(_copy "${CMAKE_BINARY_DIR}/generated/juce_audio_plugin_client_VST3.cpp")
    file(WRITE "${_copy}.in" "${_text}")
    configure_file("${_copy}.in" "${_copy}" COPYONLY) # rewritten only when it changes
    list(TRANSFORM _sources REPLACE "^.*juce_audio_plugin_client_VST3\\.cpp$" "${_copy}")
    set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${_sources})
endfunction()
