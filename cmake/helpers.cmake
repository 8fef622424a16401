# tavlo_module(<name> SOURCES ... LIBS ...): the library tavlo_<name> of one src/ folder.
include(${CMAKE_CURRENT_LIST_DIR}/cycles.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/compile.cmake)
function(tavlo_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(tavlo_${name} STATIC ${M_SOURCES})
  tavlo_register_library(tavlo_${name})
  target_include_directories(tavlo_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(tavlo_${name} PRIVATE -Wall -Wextra)
  target_link_libraries(tavlo_${name} PUBLIC nlohmann_json::nlohmann_json Boost::system fmt::fmt Threads::Threads ${M_LIBS})
  tavlo_unity(tavlo_${name})
endfunction()

# A test's PROCESSORS count half cores, and `tools/dev test` runs `ctest -j <twice the cores>`: a test that
# mostly waits (a sync deadline, a hung peer, a page that idles between steps) keeps a tenth of a core busy
# for a minute, and counted as a whole core it kept half of a two-core machine idle beside it. Cores are
# written as they were measured, in halves ("0.5", "1", "1.5", "2"); tavlo_units turns them into the count.
function(tavlo_units out cores)
  if(cores MATCHES "^([0-9]+)\\.5$")
    math(EXPR _u "${CMAKE_MATCH_1} * 2 + 1")
  elseif(cores MATCHES "^[1-9][0-9]*$")
    math(EXPR _u "${cores} * 2")
  else()
    message(FATAL_ERROR "a test's cores are counted in halves (0.5, 1, 1.5, ...), not ${cores}")
  endif()
  set(${out} ${_u} PARENT_SCOPE)
endfunction()

# tavlo_cores(<test> <cores> ...): the cores each test keeps busy.
function(tavlo_cores)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args test cores)
    tavlo_units(_units ${cores})
    set_tests_properties(${test} PROPERTIES PROCESSORS ${_units})
  endwhile()
endfunction()

# tavlo_default_cores(): at the end of a folder's list file, every test of the folder given no cores counts
# one core.
function(tavlo_default_cores)
  get_property(_tests DIRECTORY PROPERTY TESTS)
  foreach(_t IN LISTS _tests)
    get_test_property(${_t} PROCESSORS _p)
    if(NOT _p)
      set_tests_properties(${_t} PROPERTIES PROCESSORS 2)
    endif()
  endforeach()
endfunction()

# tavlo_test(<name> SOURCES ... LIBS ...): one GoogleTest program; ctest runs each of its cases as an
# entry of its own, named <name>.<Suite>.<Case>, so that a failure names its case. The cases are listed
# after the build (--gtest_list_tests, which runs no test and starts nothing). COST: the seconds its longest
# case takes, for a program with a case long enough to be worth starting first (see tavlo_schedule).
include(GoogleTest)
function(tavlo_test name)
  cmake_parse_arguments(T "" "TIMEOUT;PROCESSORS;COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tavlo_test_flags(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  tavlo_use_test_pch(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # PROCESSORS: the cores one case keeps busy (a page test bundles its page with vite, then drives a
  # browser), in halves (see tavlo_units).
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  tavlo_units(_units ${T_PROCESSORS})
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} PROCESSORS ${_units} COST ${T_COST})
endfunction()

# tavlo_schedule(<test> <seconds> <cores> ...): what the roads and the other long tests of this folder take,
# each measured alone on two cores: its seconds, and the cores it keeps busy on average (the processor time
# of everything it starts over its wall time, as tools/test-cores prints it), rounded to the nearest half core
# and at least half of one. The seconds become its COST:
# ctest starts the costliest first, and learns each test's time from each run (the build folder's
# Testing/Temporary/CTestCostData.txt), but a new build folder has none, and without a cost the longest
# tests would start in the order they are defined, the roads last, and the run would end waiting on one
# of them. The cores become its PROCESSORS (in halves), so that ctest neither runs more than the machine
# carries nor keeps a core idle beside a road that mostly waits on its pages: counted two cores where they
# kept 1.2 to 1.5 busy, the longest tests ran one after another at the end of a two-core run, each with
# part of a core idle beside it. A test not defined here
# (its tools missing) is passed over.
function(tavlo_schedule)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args test seconds cores)
    if(TEST ${test})
      set_tests_properties(${test} PROPERTIES COST ${seconds})
      tavlo_cores(${test} ${cores})
    endif()
  endwhile()
endfunction()
