# Third-party sources for the Windows build. Debian has no mingw builds of these libraries, so each is
# compiled for the target from the upstream tarball of its Debian source package, at the version of the
# installed binary package the Linux build links. apt-get fetches it (this needs the deb-src entry that
# scripts/deps.sh adds) into the build tree at configure time, once: a later configure finds it unpacked.
#
# tarvik_debian_source(<binary package> <out var>) sets <out var> to the unpacked source folder.
function(tarvik_debian_source binary out_var)
    set(root "${PROJECT_BINARY_DIR}/_deps/debian/${binary}")
    set(stamp "${root}/unpacked-folder")
    if(NOT EXISTS "${stamp}")
        execute_process(COMMAND dpkg-query -W "-f=\${source:Package}=\${source:Version}" ${binary}
                        OUTPUT_VARIABLE source RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${binary} is not installed: run scripts/deps.sh")
        endif()
        message(STATUS "Fetching the Debian source ${source}")
        file(REMOVE_RECURSE "${root}")
        file(MAKE_DIRECTORY "${root}/download" "${root}/src")
        # --only-source: the name is the source package's, even where a binary package of that name has a
        # candidate from a suite without sources (brotli).
        execute_process(COMMAND apt-get source --only-source --download-only --tar-only "${source}"
                        WORKING_DIRECTORY "${root}/download" RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
        file(GLOB tarball "${root}/download/*.orig.tar.*")
        list(LENGTH tarball tarballs)
        if(NOT status EQUAL 0 OR NOT tarballs EQUAL 1)
            message(FATAL_ERROR "apt-get source ${source} failed (scripts/deps.sh adds the deb-src entry):\n"
                                "${errors}")
        endif()
        file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${root}/src")
        file(GLOB folder LIST_DIRECTORIES true "${root}/src/*")
        file(WRITE "${stamp}" "${folder}")
    endif()
    file(READ "${stamp}" folder)
    set(${out_var} "${folder}" PARENT_SCOPE)
endfunction()
