# The WebView2 SDK (headers and the loader DLL) for the Windows panel. It comes from NuGet at configure
# time into the build tree, pinned to one version and checked against its SHA-512; nothing of it is
# committed. Builds without dotnet point WEBVIEW2_SDK_DIR at an unpacked copy of the same package.

set(TARVIK_WEBVIEW2_VERSION "1.0.4314.35")
set(TARVIK_WEBVIEW2_SHA512
    "70e6a256a3f7066407327c46a59cc034cdb6b545e0c9cae2b322478c818dcc868cb26f225e3ecac7e71e620f916d8c09b734f4d3da9f7054e872f54b63e7a433"
)
set(WEBVIEW2_SDK_DIR "" CACHE PATH "An unpacked Microsoft.Web.WebView2 package (empty: fetched from NuGet)")

if(WEBVIEW2_SDK_DIR)
    set(TARVIK_WEBVIEW2_DIR "${WEBVIEW2_SDK_DIR}")
else()
    set(fetch_dir "${PROJECT_BINARY_DIR}/_webview2")
    set(TARVIK_WEBVIEW2_DIR "${fetch_dir}/packages/microsoft.web.webview2/${TARVIK_WEBVIEW2_VERSION}")
    set(nupkg "${TARVIK_WEBVIEW2_DIR}/microsoft.web.webview2.${TARVIK_WEBVIEW2_VERSION}.nupkg")
    if(NOT EXISTS "${nupkg}")
        find_program(TARVIK_DOTNET dotnet NO_CMAKE_FIND_ROOT_PATH)
        if(NOT TARVIK_DOTNET)
            message(FATAL_ERROR "The WebView2 SDK needs dotnet to come from NuGet; or set WEBVIEW2_SDK_DIR to an "
                                "unpacked Microsoft.Web.WebView2 ${TARVIK_WEBVIEW2_VERSION} package")
        endif()
        # The SDK's own target framework: naming another one makes the restore fetch its targeting packs too.
        file(WRITE "${fetch_dir}/fetch-webview2.csproj"
             "<Project Sdk=\"Microsoft.NET.Sdk\">\n"
             "  <PropertyGroup><TargetFramework>net$(BundledNETCoreAppTargetFrameworkVersion)</TargetFramework>"
             "</PropertyGroup>\n"
             "  <ItemGroup><PackageDownload Include=\"Microsoft.Web.WebView2\" "
             "Version=\"[${TARVIK_WEBVIEW2_VERSION}]\" /></ItemGroup>\n"
             "</Project>\n")
        message(STATUS "Fetching the WebView2 SDK ${TARVIK_WEBVIEW2_VERSION} from NuGet")
        execute_process(COMMAND "${TARVIK_DOTNET}" restore fetch-webview2.csproj --packages "${fetch_dir}/packages"
                        WORKING_DIRECTORY "${fetch_dir}" RESULT_VARIABLE restored OUTPUT_VARIABLE restore_log
                        ERROR_VARIABLE restore_log)
        if(NOT restored EQUAL 0)
            message(FATAL_ERROR "Fetching the WebView2 SDK failed:\n${restore_log}")
        endif()
    endif()
    file(SHA512 "${nupkg}" fetched_sha512)
    if(NOT fetched_sha512 STREQUAL TARVIK_WEBVIEW2_SHA512)
        file(REMOVE_RECURSE "${TARVIK_WEBVIEW2_DIR}")
        message(FATAL_ERROR "The WebView2 package's SHA-512 is not the pinned one (${fetched_sha512}); removed")
    endif()
endif()

set(TARVIK_WEBVIEW2_HEADER "${TARVIK_WEBVIEW2_DIR}/build/native/include/WebView2.h")
set(TARVIK_WEBVIEW2_LOADER "${TARVIK_WEBVIEW2_DIR}/build/native/x64/WebView2Loader.dll")
foreach(required IN ITEMS "${TARVIK_WEBVIEW2_HEADER}" "${TARVIK_WEBVIEW2_LOADER}")
    if(NOT EXISTS "${required}")
        message(FATAL_ERROR "The WebView2 SDK at ${TARVIK_WEBVIEW2_DIR} has no ${required}")
    endif()
endforeach()

# The runtime version the SDK's interfaces need, as the SDK's own options class reports it.
file(STRINGS "${TARVIK_WEBVIEW2_DIR}/build/native/include/WebView2EnvironmentOptions.h" target_line
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+" TARVIK_WEBVIEW2_TARGET_VERSION "${target_line}")
if(NOT TARVIK_WEBVIEW2_TARGET_VERSION)
    message(FATAL_ERROR "No CORE_WEBVIEW_TARGET_PRODUCT_VERSION in the WebView2 SDK's options header")
endif()

# WebView2.h includes <EventToken.h>, which mingw-w64 spells in lower case; its #pragma warning lines are
# MSVC's, so the SDK is a system include.
set(shim_dir "${PROJECT_BINARY_DIR}/_webview2/shim")
file(CONFIGURE OUTPUT "${shim_dir}/EventToken.h" CONTENT "#include <eventtoken.h>\n")
add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE "${TARVIK_WEBVIEW2_DIR}/build/native/include"
                                                         "${shim_dir}")
target_compile_definitions(webview2_sdk INTERFACE "TARVIK_WEBVIEW2_TARGET_VERSION=L\"${TARVIK_WEBVIEW2_TARGET_VERSION}\"")

# Copies the loader DLL beside a program that hosts the web view: it is loaded at run time, so that a
# missing DLL is reported by the program instead of stopping it before main.
function(tarvik_webview2_loader_beside target)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different "${TARVIK_WEBVIEW2_LOADER}"
                               "$<TARGET_FILE_DIR:${target}>/WebView2Loader.dll"
                       VERBATIM)
endfunction()
