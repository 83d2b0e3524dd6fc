# Installation: the program, the table tool, a desktop entry and its icon,
# where a Linux desktop looks for them. Included after both programs exist.
include(GNUInstallDirs)
install(TARGETS fotocd dbftool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/fotocd.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/fotocd.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
