# Third-party packages, all from the distribution (see tools/install-deps.sh).
find_package(PkgConfig REQUIRED)

if(KELDRA_BUILD_PLUGIN)
  find_package(JUCE CONFIG REQUIRED)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json CONFIG REQUIRED)
  # --rate resamples with libsoxr.
  pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
endif()

if(KELDRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  if(NOT TARGET PkgConfig::EBUR128)
    pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
  endif()
  # The font tests read the embedded fonts' character maps with FreeType itself.
  pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  # The real mixes the tests listen to are decoded with libsndfile and
  # resampled with libsoxr.
  if(NOT TARGET PkgConfig::SNDFILE)
    pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  endif()
  if(NOT TARGET PkgConfig::SOXR)
    pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
  endif()
endif()

if(KELDRA_BUILD_BENCHMARKS)
  find_package(benchmark CONFIG REQUIRED)
endif()
