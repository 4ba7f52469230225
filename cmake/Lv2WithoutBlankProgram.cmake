# Run after the framework has written the LV2 bundle's manifest (cmake -DMANIFEST=... -P this).
# The framework lists every program of the processor there as an LV2 preset; the processor has
# one program, without a name, which is no preset at all, and hosts would list it as a blank
# entry beside the factory presets. Its entry is taken out; everything else stays as written.
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "no LV2 manifest at ${MANIFEST}")
endif()
file(READ "${MANIFEST}" _text)
string(REGEX REPLACE "<[^>\n]*:preset[0-9]+>\n[\t ]*a pset:Preset ;\n[^]]*rdfs:label \"\" ;\n[^]]*\\] \\.\n\n?" "" _stripped "${_text}")
if(_stripped MATCHES "rdfs:label \"\"")
    message(FATAL_ERROR "${MANIFEST} still lists a preset without a name")
endif()
if(NOT _stripped STREQUAL _text)
    file(WRITE "${MANIFEST}" "${_stripped}")
endif()
