# Helpers shared by the project's CMake files.

# vvz_library(NAME DIR DEPS...): one static library from every .cpp in DIR.
function(vvz_library name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    # A subsystem whose code has not landed yet: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# Every tests/<dir>/<name>_test.cpp becomes its own executable, linked with
# all project libraries and the test support code, registered with ctest.
function(vvz_tests dir)
  file(GLOB _tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(_t ${_tests})
    get_filename_component(_name ${_t} NAME_WE)
    add_executable(${_name} ${_t})
    target_link_libraries(${_name} PRIVATE vvz_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    # Parameterised tests are named by their suites' name generators alone:
    # the printed parameter (often a dump of its bytes, pointers included)
    # would change the test's name from build to build.
    gtest_discover_tests(${_name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # The discovered tests get their environment from a script that ctest
    # reads after the discovery: a list given to gtest_discover_tests keeps
    # only its first variable.
    set(_env "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;VVZ_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;VVZ_BUILD_DIR=${PROJECT_BINARY_DIR}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${_name}_env.cmake
      "if(${_name}_TESTS)\n  set_tests_properties(\${${_name}_TESTS} PROPERTIES ENVIRONMENT \"${_env}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${_name}_env.cmake)
  endforeach()
endfunction()
