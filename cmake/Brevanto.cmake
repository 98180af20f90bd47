# Helpers shared by every folder: one static library per source folder, one test
# executable per area, warnings on everywhere.

set(BV_WARNINGS -Wall -Wextra -Wshadow)
if(BV_WERROR)
  list(APPEND BV_WARNINGS -Werror)
endif()

# Collects the .cpp files under the current folder, leaving out subfolders that
# build a library of their own (they have their own CMakeLists.txt).
function(bv_collect_sources out)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB_RECURSE subprojects CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  set(result)
  foreach(src IN LISTS all)
    set(skip FALSE)
    foreach(sub IN LISTS subprojects)
      get_filename_component(subdir "${sub}" DIRECTORY)
      string(FIND "${src}" "${subdir}/" at)
      if(at EQUAL 0)
        set(skip TRUE)
      endif()
    endforeach()
    if(NOT skip)
      list(APPEND result "${src}")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The library or test name of the current folder: its path below src/ (or tests/)
# with "/" turned into "_" (src/model/edit -> model_edit).
function(bv_folder_name root out)
  file(RELATIVE_PATH rel "${root}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" name "${rel}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# bv_library([DEPS <targets...>]): the static library bv_<folder path> of the
# current source folder.
function(bv_library)
  cmake_parse_arguments(BV "" "" "DEPS" ${ARGN})
  bv_folder_name("${PROJECT_SOURCE_DIR}/src" folder)
  set(name bv_${folder})
  bv_collect_sources(sources)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${BV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${BV_DEPS})
endfunction()

# What every test source is compiled with. Tests build at -O1 (the libraries they
# test stay at -O2): a test runs once per build, so compiling it fast matters more.
# All share one precompiled header, made once in bv_test_support: GoogleTest, the
# JSON library, the heavy standard headers and support/Printing.h, so that every
# test source prints records as JSON. -fPIC everywhere, since the header can only be
# reused by sources compiled like it and Qt's users need -fPIC.
set(BV_TEST_PRECOMPILED
  <algorithm> <chrono> <filesystem> <functional> <map> <optional> <set> <string> <string_view>
  <variant> <vector> <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
  "${PROJECT_SOURCE_DIR}/tests/support/Printing.h")
# Test sources are compiled in unity batches: most of a test source's compile time
# is the headers and templates it shares with its neighbours, which a batch compiles
# once. A source whose file-local names clash with a neighbour's is compiled alone,
# and so is every source of a target whose sources cannot share a batch:
# cmake/unity-alone.txt lists them.
option(BV_TEST_UNITY_BUILD "Compile test sources in unity batches" ON)
set(BV_TEST_UNITY_BATCH 8 CACHE STRING "How many test sources one unity batch holds")
file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/unity-alone.txt" BV_UNITY_ALONE REGEX "^[^#]")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/cmake/unity-alone.txt")
function(bv_unity target batch)
  if(target IN_LIST BV_UNITY_ALONE)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${path}")
    if(rel IN_LIST BV_UNITY_ALONE)
      set_source_files_properties("${src}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
function(bv_test_compile target)
  if(BV_TEST_UNITY_BUILD)
    bv_unity(${target} ${BV_TEST_UNITY_BATCH})
  endif()
  target_compile_options(${target} PRIVATE ${BV_WARNINGS} $<$<CONFIG:Release>:-O1> -fPIC)
  # GCC 12 at -O1 warns falsely about std::string copies (its bounds analysis sees
  # the small-string buffer); the libraries keep the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  endif()
  target_link_libraries(${target} PRIVATE GTest::gtest)
  # Some libraries' compile flags define _REENTRANT (libpulse); a precompiled header
  # is used only where every definition matches, so all tests define it (a no-op
  # with glibc).
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_compile_options(${target} PRIVATE -include "${PROJECT_SOURCE_DIR}/tests/support/Printing.h")
  elseif(target STREQUAL "bv_test_support")
    target_precompile_headers(${target} PRIVATE ${BV_TEST_PRECOMPILED})
  else()
    target_precompile_headers(${target} REUSE_FROM bv_test_support)
  endif()
  if(BV_CCACHE_PCH_LAUNCHER)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${BV_CCACHE_PCH_LAUNCHER}")
  endif()
endfunction()

# The pool of desktop sessions that tests needing a display or sound run in
# (tests/session/desktop-session.sh), one session to a test at a time: its folder,
# how many sessions (a third of the processors, at least two, at most eight), the
# command that runs a test in one of them, and the resource file through which
# CTest hands each test its session (`make test` passes it to ctest).
set(BV_DESKTOP_POOL "${PROJECT_BINARY_DIR}/desktop-sessions")
cmake_host_system_information(RESULT bv_processors QUERY NUMBER_OF_LOGICAL_CORES)
math(EXPR bv_sessions "${bv_processors} / 3")
if(bv_sessions LESS 2)
  set(bv_sessions 2)
elseif(bv_sessions GREATER 8)
  set(bv_sessions 8)
endif()
set(BV_DESKTOP_SESSIONS "${bv_sessions}" CACHE STRING "How many desktop sessions the tests run in side by side")
set(BV_DESKTOP_LEASE "${PROJECT_SOURCE_DIR}/tests/session/desktop-session.sh" lease "${BV_DESKTOP_POOL}")
# Every test program runs in a home of its own (tests/session/private-home.sh).
set(BV_PRIVATE_HOME "${PROJECT_SOURCE_DIR}/tests/session/private-home.sh")
set(bv_resources "")
math(EXPR bv_last "${BV_DESKTOP_SESSIONS} - 1")
foreach(k RANGE ${bv_last})
  if(NOT k EQUAL 0)
    string(APPEND bv_resources ", ")
  endif()
  string(APPEND bv_resources "{\"id\": \"${k}\", \"slots\": 1}")
endforeach()
file(WRITE "${PROJECT_BINARY_DIR}/test-resources.json"
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"desktop\": [${bv_resources}]}]}\n")

# The CTest properties of a test that runs in a desktop session of its own: the
# pool started before it, one session, and `processors` of the machine's (those
# that count frames or seconds of sound in real time take more, so that the
# suite's other work leaves them enough), labelled "desktop": `make test` runs them
# side by side after the rest of the suite, so that they never share the machine
# with its exports and transcriptions. Their cost puts them first within a run that
# has no times of an earlier one (a fresh clone's).
function(bv_desktop_properties out processors)
  set(${out} FIXTURES_REQUIRED desktop_session RESOURCE_GROUPS desktop:1 PROCESSORS ${processors} COST 50
      LABELS desktop PARENT_SCOPE)
endfunction()

# bv_test([DESKTOP] [PROCESSORS n] [TIMEOUT s] [DEPS <targets...>]): the GoogleTest
# executable test_<folder path> of the current test folder, each test registered
# with CTest; with DESKTOP each of its tests runs in a desktop session of its own (a
# display with a window manager, a session bus and sound), on PROCESSORS of the
# machine's processors (2 unless given).
function(bv_test)
  cmake_parse_arguments(BV "DESKTOP" "PROCESSORS;TIMEOUT" "DEPS" ${ARGN})
  bv_folder_name("${PROJECT_SOURCE_DIR}/tests" folder)
  bv_collect_sources(sources)
  set(target test_${folder})
  add_executable(${target} ${sources})
  bv_test_compile(${target})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${target} PRIVATE
    BV_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    BV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    BV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${target} PRIVATE ${BV_DEPS} bv_test_support GTest::gtest GTest::gmock bv_test_main)
  if(BV_DESKTOP)
    # Each test goes through the session's lease, which discovery passes straight through.
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${BV_PRIVATE_HOME};${BV_DESKTOP_LEASE}")
  else()
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${BV_PRIVATE_HOME}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
  set(properties)
  if(BV_DESKTOP)
    if(NOT BV_PROCESSORS)
      set(BV_PROCESSORS 2)
    endif()
    bv_desktop_properties(properties ${BV_PROCESSORS})
  endif()
  if(BV_TIMEOUT)
    list(APPEND properties TIMEOUT ${BV_TIMEOUT})
  endif()
  if(properties)
    # Applied after discovery, from the list of tests it made.
    set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
    file(WRITE "${include}"
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES ${properties})\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
  endif()
endfunction()

# bv_bench(<name> <sources...> DEPS <targets...>): a Google Benchmark program.
function(bv_bench name)
  cmake_parse_arguments(BV "" "" "DEPS" ${ARGN})
  add_executable(${name} ${BV_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${BV_WARNINGS})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE ${BV_DEPS} bv_bench_common benchmark::benchmark)
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt, those
# named FIRST before the others.
function(bv_add_subfolders)
  cmake_parse_arguments(BV "" "" "FIRST" ${ARGN})
  foreach(child IN LISTS BV_FIRST)
    add_subdirectory(${child})
  endforeach()
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  list(REMOVE_ITEM children ${BV_FIRST})
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
