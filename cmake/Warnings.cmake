# Project-wide warning set, applied to our own targets only (never to JUCE's sources).
function(keldra_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                                             -Wno-unused-parameter)
  endif()
endfunction()
