# Flags every target of the project shares.
# Results must not depend on the compiler fusing multiply-adds, and no fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra)

if(CRN_SANITIZE)
  add_compile_options(-fsanitize=${CRN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${CRN_SANITIZE})
endif()

# crn_library(name) builds a static library from every source in the calling folder.
function(crn_library name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tables/*.cpp)
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# crn_test(name SOURCES... LIBS...) builds one GoogleTest binary from every test source in the
# calling folder and registers its cases with CTest.
function(crn_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${T_LIBS} crn_test_support GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# crn_bench(name LIBS...) builds one Google Benchmark executable from the calling folder's sources.
function(crn_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Speed without changing a result: the libraries' symbols are hidden (nothing in them can be
# interposed at load time, so the compiler may inline and specialise within and across them)
# and the release build optimises across files at link time. The link step repeats
# -ffp-contract=off so that code generated there is not fused either.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
include(CheckIPOSupported)
check_ipo_supported(RESULT _crn_ipo OUTPUT _crn_ipo_why LANGUAGES C CXX)
if(_crn_ipo)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  add_link_options($<$<CONFIG:Release>:-ffp-contract=off> $<$<CONFIG:Release>:-fno-fast-math>)
else()
  message(STATUS "link-time optimisation not available: ${_crn_ipo_why}")
endif()
