# The Windows installer (NSIS, built here with Debian's makensis): the programs named in
# TARVIK_WINDOWS_PROGRAMS (targets) and the files in TARVIK_WINDOWS_PROGRAM_FILES, per user, into
# build/windows/packages/.
find_program(TARVIK_MAKENSIS makensis REQUIRED)

set(_installer_dir "${PROJECT_BINARY_DIR}/installer")
set(TARVIK_WINDOWS_INSTALLER "${PROJECT_BINARY_DIR}/packages/tarvik-${PROJECT_VERSION}-setup.exe")
set(_install_list "")
set(_uninstall_list "")
foreach(_program IN LISTS TARVIK_WINDOWS_PROGRAMS)
    string(APPEND _install_list "File \"$<TARGET_FILE:${_program}>\"\n")
    string(APPEND _uninstall_list "Delete \"$INSTDIR\\$<TARGET_FILE_NAME:${_program}>\"\n")
endforeach()
foreach(_file IN LISTS TARVIK_WINDOWS_PROGRAM_FILES)
    cmake_path(GET _file FILENAME _name)
    string(APPEND _install_list "File \"${_file}\"\n")
    string(APPEND _uninstall_list "Delete \"$INSTDIR\\${_name}\"\n")
endforeach()
file(GENERATE OUTPUT "${_installer_dir}/install.nsh" CONTENT "${_install_list}")
file(GENERATE OUTPUT "${_installer_dir}/uninstall.nsh" CONTENT "${_uninstall_list}")

set(_script "${PROJECT_SOURCE_DIR}/packaging/windows/tarvik.nsi")
set(_icon "${PROJECT_SOURCE_DIR}/packaging/windows/tarvik.ico")
add_custom_command(
    OUTPUT "${TARVIK_WINDOWS_INSTALLER}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/packages"
    COMMAND ${TARVIK_MAKENSIS} -V2 -WX -DVERSION=${PROJECT_VERSION} "-DOUTFILE=${TARVIK_WINDOWS_INSTALLER}"
            "-DICON=${_icon}" "-DINSTALL_LIST=${_installer_dir}/install.nsh"
            "-DUNINSTALL_LIST=${_installer_dir}/uninstall.nsh" "${_script}"
    DEPENDS ${TARVIK_WINDOWS_PROGRAMS} ${TARVIK_WINDOWS_PROGRAM_FILES} "${_script}" "${_icon}"
            "${_installer_dir}/install.nsh" "${_installer_dir}/uninstall.nsh"
    COMMENT "Building the Windows installer"
    VERBATIM)
add_custom_target(windows_installer ALL DEPENDS "${TARVIK_WINDOWS_INSTALLER}")
