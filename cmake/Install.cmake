# `cmake --install build [--prefix DIR]`: the bundles go where Linux hosts look
# under the prefix (the default, /usr/local, is on their search paths), the
# programs to bin.
if(TARGET VelmoraKeldra_VST3)
  # The module sits in <bundle>/Contents/<architecture>/; the whole bundle goes.
  install(DIRECTORY "$<TARGET_FILE_DIR:VelmoraKeldra_VST3>/../../"
          DESTINATION "lib/vst3/${KELDRA_PRODUCT_NAME}.vst3" USE_SOURCE_PERMISSIONS)
endif()
if(TARGET VelmoraKeldra_LV2)
  install(DIRECTORY "$<TARGET_FILE_DIR:VelmoraKeldra_LV2>/"
          DESTINATION "lib/lv2/${KELDRA_PRODUCT_NAME}.lv2" USE_SOURCE_PERMISSIONS)
endif()
if(TARGET VelmoraKeldra_Standalone)
  install(TARGETS VelmoraKeldra_Standalone RUNTIME DESTINATION bin)
endif()
install(TARGETS keldra-render RUNTIME DESTINATION bin)
if(TARGET keldra-snapshot)
  install(TARGETS keldra-snapshot RUNTIME DESTINATION bin)
endif()
