# How a layer's folder becomes a library and its test programs.

if(NOT MSVC)
  # Without contraction a formula gives the same bits on every processor and for every scalar type.
  add_compile_options(-Wall -Wextra -ffp-contract=off)
endif()

# Parallelism comes from TBB alone.
add_compile_definitions(EIGEN_DONT_PARALLELIZE)

# Makes the library `name` of all sources under `folder` but its tests and its main.cpp.
function(add_layer name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "^(tests/|main.cpp)")
  add_library(${name} STATIC ${sources})
endfunction()

# Makes one program `<prefix>_<topic>_tests` of each folder tests/<topic>. They share the fixtures in tests/support.
function(add_layer_tests prefix layer)
  if(NOT BUILD_TESTING)
    return()
  endif()
  set(support ${prefix}_test_support)
  file(GLOB fixtures CONFIGURE_DEPENDS tests/support/*.cpp)
  if(fixtures)
    add_library(${support} STATIC ${fixtures})
    set(scope PUBLIC)
  else()
    add_library(${support} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${support} ${scope} tests ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${support} ${scope} ${layer} GTest::gmock)
  target_compile_definitions(${support} INTERFACE PROJECT_DIR="${PROJECT_SOURCE_DIR}")
  # Tests spend their time in the libraries, so compiling them quickly matters more than optimising them.
  target_compile_options(${support} ${scope} $<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-O1>)

  file(GLOB topics CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/tests tests/*)
  list(REMOVE_ITEM topics support)
  foreach(topic ${topics})
    file(GLOB sources CONFIGURE_DEPENDS tests/${topic}/*.cpp)
    if(sources)
      set(program ${prefix}_${topic}_tests)
      add_executable(${program} ${sources})
      target_link_libraries(${program} PRIVATE ${support} GTest::gtest_main)
      set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
      gtest_discover_tests(${program} TEST_PREFIX ${prefix}.${topic}. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()
