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
  if(NOT sources)
    file(CONFIGURE OUTPUT empty.cpp CONTENT "")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
endfunction()

# Makes one program `<prefix>_<topic>_tests` of each folder tests/<topic>. They share the fixtures in tests/support.
function(add_layer_tests prefix layer)
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_layer(${prefix}_test_support tests/support)
  file(GLOB fixtures CONFIGURE_DEPENDS tests/support/*.cpp)
  target_sources(${prefix}_test_support PRIVATE ${fixtures})
  target_include_directories(${prefix}_test_support PUBLIC tests ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${prefix}_test_support PUBLIC ${layer} GTest::gmock)
  target_compile_definitions(${prefix}_test_support INTERFACE PROJECT_DIR="${PROJECT_SOURCE_DIR}")
  # Tests spend their time in the libraries, so compiling them quickly matters more than optimising them.
  target_compile_options(${prefix}_test_support PUBLIC $<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-O1>)

  file(GLOB topics CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/tests tests/*)
  list(REMOVE_ITEM topics support)
  foreach(topic ${topics})
    file(GLOB sources CONFIGURE_DEPENDS tests/${topic}/*.cpp)
    if(sources)
      set(program ${prefix}_${topic}_tests)
      add_executable(${program} ${sources})
      target_link_libraries(${program} PRIVATE ${prefix}_test_support GTest::gtest_main)
      set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
      gtest_discover_tests(${program} TEST_PREFIX ${prefix}.${topic}. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()
