# What a program needs to be a proper Windows program; does nothing elsewhere.
#
# sfx_windows_app(target DESCRIPTION text [ICON file.ico] [DEPLOY_QT])
#   Adds a resource with the icon (named main_icon, as the programs' icon has always been), the
#   version record and the manifest (UTF-8 code page, long paths, per-monitor DPI awareness).
#   DEPLOY_QT: `cmake --install` runs windeployqt on the installed program, so the Qt libraries
#   and plugins it needs lie beside it. A cross build with mingw-w64 has no windeployqt (it is a
#   Windows program): the libraries and plugins the programs use are installed by name instead,
#   with mingw's own runtime libraries, which Qt's DLLs need.
function(sfx_windows_app target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(APP "DEPLOY_QT" "DESCRIPTION;ICON" "" ${ARGN})
  set(SFX_APP_NAME ${target})
  set(SFX_APP_DESCRIPTION "${APP_DESCRIPTION}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_windows)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/app.manifest.in ${dir}/${target}.manifest @ONLY)
  set(SFX_RC_ICON "")
  if(APP_ICON)
    file(TO_CMAKE_PATH "${APP_ICON}" icon)
    set(SFX_RC_ICON "main_icon ICON \"${icon}\"")
  endif()
  if(MSVC)
    set(SFX_RC_MANIFEST "")
    target_sources(${target} PRIVATE ${dir}/${target}.manifest)
  else()
    set(SFX_RC_MANIFEST "1 24 \"${dir}/${target}.manifest\"") # RT_MANIFEST for the process
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/app.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)

  if(APP_DEPLOY_QT AND MINGW AND NOT TARGET Qt6::windeployqt)
    sfx_deploy_qt_mingw()
  elseif(APP_DEPLOY_QT)
    if(TARGET Qt6::windeployqt)
      set(deploy $<TARGET_FILE:Qt6::windeployqt>)
    else()
      find_program(SFX_WINDEPLOYQT windeployqt HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}
                                                      ${QT6_INSTALL_PREFIX}/tools/Qt6/bin REQUIRED)
      set(deploy ${SFX_WINDEPLOYQT})
    endif()
    install(CODE "execute_process(
      COMMAND \"${deploy}\" --no-translations --no-system-d3d-compiler
              \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
      COMMAND_ERROR_IS_FATAL ANY)")
  endif()
endfunction()

# Qt's DLLs, the two platform plugins the programs use (windows, and offscreen for the tests),
# the Windows style, and mingw's runtime: once for all programs.
function(sfx_deploy_qt_mingw)
  get_property(done GLOBAL PROPERTY SFX_QT_DEPLOYED)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY SFX_QT_DEPLOYED ON)
  set(qt ${QT6_INSTALL_PREFIX})
  install(FILES ${qt}/bin/Qt6Core.dll ${qt}/bin/Qt6Gui.dll ${qt}/bin/Qt6Widgets.dll
          DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${qt}/plugins/platforms/qwindows.dll ${qt}/plugins/platforms/qoffscreen.dll
          DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
  if(EXISTS ${qt}/plugins/styles/qwindowsvistastyle.dll)
    install(FILES ${qt}/plugins/styles/qwindowsvistastyle.dll
            DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)
  endif()
  foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${file}")
      # libwinpthread lies with the target's libraries, not the compiler's.
      find_file(file_${runtime} ${runtime} PATHS /usr/${CMAKE_LIBRARY_ARCHITECTURE}/lib
                /usr/x86_64-w64-mingw32/lib NO_CMAKE_FIND_ROOT_PATH REQUIRED)
      set(file ${file_${runtime}})
    endif()
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
endfunction()
