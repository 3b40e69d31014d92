# The project's one warning set, for our own sources only (never JUCE's).
# KELDRA_WERROR turns every warning into an error; tools/test.sh builds with it.
option(KELDRA_WERROR "Treat warnings in our own sources as errors" OFF)

if(MSVC)
  set(KELDRA_WARNING_FLAGS /W4)
  if(KELDRA_WERROR)
    list(APPEND KELDRA_WARNING_FLAGS /WX)
  endif()
else()
  set(KELDRA_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wconversion -Wpedantic
                           -Wno-unused-parameter)
  if(KELDRA_WERROR)
    list(APPEND KELDRA_WARNING_FLAGS -Werror)
  endif()
endif()

function(keldra_set_warnings target)
  target_compile_options(${target} PRIVATE ${KELDRA_WARNING_FLAGS})
endfunction()
