# The plug-in. juce_add_plugin makes VelmoraKeldra, a static library holding the
# JUCE modules and the processor, compiled once; the format wrappers, the
# renderer and the test programs all link that one library. The LV2 plug-in
# has an entry point of its own (Lv2Plugin.cmake): the framework's LV2 wrapper
# offers the parameters as properties, where hosts automate control ports.
if(APPLE)
  set(KELDRA_FORMATS AU VST3)
else()
  set(KELDRA_FORMATS VST3 Standalone)
endif()

set(KELDRA_LV2URI "https://velmora.example/plugins/keldra")
set(KELDRA_PRODUCT_NAME "Velmora Keldra") # also the bundles' and the standalone's file name
set(KELDRA_COMPANY_NAME "Velmora")
set(KELDRA_COMPANY_WEBSITE "https://velmora.example")

juce_add_plugin(VelmoraKeldra
  PRODUCT_NAME "${KELDRA_PRODUCT_NAME}"
  COMPANY_NAME "${KELDRA_COMPANY_NAME}"
  COMPANY_WEBSITE "${KELDRA_COMPANY_WEBSITE}"
  BUNDLE_ID "audio.velmora.keldra"
  PLUGIN_MANUFACTURER_CODE Vlmr
  PLUGIN_CODE Kldr
  FORMATS ${KELDRA_FORMATS}
  VST3_CATEGORIES Fx Dynamics Mastering
  AU_MAIN_TYPE kAudioUnitType_Effect
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS FALSE
  COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB KELDRA_PROCESSOR_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/source/processor/*.cpp
  ${CMAKE_SOURCE_DIR}/source/processor/*.h
  ${CMAKE_SOURCE_DIR}/source/ui/*.cpp
  ${CMAKE_SOURCE_DIR}/source/ui/*.h)
target_sources(VelmoraKeldra PRIVATE ${KELDRA_PROCESSOR_SOURCES})
target_include_directories(VelmoraKeldra PUBLIC ${CMAKE_SOURCE_DIR}/source)

# Module options. They are public so that every program including the JUCE
# headers through this library sees the same configuration.
target_compile_definitions(VelmoraKeldra PUBLIC
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_USE_FLAC=0            # the distribution's JUCE ships without its FLAC code
  JUCE_USE_OGGVORBIS=0       # likewise Ogg Vorbis
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_PLUGINHOST_VST3=1     # the host-view tests load the built bundles
  JUCE_PLUGINHOST_LV2=1
  JUCE_MODAL_LOOPS_PERMITTED=0
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
  # The LV2 entry point's URI; the framework's other wrappers need it defined too.
  JucePlugin_LV2URI="${KELDRA_LV2URI}")

# The editor's four fonts, compiled in. The generated lookup is the
# framework's resource convention; the table order is the font holder's.
set(KELDRA_FONT_FILES
  ${CMAKE_SOURCE_DIR}/resources/fonts/NotoSansJP-Regular.ttf
  ${CMAKE_SOURCE_DIR}/resources/fonts/NotoSansJP-Bold.ttf
  ${CMAKE_SOURCE_DIR}/resources/fonts/SpaceGrotesk-Medium.ttf
  ${CMAKE_SOURCE_DIR}/resources/fonts/SpaceGrotesk-Bold.ttf)
juce_add_binary_data(VmFontData NAMESPACE VmFontData HEADER_NAME VmFontData.h SOURCES ${KELDRA_FONT_FILES})
# The generated data depends only on the list of inputs, which every configure
# rewrites: reconfiguring when a font changes regenerates it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KELDRA_FONT_FILES})

target_link_libraries(VelmoraKeldra
  PRIVATE
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_gui_basics
  PUBLIC
    vmkd
    VmFontData)

# Our own sources get the project's warnings; the framework's, compiled into
# the same library, do not.
set_source_files_properties(${KELDRA_PROCESSOR_SOURCES} PROPERTIES
  COMPILE_OPTIONS "${KELDRA_WARNING_FLAGS}")

# A plug-in module that links with undefined symbols fails in the host, not at
# build time; make the linker refuse it.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  foreach(format IN LISTS KELDRA_FORMATS)
    if(TARGET VelmoraKeldra_${format})
      target_link_options(VelmoraKeldra_${format} PRIVATE "-Wl,--no-undefined")
    endif()
  endforeach()
endif()

# Link a program (renderer, tests) against the shared library, seeing the
# module headers the way the format wrappers do.
function(keldra_link_juce target)
  target_link_libraries(${target} PRIVATE VelmoraKeldra)
  target_include_directories(${target} PRIVATE
    $<TARGET_PROPERTY:VelmoraKeldra,INCLUDE_DIRECTORIES>)
endfunction()

# A program (tests, benchmarks) that loads the built VST3 and LV2 bundles
# through the framework's hosting classes, as a host does: the loader, where
# the bundles are, and a build of the bundles before the program.
function(keldra_host_built_bundles target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/HostedPlugin.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    KELDRA_VST3_BINARY_DIR="$<TARGET_FILE_DIR:VelmoraKeldra_VST3>"
    KELDRA_LV2_BINARY_DIR="$<TARGET_FILE_DIR:VelmoraKeldra_LV2>")
  add_dependencies(${target} VelmoraKeldra_VST3 VelmoraKeldra_LV2)
endfunction()
