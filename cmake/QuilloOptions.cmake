# Build options. The CI build (scripts/test) turns the sanitizers on.
option(QUILLO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUILLO_TSAN "Build with ThreadSanitizer (local runs only; excludes QUILLO_SANITIZE)" OFF)
option(QUILLO_BENCHMARKS "Build the Google Benchmark programs under bench/" ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -fno-strict-aliasing)

# Release code is built at -O2 rather than CMake's -O3: a sixth less machine code in the client's libraries, whose
# pages a running client keeps resident as it touches them (1.4 MB less for a signed-in client).
foreach(lang C CXX)
  string(REPLACE "-O3" "-O2" CMAKE_${lang}_FLAGS_RELEASE "${CMAKE_${lang}_FLAGS_RELEASE}")
endforeach()

# Test programs link the libraries statically with their debug information; compressed, a sanitizer build takes
# about a third of the disk.
if(CMAKE_BUILD_TYPE MATCHES "Deb")
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

if(QUILLO_SANITIZE AND QUILLO_TSAN)
  message(FATAL_ERROR "QUILLO_SANITIZE and QUILLO_TSAN cannot be combined")
endif()
if(QUILLO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' stack traces need only line tables (inlined frames included), and -O1 is the level they are
  # tuned for; full debug information at -O2 took about half again the compile time and twice the disk.
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-O1> $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()
if(QUILLO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Clang builds can also build the libFuzzer targets (scripts/fuzz); with g++ the fuzz targets are compiled
# against a small driver that replays their corpus as an ordinary test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(QUILLO_LIBFUZZER ON)
  # Instrument every library for coverage, so the fuzzers are guided by the code they test, not only by their
  # own entry file.
  add_compile_options(-fsanitize=fuzzer-no-link)
else()
  set(QUILLO_LIBFUZZER OFF)
endif()

# Builds reuse earlier compiles through ccache when it is installed. The base folder and the unhashed build
# folder let clones and work trees of the repository share the cache; the launcher (cmake/ccache-launcher) sets
# them and lets ccache cache the units that use a precompiled header.
find_program(QUILLO_CCACHE ccache)
if(QUILLO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(quillo_launcher ${CMAKE_CURRENT_LIST_DIR}/ccache-launcher ${CMAKE_SOURCE_DIR} ${QUILLO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${quillo_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${quillo_launcher})
endif()

# lld links the large test programs (every layer statically, with compressed debug information) several times
# faster than the default linker.
find_program(QUILLO_LLD ld.lld)
if(QUILLO_LLD)
  add_link_options(-fuse-ld=lld)
endif()
