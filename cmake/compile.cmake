# How the sources are compiled. Nearly every source includes Boost.Asio (through command/command.hpp and
# shell/app.hpp), nlohmann-json and fmt, and those headers cost more than most sources themselves: a
# source of ten lines takes about fifteen seconds of a core. So:
# - the libraries compile in unity batches (TAVLO_UNITY): a batch of sources of one library is one
#   translation unit, which reads the shared headers once and instantiates their templates once;
# - the GoogleTest programs, one source each, share one precompiled header (TAVLO_PCH,
#   tests/support/pch.hpp), compiled once and reused by every test target;
# - the test programs and their support libraries compile with -Og (TAVLO_TEST_OPTIMIZATION): most of a
#   test source's time is the optimiser's, on the coroutines and lambdas of its cases, and -Og takes about
#   40% less than -O2 while the code under test, in the libraries, stays -O2;
# - executables link with lld when the compiler can use it: it links a test program in half the time.
option(TAVLO_UNITY "Compile each library in unity batches" ON)
option(TAVLO_PCH "Compile the tests' shared headers once" ON)
set(TAVLO_TEST_OPTIMIZATION -Og CACHE STRING "optimisation of the test programs' own sources (the libraries keep the build type's)")
set(TAVLO_UNITY_BATCH 8 CACHE STRING "sources of one library per unity batch")

# A source whose names clash with another's of its batch, or that must be compiled on its own, sets
# SKIP_UNITY_BUILD_INCLUSION; sources with options or definitions of their own are compiled alone anyway.
function(tavlo_unity target)
  if(TAVLO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAVLO_UNITY_BATCH}
                                               UNITY_BUILD_MODE BATCH)
    # The compiler takes the batch's sources for headers, and warns of every type of an unnamed
    # namespace that a coroutine frame or a lambda of a source holds: within one source that is sound.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TAVLO_HAVE_LLD)
if(TAVLO_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(TAVLO_PCH AND TAVLO_TESTS)
  # Under ccache a compilation that uses a precompiled header is cached only with these settings (and
  # -fpch-preprocess); without them ccache runs every such compilation again.
  foreach(lang C CXX)
    if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache" AND NOT CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "CCACHE_SLOPPINESS")
      set(CMAKE_${lang}_COMPILER_LAUNCHER
          env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CMAKE_${lang}_COMPILER_LAUNCHER})
      set(TAVLO_PCH_UNDER_CCACHE ON)
    endif()
  endforeach()
endif()

# The precompiled header of the tests: a target of its own with the flags every test program has, so
# that each of them can reuse it (REUSE_FROM needs the same compile options and definitions).
function(tavlo_test_pch_target)
  if(NOT TAVLO_PCH OR TARGET tavlo_test_pch)
    return()
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/generated/tavlo_test_pch.cpp "// the precompiled header's own target\n")
  add_library(tavlo_test_pch STATIC ${CMAKE_BINARY_DIR}/generated/tavlo_test_pch.cpp)
  tavlo_test_flags(tavlo_test_pch)
  target_link_libraries(tavlo_test_pch PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json Boost::system
                        fmt::fmt Threads::Threads)
  target_precompile_headers(tavlo_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/pch.hpp)
endfunction()

# The options and definitions every test program and test support library compiles with.
function(tavlo_test_flags target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_BINARY_DIR}/generated)
  target_compile_definitions(${target} PRIVATE
    TAVLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TAVLO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Most tests get -pthread from the libraries' pkg-config flags and some do not; the precompiled header
  # serves only sources with the same macros (_REENTRANT), so every test compiles with it.
  target_compile_options(${target} PRIVATE -pthread ${TAVLO_TEST_OPTIMIZATION})
  if(TAVLO_PCH_UNDER_CCACHE)
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# A test target reads the shared precompiled header.
function(tavlo_use_test_pch target)
  if(TAVLO_PCH)
    tavlo_test_pch_target()
    target_precompile_headers(${target} REUSE_FROM tavlo_test_pch)
    # A header the compiler cannot use is a slow build, not a failure: say so.
    target_compile_options(${target} PRIVATE -Winvalid-pch)
  endif()
endfunction()
