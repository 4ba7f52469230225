# The release's date, for reproducible builds: SOURCE_DATE_EPOCH when the packager sets one,
# otherwise the date of the last entry in packaging/debian/changelog. The compiler reads it for the
# date and time macros (the framework stamps its compilation time into every program and plug-in),
# and the package takes its file dates from it, so two builds of one commit give the same bytes.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(SELVANE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    set(_changelog "${PROJECT_SOURCE_DIR}/packaging/debian/changelog")
    file(STRINGS "${_changelog}" _signoff REGEX "^ -- .*>  [A-Z][a-z][a-z], ")
    list(GET _signoff 0 _signoff)
    string(REGEX REPLACE "^.*>  " "" _release_date "${_signoff}")
    execute_process(COMMAND date -u -d "${_release_date}" +%s OUTPUT_VARIABLE SELVANE_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_changelog}")
endif()
if(NOT SELVANE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not '${SELVANE_SOURCE_DATE_EPOCH}'")
endif()

# Every compiler call runs with it (and through ccache when there is one).
find_program(CCACHE_PROGRAM ccache)
set(_launcher "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${SELVANE_SOURCE_DATE_EPOCH}")
if(CCACHE_PROGRAM)
    list(APPEND _launcher "${CCACHE_PROGRAM}")
endif()
set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
