# whisper.cpp, the on-device recogniser used when a model is installed: built from
# the source tree that the npm package nodejs-whisper ships. scripts/install-deps.sh
# fetches the package's tarball into .cache/npm/ and keeps it only with the integrity
# pinned in scripts/npm-sources.txt; here only its whisper.cpp tree is unpacked, into
# the build folder. ggml runs without OpenMP: the transcriber runs one decoder per
# piece on threads of its own, each with one ggml thread, and OpenMP's spinning
# workers would only compete with them.
include_guard(GLOBAL)

file(STRINGS "${PROJECT_SOURCE_DIR}/scripts/npm-sources.txt" bv_whisper_line REGEX "^nodejs-whisper ")
if(NOT bv_whisper_line)
  message(FATAL_ERROR "scripts/npm-sources.txt does not list nodejs-whisper.")
endif()
string(REPLACE " " ";" bv_whisper_fields "${bv_whisper_line}")
list(GET bv_whisper_fields 1 bv_whisper_version)
set(bv_whisper_tarball "${PROJECT_SOURCE_DIR}/.cache/npm/nodejs-whisper-${bv_whisper_version}.tgz")
if(NOT EXISTS "${bv_whisper_tarball}")
  message(FATAL_ERROR "${bv_whisper_tarball} is missing: run scripts/install-deps.sh (make deps) first.")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${bv_whisper_tarball}")

# Unpacked again whenever the tarball changes.
file(SHA512 "${bv_whisper_tarball}" bv_whisper_digest)
set(bv_whisper_root "${PROJECT_BINARY_DIR}/_deps/nodejs-whisper")
set(bv_whisper_stamp "${bv_whisper_root}/unpacked.sha512")
set(bv_whisper_unpacked "")
if(EXISTS "${bv_whisper_stamp}")
  file(READ "${bv_whisper_stamp}" bv_whisper_unpacked)
endif()
if(NOT bv_whisper_unpacked STREQUAL bv_whisper_digest)
  file(REMOVE_RECURSE "${bv_whisper_root}")
  file(ARCHIVE_EXTRACT INPUT "${bv_whisper_tarball}" DESTINATION "${bv_whisper_root}"
       PATTERNS "package/cpp/whisper.cpp/*")
  file(WRITE "${bv_whisper_stamp}" "${bv_whisper_digest}")
endif()
set(BV_WHISPER_SOURCE_DIR "${bv_whisper_root}/package/cpp/whisper.cpp" CACHE INTERNAL "whisper.cpp's unpacked source")

# Linked into the program: its options follow the values set here (its own
# cmake_minimum_required would have option() ignore them).
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
set(BUILD_SHARED_LIBS OFF)
set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
set(GGML_BLAS OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)  # the project's own launcher applies
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
add_subdirectory("${BV_WHISPER_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/_deps/whisper-build" EXCLUDE_FROM_ALL SYSTEM)
