# cmake -DSOURCE_DIR=<source> -P LayerIncludes.cmake: fails where a file of
# one layer includes a file of a layer above it. The chain stands alone, the
# processor on the chain, the editor on both; the LV2 entry point drives the
# processor and opens the editor only through it.
cmake_minimum_required(VERSION 3.22)

set(below_dsp dsp)
set(below_processor dsp processor)
set(below_ui dsp processor ui)
set(below_lv2 dsp processor lv2)

set(faults "")
foreach(layer dsp processor ui lv2)
  file(GLOB files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"[a-z0-9]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z0-9]+)/.*" "\\1" included "${line}")
      if(NOT included IN_LIST below_${layer})
        file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
        string(APPEND faults "\n  ${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes that run up a layer:${faults}")
endif()
