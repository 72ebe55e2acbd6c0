# Where korvid goes on a Linux system, and its Debian package (cpack -G DEB in
# the build folder). The plugin bundles go where Linux hosts look for them;
# the standalone program lives in a folder of its own with its browser helper
# beside it (where the library looks for it) and is started through a small
# launcher on the PATH.

include(GNUInstallDirs)

foreach(format IN ITEMS VST3 LV2)
    get_target_property(bundle korvid_${format} JUCE_PLUGIN_ARTEFACT_FILE)
    string(TOLOWER "${format}" folder)
    install(DIRECTORY "${bundle}" DESTINATION "lib/${folder}" USE_SOURCE_PERMISSIONS)
endforeach()

# A stripped install (the package's) strips the binaries inside the bundles
# too, which install(DIRECTORY) leaves alone.
set(KORVID_BUNDLE_BINARIES
    lib/vst3/korvid.vst3/Contents/x86_64-linux/korvid.so
    lib/vst3/korvid.vst3/Contents/x86_64-linux/korvid-browser-host
    lib/lv2/korvid.lv2/libkorvid.so
    lib/lv2/korvid.lv2/korvid-browser-host)
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(binary IN ITEMS ${KORVID_BUNDLE_BINARIES})
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\"
                COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")

install(TARGETS korvid_Standalone korvid-browser-host RUNTIME DESTINATION lib/korvid)

# The launcher starts the program by its full path, found from its own place,
# so the library finds the helper beside the program under any prefix.
install(PROGRAMS "${CMAKE_CURRENT_LIST_DIR}/korvid-launcher" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME korvid)

# The catalog's command line goes straight onto the PATH.
install(TARGETS korvid-catalog RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

install(FILES "${CMAKE_CURRENT_LIST_DIR}/korvid.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_CURRENT_LIST_DIR}/icons/korvid.svg"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
foreach(size IN ITEMS 48 64 128 256)
    install(FILES "${CMAKE_CURRENT_LIST_DIR}/icons/korvid-${size}.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" RENAME korvid.png)
endforeach()

# Debian wants a copyright file, a compressed changelog in the package's
# documentation folder and a manual page for each command (compressed
# reproducibly: no name, no time stamp).
set(KORVID_PACKAGE_DOCS "${CMAKE_BINARY_DIR}/packaging")
configure_file("${CMAKE_CURRENT_LIST_DIR}/copyright.in" "${KORVID_PACKAGE_DOCS}/copyright" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/changelog.in" "${KORVID_PACKAGE_DOCS}/changelog" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/korvid.1" "${KORVID_PACKAGE_DOCS}/korvid.1" COPYONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/korvid-catalog.1" "${KORVID_PACKAGE_DOCS}/korvid-catalog.1" COPYONLY)
foreach(doc IN ITEMS changelog korvid.1 korvid-catalog.1)
    add_custom_command(OUTPUT "${KORVID_PACKAGE_DOCS}/${doc}.gz"
        COMMAND gzip -n -9 -k -f "${KORVID_PACKAGE_DOCS}/${doc}"
        DEPENDS "${KORVID_PACKAGE_DOCS}/${doc}"
        VERBATIM)
endforeach()
add_custom_target(korvid_package_docs ALL
    DEPENDS "${KORVID_PACKAGE_DOCS}/changelog.gz" "${KORVID_PACKAGE_DOCS}/korvid.1.gz"
        "${KORVID_PACKAGE_DOCS}/korvid-catalog.1.gz")
install(FILES "${KORVID_PACKAGE_DOCS}/copyright" "${KORVID_PACKAGE_DOCS}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/korvid")
install(FILES "${KORVID_PACKAGE_DOCS}/korvid.1.gz" "${KORVID_PACKAGE_DOCS}/korvid-catalog.1.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "korvid")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${KORVID_PUBLISHER_publisherName}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "instrument plugin that samples the audio of web pages")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "korvid is an instrument plugin (VST3, LV2) and a standalone program for
music producers who sample audio from the web. Its window embeds a web
browser; korvid records exactly the audio that this browser plays into
48 kHz stereo takes, shows them as an editable waveform, keeps every
result as a new WAV file with a JSON sidecar and a searchable catalog,
and hands samples to a DAW by drag and drop or plays them on MIDI notes.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVID_PUBLISHER_publisherName} <${KORVID_PUBLISHER_email}>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KORVID_PUBLISHER_websiteAddress}")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The dependencies come from the binaries themselves (WebKitGTK through the
# browser helper, libpulse, SQLite, the codecs); the sound server and the media
# codecs that web pages need are only recommended, as a desktop has its own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Emoji and symbols in page titles are drawn from Symbola where the desktop's
# font lacks them. libaubio5 is opened at run time (for sound analysis), so the
# binaries do not name it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-symbola, libaubio5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, gstreamer1.0-plugins-good, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
