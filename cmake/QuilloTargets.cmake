# Helpers that every folder uses to declare its libraries, tests, fuzz targets and benchmarks.
include(GoogleTest)

# quillo_glob_sources(<var> <dir>...): the .cpp and .c files below the given folders (recursive), sorted.
function(quillo_glob_sources var)
  set(found)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND found ${files})
  endforeach()
  list(SORT found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# quillo_add_child_dirs(): add every child folder that has a CMakeLists.txt, in name order.
function(quillo_add_child_dirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# quillo_add_test(<name> [SOURCES files...] [DIRS dirs...] [LIBS libs...] [ENV k=v...] [PROPERTIES p v...])
# One test executable per area: every .cpp below DIRS (default: the current folder) plus SOURCES, linked with
# GoogleTest and LIBS; each test case becomes a CTest test. The shared test main (tests/TestMain.cpp) gives every
# test process private folders and the ENV settings, which it reads from <executable>.env (CTest's ENVIRONMENT
# property cannot carry a list through test discovery). PROPERTIES are CTest properties of every test case.
function(quillo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DIRS;LIBS;ENV;PROPERTIES" ${ARGN})
  if(NOT T_DIRS AND NOT T_SOURCES)
    set(T_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  quillo_glob_sources(globbed ${T_DIRS})
  add_executable(${name} ${globbed} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quillo_test_main quillo_test_support GTest::gmock GTest::gtest)
  # Every test case runs in a process of its own. Linked position-dependent, a test program has no relative
  # relocations to apply at each start: under the sanitizers their metadata made about two million of them, a
  # third of a small test's time.
  target_link_options(${name} PRIVATE -no-pie)
  # GoogleTest and the standard headers that nearly every test unit reads.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <chrono> <filesystem> <functional> <memory> <string>
                            <thread> <vector>)
  set(env "QUILLO_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${T_ENV})
  list(JOIN env "\n" env_text)
  file(GENERATE OUTPUT $<TARGET_FILE:${name}>.env CONTENT "${env_text}\n")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()

# quillo_add_fuzzer(<name> SOURCES files... [LIBS libs...] [CORPUS dir])
# With clang: a libFuzzer program (run it by hand or with scripts/fuzz). Always: a test that replays the corpus
# folder (and the crash reproducers kept there) through the same entry point.
function(quillo_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(QUILLO_LIBFUZZER)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
  endif()
  # The replay driver's main is compiled once for all replay programs.
  if(NOT TARGET quillo_fuzz_replay_main)
    add_library(quillo_fuzz_replay_main STATIC ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(quillo_fuzz_replay_main PUBLIC quillo_test_support)
  endif()
  add_executable(${name}_replay ${F_SOURCES})
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS} quillo_fuzz_replay_main quillo_test_support)
  if(F_CORPUS)
    add_test(NAME ${name}.corpus COMMAND ${name}_replay ${F_CORPUS})
  else()
    add_test(NAME ${name}.corpus COMMAND ${name}_replay)
  endif()
endfunction()

# quillo_add_benchmark(<name> SOURCES files... [LIBS libs...]): a Google Benchmark program (not run by CTest).
function(quillo_add_benchmark name)
  if(NOT QUILLO_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main)
endfunction()
