# How the tree is compiled and linked quickly: ccache for rebuilds, precompiled headers for the
# headers nearly every file parses, the fastest linker the system has, and in CI only the debug
# information that sanitizer reports and crash backtraces need. None of it changes the code
# the compiler generates for the program.

# Off by default: measured on this project's machines (GCC 12 in a virtual machine), loading a
# precompiled header of GoogleTest or Qt costs a test file about as much time as parsing the
# headers saves, since the page faults of mapping a 100-200 MB .gch are slow there; and GCC 12
# reports false -Warray-bounds warnings in some test files when they use one. Worth measuring
# again on other machines.
option(ORVALIX_PRECOMPILED_HEADERS "Precompile the standard, GoogleTest and Qt headers per target" OFF)

# ccache for rebuilds. With precompiled headers it must hash the .gch and may ignore the time
# macros and the header's own defines (ccache's documented settings for them); the environment
# carries those settings, so a developer's ccache configuration stays as it is.
find_program(ORVALIX_CCACHE ccache)
if(ORVALIX_CCACHE)
  set(ORVALIX_CCACHE_LAUNCHER ${ORVALIX_CCACHE})
  if(ORVALIX_PRECOMPILED_HEADERS)
    set(ORVALIX_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        ${ORVALIX_CCACHE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC includes the precompiled header through -include; ccache then needs the pragma
      # that names the .gch in its preprocessed output.
      add_compile_options(-fpch-preprocess)
    endif()
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${ORVALIX_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ORVALIX_CCACHE_LAUNCHER})
endif()

# The test programs' own files are compiled for debugging (-Og): a test file is mostly
# GoogleTest's macros, which -O2 spends most of a cold build optimising (a test file takes a
# third of the time at -Og), while the code under test keeps the build type's optimisation.
set(ORVALIX_TEST_OPTIMIZATION "-Og" CACHE STRING
    "Optimisation of the test programs' own files; empty keeps the build type's")

# The test programs are compiled in batches of files (CMake's unity build): a test file is mostly
# the headers it shares with the others (GoogleTest, the framework, the standard library), so a
# batch parses them once. A batch is one compiler run, so what a file declares at file scope is
# seen by the files after it: each test file keeps its names in a namespace of its own, which
# scripts/check-test-scopes (the suite's TestFileScopes) holds every file to. A change to one
# test file recompiles its batch: 0 compiles each file alone, for a session of test editing.
set(ORVALIX_UNITY_TESTS 8 CACHE STRING "Test files per compiled unit; 0 compiles each alone")

# The program's own libraries are compiled in batches too: most of their files parse the same
# Qt, framework and standard headers, which a batch parses once. Their names at file scope (static
# functions, anonymous namespaces, which a batch merges into one, file-scope constants and
# types, `using` directives, macros) reach the files after them in a batch, so
# scripts/check-unity-scopes (the suite's TestUnityScopes) reads the batches CMake made and
# refuses a name one file could take from another. 0 compiles each file alone.
set(ORVALIX_UNITY_PRODUCT 8 CACHE STRING "Program files per compiled unit; 0 compiles each alone")

# orvalix_unity_build(target...): compiles the targets' files in batches of ORVALIX_UNITY_PRODUCT
# and records them for the check.
function(orvalix_unity_build)
  if(NOT ORVALIX_UNITY_PRODUCT GREATER 1)
    return()
  endif()
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                               UNITY_BUILD_BATCH_SIZE ${ORVALIX_UNITY_PRODUCT})
    # GCC warns when a class defined in an included file has a member whose type is in an
    # anonymous namespace: a header included by several objects would give the class a different
    # member in each. In a batch every .cpp is an included file of the unit, yet each is
    # compiled into that one object only, so the warned mismatch cannot arise.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
    # Qt's lower-case keywords are macros: a file that includes Qt would turn a later file's own
    # names (a kernel table's slots, a lambda called emit) into them.
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
    set_property(GLOBAL APPEND PROPERTY ORVALIX_UNITY_PRODUCT_TARGETS ${target})
  endforeach()
endfunction()

# The linker: mold, else lld, else the compiler's default. Linking the test programs and the
# fuzz replays is a large part of a cold build, and GNU ld is the slowest of the three.
set(ORVALIX_LINKER "" CACHE STRING "Linker for -fuse-ld (mold, lld, gold, bfd); empty picks the fastest found")
if(ORVALIX_LINKER STREQUAL "")
  include(CheckLinkerFlag)
  foreach(candidate mold lld)
    string(TOUPPER ${candidate} upper)
    check_linker_flag(CXX -fuse-ld=${candidate} ORVALIX_HAVE_LINKER_${upper})
    if(ORVALIX_HAVE_LINKER_${upper})
      set(ORVALIX_LINKER_CHOSEN ${candidate})
      break()
    endif()
  endforeach()
else()
  set(ORVALIX_LINKER_CHOSEN ${ORVALIX_LINKER})
endif()
if(ORVALIX_LINKER_CHOSEN)
  message(STATUS "Linking with ${ORVALIX_LINKER_CHOSEN}")
  add_link_options(-fuse-ld=${ORVALIX_LINKER_CHOSEN})
endif()

# CI keeps line tables and function names (what AddressSanitizer, UBSan and a crash backtrace
# print) and drops the types and variables only a debugger reads; a developer's build keeps them.
if("$ENV{CI}" STREQUAL "true")
  set(ORVALIX_DEBUG_LEVEL_DEFAULT 1)
else()
  set(ORVALIX_DEBUG_LEVEL_DEFAULT "")
endif()
set(ORVALIX_DEBUG_LEVEL "${ORVALIX_DEBUG_LEVEL_DEFAULT}" CACHE STRING
    "Debug information level (-g1 keeps line tables only); empty keeps the build type's")
if(NOT ORVALIX_DEBUG_LEVEL STREQUAL "")
  # Given after the build type's -g, so it wins.
  add_compile_options($<$<OR:$<CONFIG:RelWithDebInfo>,$<CONFIG:Debug>>:-g${ORVALIX_DEBUG_LEVEL}>)
endif()

# The headers that most files of a target include and that never change with the project's
# own code: the standard library, GoogleTest and Qt. Each target precompiles its own set, since
# a precompiled header only serves files compiled with the same flags and definitions.
set(ORVALIX_PCH_STANDARD
    <algorithm> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
    <memory> <mutex> <string> <thread> <vector>)
set(ORVALIX_PCH_QT
    <QApplication> <QEvent> <QIcon> <QImage> <QPainter> <QPointer> <QRegion> <QWidget>)
set(ORVALIX_PCH_TEST <gtest/gtest.h> <filesystem> <fstream> <sstream>)

# orvalix_precompile_headers(target [QT [QT_KEYWORDS]] [TEST])
# Qt's lower-case keywords (slots, signals, emit) are macros: precompiled ahead of every file,
# they would rewrite the program's own names (a kernel table's slots) in files that include Qt
# only after them. So a target with Qt in its precompiled header goes without them, unless it
# says QT_KEYWORDS because its files use them (they take no part in the code generated).
function(orvalix_precompile_headers target)
  if(NOT ORVALIX_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(ARG "QT;QT_KEYWORDS;TEST" "" "" ${ARGN})
  if(ARG_QT AND NOT ARG_QT_KEYWORDS)
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  endif()
  set(headers ${ORVALIX_PCH_STANDARD})
  if(ARG_TEST)
    list(APPEND headers ${ORVALIX_PCH_TEST})
  endif()
  if(ARG_QT)
    list(APPEND headers ${ORVALIX_PCH_QT})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
