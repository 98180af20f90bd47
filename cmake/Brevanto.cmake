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
function(bv_test_compile target)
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

# The desktop session that tests needing a display or sound share
# (tests/session/desktop-session.sh): its folder, and its display number, fixed
# per build folder so that builds side by side take different ones.
set(BV_DESKTOP_SESSION_DIR "${PROJECT_BINARY_DIR}/desktop-session")
string(SHA256 bv_build_hash "${PROJECT_BINARY_DIR}")
string(SUBSTRING "${bv_build_hash}" 0 4 bv_build_hash)
math(EXPR bv_display "0x${bv_build_hash} % 500 + 400")
set(BV_TEST_DISPLAY "${bv_display}" CACHE STRING "X display number of the tests' desktop session")
set(BV_DESKTOP_SESSION_ENVIRONMENT
    "DISPLAY=:${BV_TEST_DISPLAY}"
    "PULSE_SERVER=unix:${BV_DESKTOP_SESSION_DIR}/pulse/native"
    "DBUS_SESSION_BUS_ADDRESS=unix:path=${BV_DESKTOP_SESSION_DIR}/bus"
    "BV_DESKTOP_SESSION=${BV_DESKTOP_SESSION_DIR}")

# bv_test([DESKTOP] [DEPS <targets...>]): the GoogleTest executable test_<folder
# path> of the current test folder, each test registered with CTest; with DESKTOP
# its tests run inside the shared desktop session (a display with a window
# manager, a session bus and sound).
function(bv_test)
  cmake_parse_arguments(BV "DESKTOP" "" "DEPS" ${ARGN})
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
  target_link_libraries(${target} PRIVATE ${BV_DEPS} bv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
  if(BV_DESKTOP)
    # Applied after discovery, from the list of tests it made: discovery's own
    # PROPERTIES would split an environment of several variables apart. They run
    # alone: they count frames and seconds of sound in real time, which the rest
    # of the suite encoding and recognising on every core would starve.
    set(session "${CMAKE_CURRENT_BINARY_DIR}/${target}_session.cmake")
    file(WRITE "${session}"
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED desktop_session\n"
      "    RUN_SERIAL TRUE ENVIRONMENT \"${BV_DESKTOP_SESSION_ENVIRONMENT}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${session}")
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
