# Warnings, sanitizers and the helpers every target of ours uses.

set(TALMO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wimplicit-fallthrough -Wformat=2)

# lld links the same programs as the default linker (sanitizers, --whole-archive, undefined
# symbols reported) in a fraction of the time: most of a build's links are test programs.
option(TALMO_LLD "Link with lld when the compiler accepts -fuse-ld=lld" ON)
if(TALMO_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TALMO_HAVE_LLD)
  if(TALMO_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(TALMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build (clang): every target of ours carries libFuzzer's coverage instrumentation, so
# the branches of the code under test guide the inputs (the fuzz programs link the fuzzer itself).
if(TALMO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TALMO_FUZZ builds with clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# talmo_target_options(target): the warning set (and -Werror in the ci preset).
function(talmo_target_options target)
  target_compile_options(${target} PRIVATE ${TALMO_WARNINGS})
  if(TALMO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# talmo_test_code_options(target): the optimisation of a test program's own code. In an
# optimised build the layers under test keep the full optimisation; the tests' own code (fixtures,
# expectations, the GoogleTest macros) compiles at -O1, which costs a third less to compile and
# checks the same.
function(talmo_test_code_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
endfunction()

# A layer's sources compile in unity batches: each batch parses the Qt headers and emits the
# inline code they share once instead of once a file. Helpers of a file's own (its anonymous
# namespace) must therefore have names of their own within the layer.
option(TALMO_UNITY "Compile the layers' sources in unity batches" ON)
set(TALMO_UNITY_BATCH 8 CACHE STRING "Source files per unity batch of a layer (0: one batch)")

# talmo_layer(name DIRS dir... LIBS lib... [NO_LINK_CHECK] [PCH header...]): one static library
# from the .cpp files of the folders.
# A listed folder that does not exist is an error (a typo would otherwise drop its sources).
# PCH header...: headers most of the layer's files include, precompiled once for the layer.
# OWN_UNIT file...: sources compiled on their own, outside the unity batches (a file whose own
# constants reuse names that the layer's headers give to something else).
# Each static layer gets <name>_link_check: every object of the library linked whole against
# the libraries it names, so a call into a layer it does not link fails to link in the build.
function(talmo_layer name)
  cmake_parse_arguments(ARG "NO_LINK_CHECK" "" "DIRS;LIBS;PCH;OWN_UNIT" ${ARGN})
  set(_sources)
  foreach(_dir ${ARG_DIRS})
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${_dir})
      message(FATAL_ERROR "talmo_layer(${name}): the listed folder ${_dir} does not exist")
    endif()
    file(GLOB _found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${_dir}/*.cpp ${PROJECT_SOURCE_DIR}/${_dir}/*.h)
    list(APPEND _sources ${_found})
  endforeach()
  list(SORT _sources)
  set(_cpp ${_sources})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(NOT _cpp)
    # A layer whose code has not been written yet: an interface library keeps the chain linked.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${_sources})
  talmo_target_options(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(ARG_PCH AND TALMO_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_PCH})
  endif()
  if(TALMO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TALMO_UNITY_BATCH})
    foreach(_own ${ARG_OWN_UNIT})
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${_own} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
  if(NOT ARG_NO_LINK_CHECK)
    add_executable(${name}_link_check ${PROJECT_SOURCE_DIR}/cmake/link_check.cpp)
    target_link_libraries(${name}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
  endif()
  # Re-run moc when the globbed file list changes (a new Q_OBJECT header in an existing layer):
  # automoc alone keeps its old list of moc files in an incremental build.
  set(_list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
  string(REPLACE ";" "\n" _listing "${_sources}")
  set(_old_listing "")
  if(EXISTS ${_list_file})
    file(READ ${_list_file} _old_listing)
  endif()
  if(NOT _old_listing STREQUAL "${_listing}\n")
    file(WRITE ${_list_file} "${_listing}\n")
    file(REMOVE_RECURSE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen)
  endif()
endfunction()

# The shared folder (test records) lies beside the checkout; a worktree one level deeper finds
# it one level further up. -DTALMO_SHARED_DIR=... overrides.
set(_shared ${PROJECT_SOURCE_DIR}/../shared)
if(NOT EXISTS ${_shared} AND EXISTS ${PROJECT_SOURCE_DIR}/../../shared)
  set(_shared ${PROJECT_SOURCE_DIR}/../../shared)
endif()
set(TALMO_SHARED_DIR ${_shared} CACHE PATH "Folder of the shared test data")

# talmo_add_test(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s]): one GoogleTest program,
# run headless with a fixed non-UTC time zone, the simulated device and its own data root.
# LIBS names the layer under test (talmo_store, ...; window tests talmo_test_forms): the test
# support links none of the program, so the test links only what it names.
# Leaks are reported (LeakSanitizer); cmake/lsan.supp lists the few that live inside Qt and the
# system libraries.
function(talmo_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_LIBS)
    message(FATAL_ERROR "talmo_add_test(${name}): LIBS must name the layer the test links")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  talmo_target_options(${name})
  talmo_test_code_options(${name})
  target_link_libraries(${name} PRIVATE talmo_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
  _talmo_note_sources(${name} "test;${ARG_LIBS}" ${ARG_SOURCES})
  if(TALMO_PCH)
    # The GoogleTest and Qt headers come precompiled from the host of the test's kind (see
    # talmo_finish), built with the same flags.
    set(_host talmo_pch_tests)
    if(talmo_test_forms IN_LIST ARG_LIBS)
      set(_host talmo_pch_window_tests)
    endif()
    set_property(GLOBAL APPEND PROPERTY TALMO_PCH_USERS_${_host} ${name})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=America/Sao_Paulo;TALMO_DEVICE=sim;TALMO_SOURCE_DIR=${PROJECT_SOURCE_DIR};TALMO_SHARED_DIR=${TALMO_SHARED_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# talmo_add_tool(name SOURCES ... LIBS ...): a developer tool (not shipped).
function(talmo_add_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  talmo_target_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  _talmo_note_sources(${name} "tool;${ARG_LIBS}" ${ARG_SOURCES})
endfunction()

option(TALMO_PCH "Precompile the Qt and GoogleTest headers of the test programs and windows" ON)

# The headers the test programs include most, precompiled once per kind of test program.
set(TALMO_TEST_PCH <gtest/gtest.h> <QApplication> <QByteArray> <QDir> <QFile> <QFileInfo>
    <QImage> <QProcess> <QString> <QStringList> <QTemporaryDir> <QTimer>
    <algorithm> <cstring> <functional> <memory> <string> <vector>)
set(TALMO_WINDOW_TEST_PCH ${TALMO_TEST_PCH} <QCheckBox> <QComboBox> <QLabel> <QLineEdit>
    <QListWidget> <QPlainTextEdit> <QPushButton> <QStackedWidget> <QWidget>)

# _talmo_note_sources(target key source...): remembers which programs of the same kind and
# libraries compile a source file, so that talmo_finish compiles one listed by several only once.
function(_talmo_note_sources target key)
  string(REPLACE ";" "," key "${key}")
  set_property(TARGET ${target} PROPERTY TALMO_SHARE_KEY "${key}")
  foreach(_src ${ARGN})
    if(_src MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(MD5 _id "${_abs}")
    get_property(_known GLOBAL PROPERTY TALMO_NOTED_SOURCES)
    if(NOT _abs IN_LIST _known)
      set_property(GLOBAL APPEND PROPERTY TALMO_NOTED_SOURCES ${_abs})
    endif()
    set_property(GLOBAL APPEND PROPERTY TALMO_SOURCE_USERS_${_id} ${target})
  endforeach()
endfunction()

# _talmo_share_sources(): a source file that several test programs (or tools) of the same
# libraries compile, and whose compile definitions none of them changes, becomes one object
# library that they all link.
function(_talmo_share_sources)
  get_property(_sources GLOBAL PROPERTY TALMO_NOTED_SOURCES)
  foreach(_src ${_sources})
    string(MD5 _id "${_src}")
    get_property(_users GLOBAL PROPERTY TALMO_SOURCE_USERS_${_id})
    list(REMOVE_DUPLICATES _users)
    list(LENGTH _users _count)
    if(_count LESS 2)
      continue()
    endif()
    file(READ ${_src} _text)
    # Group the users by their libraries, leaving out those whose own definitions the file uses.
    set(_keys)
    foreach(_user ${_users})
      get_target_property(_defs ${_user} COMPILE_DEFINITIONS)
      set(_uses_own_definition FALSE)
      if(_defs)
        foreach(_def ${_defs})
          string(REGEX REPLACE "=.*" "" _def_name "${_def}")
          string(FIND "${_text}" "${_def_name}" _at)
          if(NOT _at EQUAL -1)
            set(_uses_own_definition TRUE)
          endif()
        endforeach()
      endif()
      if(_uses_own_definition)
        continue()
      endif()
      get_target_property(_key ${_user} TALMO_SHARE_KEY)
      string(MD5 _key_id "${_key}")
      list(APPEND _keys ${_key_id})
      set(_group_${_key_id} ${_group_${_key_id}} ${_user})
      set(_libs_${_key_id} ${_key})
    endforeach()
    if(NOT _keys)
      continue()
    endif()
    list(REMOVE_DUPLICATES _keys)
    foreach(_key_id ${_keys})
      list(LENGTH _group_${_key_id} _n)
      if(_n LESS 2)
        continue()
      endif()
      get_filename_component(_stem ${_src} NAME_WE)
      string(SUBSTRING "${_id}${_key_id}" 0 8 _short)
      set(_lib talmo_shared_${_stem}_${_short})
      string(REPLACE "," ";" _libs "${_libs_${_key_id}}")
      list(POP_FRONT _libs _kind)
      add_library(${_lib} OBJECT ${_src})
      set_target_properties(${_lib} PROPERTIES AUTOMOC OFF)
      talmo_target_options(${_lib})
      if(_kind STREQUAL "test")
        talmo_test_code_options(${_lib})
        target_link_libraries(${_lib} PRIVATE talmo_test_support ${_libs} GTest::gtest GTest::gmock)
      else()
        target_link_libraries(${_lib} PRIVATE ${_libs})
      endif()
      foreach(_user ${_group_${_key_id}})
        get_target_property(_user_sources ${_user} SOURCES)
        get_target_property(_user_dir ${_user} SOURCE_DIR)
        set(_kept)
        foreach(_s ${_user_sources})
          get_filename_component(_a ${_s} ABSOLUTE BASE_DIR ${_user_dir})
          if(NOT _a STREQUAL _src)
            list(APPEND _kept ${_s})
          endif()
        endforeach()
        set_property(TARGET ${_user} PROPERTY SOURCES ${_kept})
        target_link_libraries(${_user} PRIVATE ${_lib})
      endforeach()
    endforeach()
  endforeach()
endfunction()

function(_talmo_targets_in dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    _talmo_targets_in(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# _talmo_automoc_where_needed(): moc runs only for the targets with a source (or the header
# beside a source, the ones automoc looks at) that declares a Qt meta-object or includes a moc
# file; for the others it would only add a step and an empty mocs_compilation.cpp.
function(_talmo_automoc_where_needed)
  _talmo_targets_in(${PROJECT_SOURCE_DIR} _targets)
  foreach(_target ${_targets})
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY" OR _type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(_automoc ${_target} AUTOMOC)
    if(NOT _automoc)
      continue()
    endif()
    get_target_property(_sources ${_target} SOURCES)
    get_target_property(_dir ${_target} SOURCE_DIR)
    set(_needed FALSE)
    foreach(_src ${_sources})
      if(_src MATCHES "^\\$<")
        set(_needed TRUE) # a generated list: leave it to automoc
        break()
      endif()
      get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${_dir})
      get_filename_component(_base_dir ${_abs} DIRECTORY)
      get_filename_component(_stem ${_abs} NAME_WLE)
      set(_candidates ${_abs})
      foreach(_ext h hh hpp hxx)
        list(APPEND _candidates ${_base_dir}/${_stem}.${_ext} ${_base_dir}/${_stem}_p.${_ext})
      endforeach()
      foreach(_file ${_candidates})
        if(EXISTS ${_file} AND NOT IS_DIRECTORY ${_file})
          file(STRINGS ${_file} _hits
               REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#[ \t]*include[ \t]*[\"<][^\">]*moc")
          if(_hits)
            set(_needed TRUE)
            break()
          endif()
        endif()
      endforeach()
      if(_needed)
        break()
      endif()
    endforeach()
    if(NOT _needed)
      set_target_properties(${_target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
endfunction()

# talmo_finish(): called once at the end of the top CMakeLists.txt, when every target exists.
function(talmo_finish)
  _talmo_share_sources()
  if(TALMO_PCH)
    # The hosts of the test programs' precompiled headers: empty programs linking what the test
    # programs of their kind link, so the headers are built with the flags of those that reuse
    # them.
    add_executable(talmo_pch_tests ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
    talmo_target_options(talmo_pch_tests)
    target_link_libraries(talmo_pch_tests PRIVATE talmo_test_support GTest::gtest GTest::gmock)
    target_precompile_headers(talmo_pch_tests PRIVATE ${TALMO_TEST_PCH})
    add_executable(talmo_pch_window_tests ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
    talmo_target_options(talmo_pch_window_tests)
    target_link_libraries(talmo_pch_window_tests
      PRIVATE talmo_test_support talmo_test_forms GTest::gtest GTest::gmock)
    target_precompile_headers(talmo_pch_window_tests PRIVATE ${TALMO_WINDOW_TEST_PCH})
    foreach(_host talmo_pch_tests talmo_pch_window_tests)
      talmo_test_code_options(${_host})
      get_property(_users GLOBAL PROPERTY TALMO_PCH_USERS_${_host})
      foreach(_user ${_users})
        target_precompile_headers(${_user} REUSE_FROM ${_host})
      endforeach()
    endforeach()
  endif()
  _talmo_automoc_where_needed()
endfunction()
