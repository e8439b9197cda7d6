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
