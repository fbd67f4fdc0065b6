# Shared build rules: warnings, sanitizers, unity batches, the linker, and the
# helpers every folder uses to declare its library, tests and fuzz targets.
# Every target made through these helpers gets the same treatment, so a new
# folder only calls velmora_glob_library / velmora_glob_test.

# Unity batches: each batch of sources compiles as one translation unit, so the
# Qt, gtest and project headers are parsed once per batch instead of once per
# file. Turn it off (-DVELMORA_UNITY=OFF) to find a file that misses an include.
# The headers and the inline code they instantiate (compiled with the
# sanitizers into every batch) still took a third of a batch of 8: batches of
# 16 compile a target in three quarters of the time.
option(VELMORA_UNITY "Compile the sources of each target in batches" ON)
set(VELMORA_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")
# GCC's precompiled headers cost more to load (seconds per file for the Qt and
# gtest headers in a sanitizer build) than parsing those headers saves.
option(VELMORA_PCH "Precompile the shared Qt and standard headers" OFF)

# Install folders. The modules are the program's own, loaded by their path
# from bin/: they go to a folder of the multiarch library folder where the
# system has one, whatever the prefix, so any build tree installs (and packs)
# in the system's layout.
include(GNUInstallDirs)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(velmora_default_moduledir lib/${CMAKE_LIBRARY_ARCHITECTURE}/velmora5)
else()
  set(velmora_default_moduledir ${CMAKE_INSTALL_LIBDIR}/velmora5)
endif()
set(VELMORA_INSTALL_MODULEDIR ${velmora_default_moduledir} CACHE STRING "Folder of the modules, below the prefix")

add_library(velmora_options INTERFACE)
target_compile_options(velmora_options INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(VELMORA_WERROR)
  target_compile_options(velmora_options INTERFACE -Werror)
endif()
if(VELMORA_SANITIZE)
  target_compile_options(velmora_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(velmora_options INTERFACE -fsanitize=address,undefined)
endif()
# libFuzzer needs coverage of the code under test, not only of the fuzz entry.
if(VELMORA_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(velmora_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
target_compile_definitions(velmora_options INTERFACE QT_NO_CAST_FROM_BYTEARRAY)
# GCC collects its garbage each time its heap grows past 128 MB; a batch of
# sources with the Qt and gtest headers grows far past that, and the
# collections took a sixth of its compile time. At 512 MB a batch needs
# two fifths more memory and compiles in less time; the code is the same.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(velmora_options INTERFACE --param=ggc-min-heapsize=524288)
endif()
# Line tables are all the sanitizer reports and debuggers' backtraces need; full
# debug information made each Debug tree several gigabytes.
target_compile_options(velmora_options INTERFACE $<$<CONFIG:Debug>:-g1>)
target_include_directories(velmora_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
# Outside Debug each function gets a section of its own, so that the linker
# can put the functions a start runs side by side (src/app/Velmora5.order):
# a start then maps those pages of the program, not nearly all of its code.
target_compile_options(velmora_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:-ffunction-sections>)
# lld links the large sanitizer test programs several times faster than ld.bfd.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" VELMORA_HAVE_LLD)
if(VELMORA_HAVE_LLD)
  target_link_options(velmora_options INTERFACE -fuse-ld=lld)
endif()

# velmora_batch(TARGET [PCH headers...]): unity batches and, when asked for,
# precompiled headers for one target.
function(velmora_batch name)
  if(VELMORA_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH})
    # In a batch every source is an included file, and GCC then warns about a
    # class of one source holding a type from that source's anonymous namespace.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(VELMORA_PCH)
    target_precompile_headers(${name} PRIVATE ${ARGN})
  endif()
endfunction()

set(VELMORA_PCH_HEADERS
  <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QObject>
  <QtCore/QHash> <QtCore/QList> <QtCore/QVariant> <QtCore/QDebug>
  <memory> <vector> <string> <functional>)

# velmora_library(NAME SOURCES ... DEPS ...)
function(velmora_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC velmora_options Qt6::Core ${A_DEPS})
  velmora_batch(${name} ${VELMORA_PCH_HEADERS})
endfunction()

# velmora_program(NAME SOURCES ... DEPS ...)
function(velmora_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_options Qt6::Core ${A_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# velmora_module_host(TARGET): the target loads the program's modules, so it
# exports what they take from the program (src/CMakeLists.txt makes the list).
function(velmora_module_host name)
  add_dependencies(${name} velmora5_exports)
  target_link_options(${name} PRIVATE "LINKER:--dynamic-list=${VELMORA_EXPORTS_LIST}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${VELMORA_EXPORTS_LIST})
endfunction()

# velmora_test(NAME SOURCES ... DEPS ... [LABEL l] [SHARDS n] [TEST_PROPERTIES p v ...])
# Tests get a QApplication (offscreen), temporary HOME / XDG folders and a
# fresh program state from velmora_testmain. TEST_PROPERTIES go to every ctest
# entry of the program (a fixture it needs, for example).
function(velmora_test name)
  cmake_parse_arguments(A "" "LABEL;SHARDS" "SOURCES;DEPS;TEST_PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_options velmora_testmain GTest::gtest GTest::gmock ${A_DEPS})
  velmora_batch(${name} ${VELMORA_PCH_HEADERS} <gtest/gtest.h>)
  # A test connects through the network module as the program does.
  if(TARGET velmora5_exports)
    velmora_module_host(${name})
  endif()
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(VELMORA_TEST_PER_CASE)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${A_LABEL} TIMEOUT 300
                 ENVIRONMENT QT_QPA_PLATFORM=offscreen ${A_TEST_PROPERTIES})
    return()
  endif()
  # Starting a sanitizer build of a test program costs seconds, far more than
  # most of its cases, so each program runs as a few gtest shards instead of
  # one process per case. A failing shard's output names the failing cases.
  if(NOT A_SHARDS)
    set(A_SHARDS ${VELMORA_TEST_SHARDS})
  endif()
  math(EXPR last "${A_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}.shard${i} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name}.shard${i} PROPERTIES LABELS ${A_LABEL} TIMEOUT 1200
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i}"
      ${A_TEST_PROPERTIES})
  endforeach()
endfunction()

# velmora_fuzz(NAME SOURCE file.cpp CORPUS dir DEPS ...)
# The target always builds as a test that replays its seed corpus (and any
# crash-* files in it); with VELMORA_FUZZ and clang it also builds a libFuzzer
# binary NAME_fuzzer.
function(velmora_fuzz name)
  cmake_parse_arguments(A "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  # The replay main compiles once for every target. No fuzz target declares a
  # QObject: moc would only run and compile an empty file per target.
  if(NOT TARGET velmora_fuzz_replay_main)
    add_library(velmora_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
    target_link_libraries(velmora_fuzz_replay_main PRIVATE velmora_options Qt6::Core)
    set_target_properties(velmora_fuzz_replay_main PROPERTIES AUTOMOC OFF)
  endif()
  add_executable(${name}_replay ${A_SOURCE} $<TARGET_OBJECTS:velmora_fuzz_replay_main>)
  set_target_properties(${name}_replay PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name}_replay PRIVATE velmora_options ${A_DEPS})
  target_include_directories(${name}_replay PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz ${PROJECT_SOURCE_DIR}/tests)
  if(TARGET velmora5_exports)
    velmora_module_host(${name}_replay)
  endif()
  add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${A_CORPUS})
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 300
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(VELMORA_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name}_fuzzer ${A_SOURCE} ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzDefaults.cpp)
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzzer PRIVATE velmora_options ${A_DEPS})
    target_include_directories(${name}_fuzzer PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz ${PROJECT_SOURCE_DIR}/tests)
    if(TARGET velmora5_exports)
      velmora_module_host(${name}_fuzzer)
    endif()
  endif()
endfunction()

# velmora_glob_library(NAME DEPS ...): a library of every .cpp/.h directly in
# the calling folder (new files are picked up without editing CMake).
function(velmora_glob_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB cpps CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT cpps)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE velmora_options Qt6::Core ${A_DEPS})
    return()
  endif()
  velmora_library(${name} SOURCES ${srcs} DEPS ${A_DEPS})
endfunction()

# velmora_glob_test(NAME DEPS ... [LABEL l]): a test binary of every .cpp
# directly in the calling folder.
function(velmora_glob_test name)
  cmake_parse_arguments(A "" "LABEL;SHARDS" "DEPS;TEST_PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB cpps CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT cpps)
    return()
  endif()
  velmora_test(${name} SOURCES ${srcs} DEPS ${A_DEPS} LABEL ${A_LABEL} SHARDS ${A_SHARDS}
               TEST_PROPERTIES ${A_TEST_PROPERTIES})
endfunction()
