# The Windows setup program (make windows-package): CPack's NSIS generator over the install (the
# three programs with the DLLs and plugins they need, and the README), with Start Menu entries
# for both windows, .sfx files opened by Sondera, and an uninstaller that takes all of it away,
# the association included when it is still ours. makensis is Debian's nsis in the cross build.
set(CPACK_GENERATOR NSIS)
set(CPACK_VERBATIM_VARIABLES ON) # the registry paths below keep their single backslashes
set(CPACK_PACKAGE_NAME "Korvo Sound Tools")
set(CPACK_PACKAGE_VENDOR "Korvo sound tools developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sondera, Wavloom and sfxtool: the sound archive tools for Korvo")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Korvo Sound Tools")
set(CPACK_PACKAGE_FILE_NAME "korvo-sound-tools-${PROJECT_VERSION}-setup")
set(CPACK_PACKAGE_EXECUTABLES sondera Sondera wavloom Wavloom)
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# A 64-bit setup program for the 64-bit programs: it runs where they run (wine64 alone, too), and
# writes the registry's 64-bit view that Explorer reads.
set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS [[XTarget\ amd64-unicode]]) # "-" put before it; one argument through a shell
set(CPACK_NSIS_DISPLAY_NAME "Korvo Sound Tools")
set(CPACK_NSIS_PACKAGE_NAME "Korvo Sound Tools")
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\sondera.exe")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/editor/resources/main_icon.ico)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS [[
  WriteRegStr HKLM 'Software\Classes\.sfx' '' 'Korvo.SoundArchive'
  WriteRegStr HKLM 'Software\Classes\Korvo.SoundArchive' '' 'Korvo sound archive'
  WriteRegStr HKLM 'Software\Classes\Korvo.SoundArchive\DefaultIcon' '' '$INSTDIR\bin\sondera.exe,0'
  WriteRegStr HKLM 'Software\Classes\Korvo.SoundArchive\shell\open\command' '' '"$INSTDIR\bin\sondera.exe" "%1"'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
]])
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [[
  ReadRegStr $0 HKLM 'Software\Classes\.sfx' ''
  StrCmp $0 'Korvo.SoundArchive' 0 +2
  DeleteRegKey HKLM 'Software\Classes\.sfx'
  DeleteRegKey HKLM 'Software\Classes\Korvo.SoundArchive'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
]])
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
include(CPack)
