# Whole-build sanitizers for the dedicated CI steps: the state fuzzing under
# AddressSanitizer, the cross-thread tests under ThreadSanitizer.
if(KELDRA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KELDRA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KELDRA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KELDRA_SANITIZE must be empty, address or thread")
endif()
