# The desktop panel: GTK 3 + WebKitGTK 4.1 window, AppIndicator tray, keybinder shortcut on X11, a
# layer surface on Wayland, and the front end compressed into the program with Brotli.
find_package(Threads REQUIRED)
pkg_check_modules(TARVIK_GUI REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1
                  keybinder-3.0 gtk-layer-shell-0)
pkg_check_modules(TARVIK_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(TARVIK_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

add_subdirectory(${PROJECT_SOURCE_DIR}/src/platform ${PROJECT_BINARY_DIR}/src/platform)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/agent ${PROJECT_BINARY_DIR}/src/agent)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/system ${PROJECT_BINARY_DIR}/src/system)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/shell ${PROJECT_BINARY_DIR}/src/shell)
add_subdirectory(${PROJECT_SOURCE_DIR}/apps/tarvik_desktop ${PROJECT_BINARY_DIR}/apps/tarvik_desktop)
add_subdirectory(${PROJECT_SOURCE_DIR}/apps/tarvik_invoke ${PROJECT_BINARY_DIR}/apps/tarvik_invoke)
