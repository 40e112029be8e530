# The Windows build (the windows preset): the programs, their installer and the test programs, with the
# tests run under Wine.

# nlohmann-json is header-only: Debian's headers are copied into the build tree, since the sysroot must not
# see the host's /usr/include as a whole.
find_path(TARVIK_HOST_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
set(TARVIK_JSON_INCLUDE "${PROJECT_BINARY_DIR}/_deps/nlohmann_json/include")
file(COPY "${TARVIK_HOST_JSON_INCLUDE}/nlohmann" DESTINATION "${TARVIK_JSON_INCLUDE}")
add_library(nlohmann_json INTERFACE)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${TARVIK_JSON_INCLUDE}")

# Release programs ship without symbols, which halves the installer.
add_link_options($<$<CONFIG:Release>:-s>)

include(TarvikWindowsLibraries)
add_subdirectory(grammars)
add_subdirectory(src/core)
include(TarvikWebView2)
add_subdirectory(src/platform/windows)
add_subdirectory(src/engine)
add_subdirectory(src/routebench)
add_subdirectory(src/knowledge)
add_subdirectory(apps/routebench)
find_package(Threads REQUIRED)
add_subdirectory(src/agent)
add_subdirectory(src/system)
add_subdirectory(src/shell)
add_subdirectory(apps/tarvik_invoke)
add_subdirectory(apps/tarvik_desktop)
set(TARVIK_WINDOWS_PROGRAMS tarvik_desktop tarvik_invoke routebench)
set(TARVIK_WINDOWS_PROGRAM_FILES "${TARVIK_WEBVIEW2_LOADER}")
include(TarvikWindowsInstaller)

if(TARVIK_BUILD_TESTS)
    # Each build tree has its own Wine prefix, made once by the build; tests and their discovery run in it.
    set(TARVIK_WINEPREFIX "${PROJECT_BINARY_DIR}/wineprefix")
    set(TARVIK_WINE "${PROJECT_SOURCE_DIR}/scripts/wine.sh" "${TARVIK_WINEPREFIX}")
    set(TARVIK_WINEPREFIX_STAMP "${TARVIK_WINEPREFIX}/.tarvik-ready")
    add_custom_command(
        OUTPUT "${TARVIK_WINEPREFIX_STAMP}"
        COMMAND ${TARVIK_WINE} wineboot -i
        # Wine 8 reports Windows 7 unless told otherwise.
        COMMAND ${TARVIK_WINE} wine winecfg -v win10
        COMMAND ${TARVIK_WINE} wineserver -w
        COMMAND ${CMAKE_COMMAND} -E touch "${TARVIK_WINEPREFIX_STAMP}"
        COMMENT "Creating the Wine prefix for the tests"
        VERBATIM)
    add_custom_target(wine_prefix ALL DEPENDS "${TARVIK_WINEPREFIX_STAMP}")

    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVIK_WINE} wine)
    # Discovery runs the test programs, so it waits for ctest, when the prefix exists.
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
    enable_testing()
    add_subdirectory(tests)
endif()
