# Helpers for the GoogleTest unit tests under test/unit.

find_package(GTest REQUIRED)
include(GoogleTest)

# zelkor_add_unittest(<name> SOURCES <file>... LIBS <target>...)
#
# Builds the GoogleTest executable <name> from SOURCES, links it against LIBS
# and GTest::gtest_main, and registers each of its tests with ctest. Test
# discovery happens when ctest runs, so a build never runs test binaries.
function(zelkor_add_unittest name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zelkor_add_unittest(${name}): unexpected arguments "
                        "${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "zelkor_add_unittest(${name}): no SOURCES")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  # Shared helpers: #include "TestHelpers/<name>.h".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/test/unit)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit)
endfunction()
