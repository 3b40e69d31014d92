# The LV2 plug-in (Linux): an entry point of our own on LV2's C interface
# around the same processor, with one control port per parameter, and the
# bundle's description written at build time from the parameter table and
# the factory presets. The bundle sits where the framework's would:
# <artefacts>/<config>/LV2/Velmora Keldra.lv2.
if(APPLE OR WIN32)
  return()
endif()

pkg_check_modules(LV2 REQUIRED IMPORTED_TARGET lv2)

# keldra_link_juce, but with the distribution's LV2 headers: the framework's
# LV2 host puts copies of its own (an older LV2) on the library's include path.
function(keldra_link_juce_with_system_lv2 target)
  target_link_libraries(${target} PRIVATE VelmoraKeldra PkgConfig::LV2)
  target_include_directories(${target} PRIVATE
    $<FILTER:$<TARGET_PROPERTY:VelmoraKeldra,INCLUDE_DIRECTORIES>,EXCLUDE,LV2_SDK>)
endfunction()

# What the description and the entry point share: port layout, state keys,
# the record of the controls taken. Standard C++ only.
add_library(keldra_lv2_common STATIC
  ${CMAKE_SOURCE_DIR}/source/lv2/BundleDescription.cpp
  ${CMAKE_SOURCE_DIR}/source/lv2/BundleDescription.h
  ${CMAKE_SOURCE_DIR}/source/lv2/PortLayout.h
  ${CMAKE_SOURCE_DIR}/source/lv2/TakenControls.cpp
  ${CMAKE_SOURCE_DIR}/source/lv2/TakenControls.h)
target_link_libraries(keldra_lv2_common PUBLIC vmkd)
keldra_set_warnings(keldra_lv2_common)

# keldra-lv2-bundle FOLDER BINARY: writes the bundle's .ttl files.
add_executable(keldra-lv2-bundle ${CMAKE_SOURCE_DIR}/tools/lv2-bundle/main.cpp)
target_link_libraries(keldra-lv2-bundle PRIVATE keldra_lv2_common)
target_compile_definitions(keldra-lv2-bundle PRIVATE
  KELDRA_LV2URI="${KELDRA_LV2URI}"
  KELDRA_PRODUCT_NAME="${KELDRA_PRODUCT_NAME}"
  KELDRA_COMPANY_NAME="${KELDRA_COMPANY_NAME}"
  KELDRA_COMPANY_WEBSITE="${KELDRA_COMPANY_WEBSITE}"
  KELDRA_VERSION="${PROJECT_VERSION}")
keldra_set_warnings(keldra-lv2-bundle)

set(KELDRA_LV2_SOURCES
  ${CMAKE_SOURCE_DIR}/source/lv2/EditorInstance.cpp
  ${CMAKE_SOURCE_DIR}/source/lv2/EditorInstance.h
  ${CMAKE_SOURCE_DIR}/source/lv2/Entry.cpp
  ${CMAKE_SOURCE_DIR}/source/lv2/Features.h
  ${CMAKE_SOURCE_DIR}/source/lv2/PluginInstance.cpp
  ${CMAKE_SOURCE_DIR}/source/lv2/PluginInstance.h)
add_library(VelmoraKeldra_LV2 MODULE ${KELDRA_LV2_SOURCES})
keldra_link_juce_with_system_lv2(VelmoraKeldra_LV2)
target_link_libraries(VelmoraKeldra_LV2 PRIVATE keldra_lv2_common)
# The framework's plug-in message loop runs on its X11 window system.
target_compile_definitions(VelmoraKeldra_LV2 PRIVATE JUCE_GUI_BASICS_INCLUDE_XHEADERS=1)
keldra_set_warnings(VelmoraKeldra_LV2)

get_target_property(KELDRA_PRODUCTS_FOLDER VelmoraKeldra LIBRARY_OUTPUT_DIRECTORY)
# Hidden symbols, as the framework's wrappers have: only the two entry points
# are the module's, and its copy of the framework stays its own.
set_target_properties(VelmoraKeldra_LV2 PROPERTIES
  OUTPUT_NAME "${KELDRA_PRODUCT_NAME}"
  LIBRARY_OUTPUT_DIRECTORY "${KELDRA_PRODUCTS_FOLDER}/LV2/${KELDRA_PRODUCT_NAME}.lv2"
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN TRUE)
target_link_options(VelmoraKeldra_LV2 PRIVATE "-Wl,--no-undefined" "-Wl,--exclude-libs,ALL")

# The description beside the module, rewritten whenever either changes.
add_dependencies(VelmoraKeldra_LV2 keldra-lv2-bundle)
set_property(TARGET VelmoraKeldra_LV2 APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:keldra-lv2-bundle>)
add_custom_command(TARGET VelmoraKeldra_LV2 POST_BUILD
  COMMAND keldra-lv2-bundle "$<TARGET_FILE_DIR:VelmoraKeldra_LV2>" "$<TARGET_FILE_NAME:VelmoraKeldra_LV2>"
  VERBATIM)
