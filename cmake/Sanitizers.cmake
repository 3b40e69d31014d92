# Whole-build sanitizers for the dedicated CI steps: the state fuzzing under
# AddressSanitizer, the cross-thread tests under ThreadSanitizer.
if(KELDRA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
elseif(KELDRA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KELDRA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KELDRA_SANITIZE must be empty, address or thread")
endif()

# Instrumented framework sources take long to optimise; -O1 with line tables
# keeps the sanitizer builds fast to compile and their reports readable.
# Ordinary variables, not the cache, so that switching the sanitizer off in
# the same build folder brings the usual release flags back.
if(KELDRA_SANITIZE)
  set(CMAKE_CXX_FLAGS_RELEASE "-O1 -g1 -DNDEBUG")
  set(CMAKE_C_FLAGS_RELEASE "-O1 -g1 -DNDEBUG")
endif()
