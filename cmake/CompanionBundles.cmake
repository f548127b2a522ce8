# The program's own copies of the companion plug-ins, laid out as the program installs them
# (see app/util/install/plugin_installation.h): lib/truvane beside bin/ in the build, and
# <prefix>/lib/truvane when installed. Each bundle's Info.plist carries the project's
# version, which decides whether an installed copy is outdated.
set(_support "${PROJECT_BINARY_DIR}/lib/truvane")
set(_browser "${_support}/Truvane Browser Plugin.plugin")
set(_menu "${_support}/Truvane Contextual Menu.plugin")

set(COMPANION_ID "com.orbenix.truvane.browserplugin")
set(COMPANION_NAME "Truvane Browser Plugin")
configure_file(${CMAKE_CURRENT_LIST_DIR}/companion-Info.plist.in "${_browser}/Contents/Info.plist" @ONLY)
set(COMPANION_ID "com.orbenix.truvane.cmm")
set(COMPANION_NAME "Truvane CMM")
configure_file(${CMAKE_CURRENT_LIST_DIR}/companion-Info.plist.in "${_menu}/Contents/Info.plist" @ONLY)

file(GLOB _extension_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/plugins/browser_plugin/extension/*")
add_custom_command(
  OUTPUT "${_support}/.bundles-stamp"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_browser}/Contents/Linux" "${_browser}/Contents/Resources"
          "${_menu}/Contents/Linux"
  COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:truvane_browser_plugin_module>"
          "$<TARGET_FILE:truvane-browser-host>" "${_browser}/Contents/Linux/"
  COMMAND ${CMAKE_COMMAND} -E remove_directory "${_browser}/Contents/Resources/Browser Extension"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${PROJECT_SOURCE_DIR}/plugins/browser_plugin/extension"
          "${_browser}/Contents/Resources/Browser Extension"
  # Packed and signed with the build's own key (made on the first build, kept in the build
  # folder and never shipped): Chromium installs the packed copy from an external-extension
  # entry, Firefox from the file.
  COMMAND ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/plugins/browser_plugin/install/pack_extension.py"
          "${PROJECT_SOURCE_DIR}/plugins/browser_plugin/extension" "${PROJECT_BINARY_DIR}/browser-extension-key.pem"
          "${_browser}/Contents/Resources"
  COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:truvane_finder_menu_module>" "$<TARGET_FILE:truvane-finder-host>"
          "${_menu}/Contents/Linux/"
  # The install tool copies these as root only when no one but their owner can change
  # them, whatever umask the build ran under.
  COMMAND chmod -R go-w "${_support}"
  COMMAND ${CMAKE_COMMAND} -E touch "${_support}/.bundles-stamp"
  DEPENDS truvane_browser_plugin_module truvane-browser-host truvane_finder_menu_module truvane-finder-host
          ${_extension_files} "${PROJECT_SOURCE_DIR}/plugins/browser_plugin/install/pack_extension.py"
  VERBATIM)
add_custom_target(truvane_companion_bundles ALL DEPENDS "${_support}/.bundles-stamp")
# The program offers them at its first start, so a build of the program has them.
add_dependencies(truvane truvane_companion_bundles)

install(DIRECTORY "${_browser}" "${_menu}" DESTINATION lib/truvane USE_SOURCE_PERMISSIONS
        PATTERN ".bundles-stamp" EXCLUDE)
