# Helpers shared by every folder: one static library per source folder, one test
# executable per area, warnings on everywhere.

set(BV_WARNINGS -Wall -Wextra)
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

# bv_test([DESKTOP_SESSION] [DEPS <targets...>]): the GoogleTest executable
# test_<folder path> of the current test folder, each test registered with CTest;
# with DESKTOP_SESSION its tests run inside the shared desktop session.
function(bv_test)
  cmake_parse_arguments(BV "DESKTOP_SESSION" "" "DEPS" ${ARGN})
  bv_folder_name("${PROJECT_SOURCE_DIR}/tests" folder)
  bv_collect_sources(sources)
  set(target test_${folder})
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${BV_WARNINGS})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${target} PRIVATE
    BV_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    BV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    BV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${target} PRIVATE ${BV_DEPS} bv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
  if(BV_DESKTOP_SESSION)
    # Applied after discovery, from the list of tests it made: discovery's own
    # PROPERTIES would split an environment of several variables apart.
    set(session "${CMAKE_CURRENT_BINARY_DIR}/${target}_session.cmake")
    file(WRITE "${session}"
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED desktop_session\n"
      "    ENVIRONMENT \"${BV_DESKTOP_SESSION_ENVIRONMENT}\")\n"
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

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(bv_add_subfolders)
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
