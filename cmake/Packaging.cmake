# Installation into the usual Linux places, and a Debian package through CPack.
include(GNUInstallDirs)

set(QUIVANE_APP_ID org.quivane.Quivane)
set(QUIVANE_DATA ${PROJECT_SOURCE_DIR}/data)

install(TARGETS quivane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quivane-cli)
    install(TARGETS quivane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Debian wants manual pages compressed, without a time stamp that would change every build.
    set(QUIVANE_CLI_MAN ${CMAKE_CURRENT_BINARY_DIR}/quivane-cli.1.gz)
    add_custom_command(OUTPUT ${QUIVANE_CLI_MAN}
        COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/docs/quivane-cli.1 > ${QUIVANE_CLI_MAN}
        DEPENDS ${PROJECT_SOURCE_DIR}/docs/quivane-cli.1
        VERBATIM)
    add_custom_target(quivane_cli_man ALL DEPENDS ${QUIVANE_CLI_MAN})
    install(FILES ${QUIVANE_CLI_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${QUIVANE_DATA}/quivane-cli.bash-completion
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME quivane-cli)
endif()
install(FILES ${QUIVANE_DATA}/${QUIVANE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUIVANE_DATA}/${QUIVANE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${QUIVANE_DATA}/icons/${QUIVANE_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 32 64 128 256)
    install(FILES ${QUIVANE_DATA}/icons/quivane-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${QUIVANE_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quivane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quivane)
set(CPACK_PACKAGE_VENDOR "The Quivane developers")
set(CPACK_PACKAGE_CONTACT "The Quivane developers <dev@quivane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password manager with one encrypted vault (French interface)")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core | fonts-liberation2")
# The programs load libcrypto when they first call it, so the package-dependency scan, which
# reads what they link, does not see it: the package that holds the library is named here.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    get_filename_component(QUIVANE_LIBCRYPTO ${OPENSSL_CRYPTO_LIBRARY} REALPATH)
    execute_process(COMMAND dpkg-query -S ${QUIVANE_LIBCRYPTO}
                    OUTPUT_VARIABLE QUIVANE_LIBCRYPTO_OWNER ERROR_QUIET)
    string(REGEX MATCH "^[^:,]+" QUIVANE_LIBCRYPTO_PACKAGE "${QUIVANE_LIBCRYPTO_OWNER}")
    if(NOT QUIVANE_LIBCRYPTO_PACKAGE)
        set(QUIVANE_LIBCRYPTO_PACKAGE libssl3)
    endif()
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
           ", ${QUIVANE_LIBCRYPTO_PACKAGE} (>= ${OPENSSL_VERSION})")
endif()
# French texts in Qt's own dialogs, and the glyphs of the copy and globe buttons.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-symbola")
set(CPACK_STRIP_FILES ON)
include(CPack)
