# Run after the framework has written the LV2 bundle's description
# (cmake -DBUNDLE=<folder of the .lv2 bundle> -P this). Two things are put right:
#
# - manifest.ttl: the framework lists every program of the processor as an LV2 preset. The
#   processor has one program, without a name, which is no preset at all, and hosts listed it as a
#   blank entry beside the factory presets. Its entry is taken out.
# - dsp.ttl: every parameter is declared with the value type atom:Float, also the switches and the
#   choices, which hosts then show as plain numbers (Ardour reads a property's kind from its value
#   type only). A switch (enumeration and toggled) becomes atom:Bool, a choice (enumeration)
#   atom:Int. The plug-in reads any numeric atom a host sends, so nothing else changes.
foreach(_file IN ITEMS manifest.ttl dsp.ttl)
    if(NOT EXISTS "${BUNDLE}/${_file}")
        message(FATAL_ERROR "no ${_file} in ${BUNDLE}")
    endif()
endforeach()

file(READ "${BUNDLE}/manifest.ttl" _text)
string(REGEX REPLACE "<[^>\n]*:preset[0-9]+>\n[\t ]*a pset:Preset ;\n[^]]*rdfs:label \"\" ;\n[^]]*\\] \\.\n\n?" "" _stripped "${_text}")
if(_stripped MATCHES "rdfs:label \"\"")
    message(FATAL_ERROR "${BUNDLE}/manifest.ttl still lists a preset without a name")
endif()
if(NOT _stripped STREQUAL _text)
    file(WRITE "${BUNDLE}/manifest.ttl" "${_stripped}")
endif()

# One parameter's description runs from "plug:<id>\n\ta lv2:Parameter ;" to the line ending in
# " .". Semicolons would split CMake's lists, so they stand in as @SEMI@ meanwhile.
file(READ "${BUNDLE}/dsp.ttl" _dsp)
string(REPLACE ";" "@SEMI@" _dsp "${_dsp}")
string(REGEX MATCHALL "plug:[A-Za-z0-9_]+\n\ta lv2:Parameter @SEMI@\n[^.]*lv2:portProperty lv2:enumeration[^@]*@SEMI@" _discrete "${_dsp}")
set(_retyped 0)
foreach(_block IN LISTS _discrete)
    if(_block MATCHES "lv2:toggled")
        set(_type "atom:Bool")
    else()
        set(_type "atom:Int")
    endif()
    string(REPLACE "rdfs:range atom:Float @SEMI@" "rdfs:range ${_type} @SEMI@" _new "${_block}")
    if(NOT _new STREQUAL _block)
        string(REPLACE "${_block}" "${_new}" _dsp "${_dsp}")
        math(EXPR _retyped "${_retyped} + 1")
    endif()
endforeach()
if(_retyped GREATER 0)
    string(REPLACE "@SEMI@" ";" _dsp "${_dsp}")
    file(WRITE "${BUNDLE}/dsp.ttl" "${_dsp}")
endif()
