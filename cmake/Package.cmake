# The Debian package of the three programs (make package): cpack's DEB generator over the install,
# its dependencies worked out from the shared libraries the programs link (dpkg-shlibdeps), so
# `apt-get install ./korvo-sound-tools_*.deb` brings what is missing.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvo-sound-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Korvo sound tools developers <maintainers@users.noreply.c-seed-ad4adf93.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sound archive tools for the game Korvo")
# One string (cpack puts the summary above it and a space before each line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Wavloom unpacks Korvo's sound archives (.sfx) into numbered wave files and
packs them back. Sondera browses folders of archives, lists their sounds with
their names, plays them and replaces a sound with a wave or any audio file
after a preview, with Undo. sfxtool does both jobs on the command line, with
conversion, loudness matching, replacing from a folder and mod packs that can
be taken back.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
