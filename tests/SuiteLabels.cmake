# Read by ctest after the discovered tests (see keldra_label_suites in
# CMakeLists.txt). ctest's scripts can only set a test's labels whole, so each
# test gets its program's labels and its suite's in one go.
#
# A suite given a label that its program has no test of stops ctest, so that
# renaming the suite cannot quietly take its tests out of the set.

# keldra_apply_labels(program "program labels" suite|label ...)
function(keldra_apply_labels program program_labels)
  if(NOT DEFINED ${program}_TESTS) # the program is not built in this tree
    return()
  endif()
  set(unused ${ARGN})
  foreach(test IN LISTS ${program}_TESTS)
    # "Instantiation/Suite.Test/Value  # GetParam() = ...": the suite is all before the first dot.
    string(FIND "${test}" "." dot)
    string(SUBSTRING "${test}" 0 ${dot} suite)
    set(labels ${program_labels})
    foreach(pair IN LISTS ARGN)
      string(REPLACE "|" ";" pair "${pair}")
      list(GET pair 0 labelled_suite)
      list(GET pair 1 label)
      if(suite STREQUAL labelled_suite)
        list(APPEND labels ${label})
        list(REMOVE_ITEM unused "${labelled_suite}|${label}")
      endif()
    endforeach()
    if(labels)
      set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
    endif()
  endforeach()
  foreach(pair IN LISTS unused)
    string(REPLACE "|" " is labelled " pair "${pair}")
    message(FATAL_ERROR "${program}: suite ${pair}, but the program has no test of it")
  endforeach()
endfunction()
