# The Unicode tables (src/core/unicode_table_data.hpp) are written at build time by a small program linked
# with the build machine's ICU, the same ICU the Linux build calls at run time. In a cross build that
# program is compiled with the build machine's compiler, since the target's programs do not run here.
# Sets TARVIK_UNICODE_TABLES_CPP to the generated source.
set(_generator_source "${PROJECT_SOURCE_DIR}/src/core/unicode_table_generator.cpp")
set(TARVIK_UNICODE_TABLES_CPP "${PROJECT_BINARY_DIR}/generated/unicode_table_data.cpp")

if(CMAKE_CROSSCOMPILING)
    find_program(TARVIK_HOST_CXX NAMES g++ c++ REQUIRED)
    find_program(TARVIK_HOST_PKG_CONFIG pkg-config REQUIRED)
    execute_process(COMMAND "${TARVIK_HOST_PKG_CONFIG}" --cflags --libs icu-uc
                    OUTPUT_VARIABLE _icu_flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(_icu_flags UNIX_COMMAND "${_icu_flags}")
    set(_generator "${PROJECT_BINARY_DIR}/host/unicode_table_generator")
    add_custom_command(
        OUTPUT "${_generator}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/host"
        COMMAND "${TARVIK_HOST_CXX}" -std=c++20 -O1 -Wall -Wextra -Werror "${_generator_source}" -o "${_generator}"
                ${_icu_flags}
        DEPENDS "${_generator_source}"
        COMMENT "Building the Unicode table generator for the build machine"
        VERBATIM)
else()
    set(_generator tarvik_unicode_table_generator)
    add_executable(${_generator} "${_generator_source}")
    target_link_libraries(${_generator} PRIVATE PkgConfig::ICU)
    tarvik_warnings(${_generator})
endif()

add_custom_command(
    OUTPUT "${TARVIK_UNICODE_TABLES_CPP}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/generated"
    COMMAND ${_generator} "${TARVIK_UNICODE_TABLES_CPP}"
    DEPENDS ${_generator}
    COMMENT "Generating the Unicode tables from ICU"
    VERBATIM)
