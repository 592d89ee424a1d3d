# Small helpers so every subsystem folder declares itself the same way.

# larkpin_library(NAME SOURCES a.cpp ... DEPS other_target ...)
# Creates the static library larkpin_NAME whose public include root is src/.
function(larkpin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(larkpin_${name} STATIC ${ARG_SOURCES})
  target_include_directories(larkpin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(larkpin_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# larkpin_test(NAME SOURCES a_test.cpp ... DEPS target ... [TEST_PREFIX prefix.])
# One GoogleTest executable per behaviour group; cases are registered with CTest,
# their names led by TEST_PREFIX where another program runs the same cases.
# A main among the SOURCES takes the place of GoogleTest's own.
function(larkpin_test name)
  cmake_parse_arguments(ARG "" "TEST_PREFIX" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE LARKPIN_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_PREFIX "${ARG_TEST_PREFIX}"
                       PROPERTIES ${ARG_PROPERTIES})
endfunction()

# Adds every immediate subfolder of the current folder that holds a CMakeLists.txt,
# so a new subsystem needs no edit of its parent.
function(larkpin_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
