# What a program needs to be a proper Windows program; does nothing elsewhere.
#
# sfx_windows_app(target DESCRIPTION text [ICON file.ico] [DEPLOY_QT])
#   Adds a resource with the icon (named main_icon, as the programs' icon has always been), the
#   version record and the manifest (UTF-8 code page, long paths, per-monitor DPI awareness).
#   DEPLOY_QT: `cmake --install` runs windeployqt on the installed program, so the Qt libraries
#   and plugins it needs lie beside it.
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

  if(APP_DEPLOY_QT)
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
