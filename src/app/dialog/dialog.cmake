# The dialog's icon, compiled into the program, and what `cmake --install` puts beside the
# program: a desktop entry and the icon in the hicolor theme.
qt_add_resources(vexlink_dialog vexlink_dialog_icons
  PREFIX "/vexlink"
  BASE ${CMAKE_CURRENT_LIST_DIR}
  FILES ${CMAKE_CURRENT_LIST_DIR}/vexlink.png)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/vexlink.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vexlink.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)

# The X11 client library the toolkit's X11 platform uses: the dialog connects to the display
# with it before the toolkit starts, which would abort the program on a display it cannot open.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VEXLINK_XCB QUIET IMPORTED_TARGET xcb)
endif()
if(VEXLINK_XCB_FOUND)
  target_link_libraries(vexlink_dialog PRIVATE PkgConfig::VEXLINK_XCB)
  target_compile_definitions(vexlink_dialog PRIVATE VEXLINK_HAVE_XCB=1)
endif()
