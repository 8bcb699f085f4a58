# What keeps a full build short on a small machine (a fresh CI clone has no compiler cache).
#
# Linking: lld (Debian's "lld", installed by scripts/packages.txt) links the sanitizer builds'
# large test executables in less than half the CPU time of the default linker.
#
# Precompiled headers (QM_PCH, off unless asked for): most of a unit's compile time with the
# sanitizers is spent parsing the Qt, GoogleTest and standard headers it includes, and with
# them precompiled a unit's own CPU time halves. But each unit then maps a 150-220 MB
# precompiled header, and where page faults are dear (a paravirtualised machine) the system time
# that costs ate the whole saving: measured side by side, unit by unit, the total CPU time of the
# build was the same. Where faults are cheap they pay; turn them on there with -DQM_PCH=ON.
# Each kind of unit then gets the headers most of its kind include:
#   - the logic library and everything that only links it (fuzz targets): QtCore and the
#     standard library;
#   - the widget library and the programs built on it: the same and the common widgets;
#   - the logic tests: the logic headers and GoogleTest, compiled once in the test support
#     library and reused by every logic test executable;
#   - the widget tests and the end-to-end tests: the widget headers and GoogleTest, compiled once
#     in the widget tests' shared main and reused by every one of them.
# A precompiled header only saves parsing: every unit still includes what it uses, so a unit or
# a test executable added later builds the same with or without it and is picked up here by the
# folder it is in and what it links.

option(QM_PCH "Precompile the headers most units include" OFF)
option(QM_UNITY "Compile the libraries and the test executables a batch of sources per unit" OFF)
option(QM_LLD "Link with lld when it is installed" ON)
option(QM_LINE_TABLES "Keep only the line tables of the debug information" OFF)

# A compiler cache (the developers' shared ccache) already skips what precompiled headers would
# save; the libFuzzer build (clang, its own flags) stays as it is.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" OR QM_LIBFUZZER)
  set(QM_PCH OFF)
endif()

# Debug information (QM_LINE_TABLES, on in ./test.sh): a sanitizer report names the file and line
# of every frame, which the line tables alone carry; the types and variables a debugger shows
# cost a fresh sanitizer build some seven per cent of its compile time and lengthen every link.
# A developer's build keeps them.
if(QM_LINE_TABLES AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-g1)
endif()

if(QM_LLD AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  find_program(QM_LLD_PROGRAM ld.lld)
  if(QM_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

set(QM_PCH_CORE
  <algorithm> <array> <cmath> <functional> <map> <memory> <optional> <string> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QList> <QLocale> <QObject> <QString>
  <QStringList> <QTimer> <QCoreApplication>)
set(QM_PCH_WIDGETS
  <QApplication> <QWidget> <QDialog> <QPushButton> <QLabel> <QLineEdit> <QCheckBox> <QComboBox>
  <QRadioButton> <QGroupBox> <QTabWidget> <QVBoxLayout> <QHBoxLayout> <QGridLayout> <QAction>
  <QMenu>)
set(QM_PCH_TEST <gtest/gtest.h> <QTemporaryDir>)

# Precompiles the given headers into `target`.
function(qm_precompile target)
  if(QM_PCH AND TARGET ${target})
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# Every executable and library made in `dir` (and the folders below it) that links `needs` and
# does not precompile headers of its own reuses those of `owner`.
function(qm_reuse_precompiled dir owner needs)
  if(NOT QM_PCH OR NOT TARGET ${owner})
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    get_property(more DIRECTORY ${sub} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${more})
  endforeach()
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(t STREQUAL owner OR NOT type MATCHES "EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY")
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reused ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused)
      continue()
    endif()
    get_target_property(links ${t} LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    set(match FALSE)
    foreach(n ${needs})
      if(n IN_LIST links)
        set(match TRUE)
      endif()
    endforeach()
    if(match)
      target_precompile_headers(${t} REUSE_FROM ${owner})
    endif()
  endforeach()
endfunction()

# Unity builds of the libraries and the tests (QM_UNITY, on in ./test.sh): a fresh sanitizer build
# spends most of a unit's time parsing the same Qt, GoogleTest and standard headers; compiled a
# batch of sources to a unit, a target parses them that many times less often. A developer's
# incremental build would recompile a whole batch for one changed file, so it is off by default.
# The batches follow the order of the sources, so adding one file moves the batch of every later
# one: the file-private names of one target (anonymous namespaces, file-scope using-directives)
# must differ from those of every other file of that target, not only from its present batch.
# scripts/unity-clashes.py compiles a target's sources as one unit, forwards and backwards, to
# find the ones that do not.
# qm_unity(target [batch]): eight sources to a unit unless told otherwise. The libraries take
# sixteen: measured side by side, that took their compile time down by a further third (each unit
# also compiles its own copy of every inline function and template it uses).
function(qm_unity target)
  set(batch 8)
  if(ARGC GREATER 1)
    set(batch ${ARGV1})
  endif()
  if(QM_UNITY AND TARGET ${target})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()
