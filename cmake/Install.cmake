# Echomir as a Linux desktop application: the build's program folder made ready for a first start, the
# install rules, the checks of the desktop entry and the AppStream metainfo, and the Debian package.

set(ECHOMIR_APP_ID example.ambrevo.Echomir)
set(ECHOMIR_INSTALL_DIR lib/echomir)
set(packaging ${CMAKE_SOURCE_DIR}/packaging)

# An empty host history, so that the first start has a file to load; one the user already has is kept.
add_custom_target(echomir_host_history ALL
  COMMAND ${CMAKE_COMMAND} -DFILE=${ECHOMIR_PROGRAM_DIR}/host.dat -P ${CMAKE_CURRENT_LIST_DIR}/EmptyFileIfMissing.cmake
  VERBATIM)
add_dependencies(echomir echomir_host_history)

# The program folder, without host.dat and logs/: installed, each user keeps those in a data folder of
# their own, which the marker file tells the program to use.
install(TARGETS echomir RUNTIME DESTINATION ${ECHOMIR_INSTALL_DIR})
install(TARGETS echomir_sound LIBRARY DESTINATION ${ECHOMIR_INSTALL_DIR})
install(FILES ${ECHOMIR_PROGRAM_DIR}/start.wav ${ECHOMIR_PROGRAM_DIR}/stop.wav ${ECHOMIR_PROGRAM_DIR}/Echomr.chm
              ${packaging}/installed-system-wide
        DESTINATION ${ECHOMIR_INSTALL_DIR})
install(DIRECTORY ${ECHOMIR_PROGRAM_DIR}/help DESTINATION ${ECHOMIR_INSTALL_DIR})
# The command: the program finds its folder through /proc/self/exe, so a link is enough.
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${ECHOMIR_INSTALL_DIR}/echomir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/echomir\" SYMBOLIC)")

# The desktop's menu entry, icon and software-centre description.
install(FILES ${packaging}/${ECHOMIR_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${packaging}/${ECHOMIR_APP_ID}.metainfo.xml DESTINATION share/metainfo)
set(icon ${CMAKE_SOURCE_DIR}/resources/images/echomir.svg)
install(FILES ${icon} DESTINATION share/icons/hicolor/scalable/apps RENAME ${ECHOMIR_APP_ID}.svg)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_pictures)
foreach(size 16 22 24 32 48 64 128 256)
  set(picture ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/${ECHOMIR_APP_ID}.png)
  add_custom_command(OUTPUT ${picture}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${picture} ${icon}
    DEPENDS ${icon}
    VERBATIM)
  list(APPEND icon_pictures ${picture})
endforeach()
add_custom_target(echomir_icons ALL DEPENDS ${icon_pictures})
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION share/icons/hicolor)

# What Debian asks of every package: its copyright and its change log, and a manual page for a command;
# the last two compressed.
foreach(document changelog echomir.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${document}.gz
    COMMAND gzip -9nc ${packaging}/${document} > ${CMAKE_BINARY_DIR}/${document}.gz
    DEPENDS ${packaging}/${document})
endforeach()
add_custom_target(echomir_documents ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz ${CMAKE_BINARY_DIR}/echomir.1.gz)
install(FILES ${packaging}/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION share/doc/echomir)
install(FILES ${CMAKE_BINARY_DIR}/echomir.1.gz DESTINATION share/man/man1)

if(NOT ECHOMIR_FUZZ)
  add_test(NAME validate_desktop_entry COMMAND desktop-file-validate ${packaging}/${ECHOMIR_APP_ID}.desktop)
  add_test(NAME validate_metainfo COMMAND appstreamcli validate --no-net --pedantic ${packaging}/${ECHOMIR_APP_ID}.metainfo.xml)
endif()

# The Debian package (scripts/package.sh). No setuid bit and no file capabilities: the program pings
# through the unprivileged ICMP datagram socket.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME echomir)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ambrevo)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ambrevo <echomir@ambrevo.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://ambrevo.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The French key names of the menus come from Qt's translations; the desktop opens help and web site.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xchm | kchmviewer")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ping utility for the desktop, in French")
set(CPACK_PACKAGE_DESCRIPTION "Echomir tests whether a network host answers ICMP echo requests and how
fast. Every run is kept as a small record file that can be listed, charted
and deleted, and the program reports the station's own network identity.
Its interface is in French.")
include(CPack)
