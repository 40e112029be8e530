# Installation layout and the Debian package (cpack -G DEB): the programs under bin/, the desktop entry and
# the icon in the XDG places. Runtime libraries are found by dpkg-shlibdeps; what the program needs without
# linking it is declared by hand.
include(GNUInstallDirs)
# The release tree also builds the benchmarks; installing must not wait for programs it does not install.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS tarvik_desktop tarvik_invoke routebench RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/tarvik.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(_size 32 128)
    install(FILES ${PROJECT_SOURCE_DIR}/web/public/icons/${_size}x${_size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME tarvik.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/web/public/icons/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME tarvik.png)
install(FILES ${PROJECT_SOURCE_DIR}/web/scripts/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME tarvik.svg)

set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VENDOR "Tarvik")
set(CPACK_PACKAGE_CONTACT "Tarvik developers <tarvik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Side panel with a local language model and desktop tools")
set(CPACK_PACKAGE_DESCRIPTION
    "A narrow always-on-top panel at the right edge of the screen that chats with a local Ollama server, routes every prompt with a rule engine and offers panels for files, programs, games, system state and the web. Lives in the tray; Ctrl+Shift+Space shows and hides it.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tarvik.localhost/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The page's icons are emoji (a box each without a colour emoji font); voice memos use GStreamer's base and
# good plugins (autoaudiosrc, Opus, WebM, spectrum), which are loaded, not linked. On Wayland the shortcut
# and the screenshot come from the desktop portal (over D-Bus, so not found by shlibdeps); its backend is
# the desktop's own.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-color-emoji, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, xdg-desktop-portal")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "ollama, xdg-desktop-portal-gnome | xdg-desktop-portal-kde | xdg-desktop-portal-wlr")
set(CPACK_GENERATOR DEB)
include(CPack)
