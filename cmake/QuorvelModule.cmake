# One static library per folder of src/, made of every .cpp (and .qrc) in it. A folder that has no
# sources yet becomes an interface library, so the dependency chain holds from the first commit.
#
#   qv_module(<name> <layer> [TREE] [outside libraries...])
#
# TREE: the module's sub-folders belong to its library too (the screens: theme, widgets, screens).
# Without it a sub-folder is something of its own (the printing tool, the program's main).
#
# Modules are layered, lowest first: a module links every module on a lower layer and may include
# their headers, never those of a module on its own layer or above, nor any other module's
# `*_internal.h`. Every build checks this (cmake/check_layering.cmake) before it compiles a module.
set(QV_LAYERING_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layering.cmake)

function(qv_module name layer)
  if(NOT layer MATCHES "^[0-9]+$")
    message(FATAL_ERROR "qv_module(${name}): the layer must be a number, not \"${layer}\"")
  endif()
  set(dir ${CMAKE_SOURCE_DIR}/src/${name})
  set(libs ${ARGN})
  set(glob GLOB)
  list(FIND libs TREE tree)
  if(tree GREATER -1)
    list(REMOVE_AT libs ${tree})
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  set(target quorvel_${name})

  # Every module defined so far on a lower layer.
  get_property(modules GLOBAL PROPERTY QV_MODULES)
  set(lower_targets)
  foreach(m IN LISTS modules)
    get_property(l GLOBAL PROPERTY QV_LAYER_${m})
    if(l LESS layer)
      list(APPEND lower_targets quorvel_${m})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QV_MODULES ${name})
  set_property(GLOBAL PROPERTY QV_LAYER_${name} ${layer})

  set(has_cpp FALSE)
  foreach(f IN LISTS srcs)
    if(f MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${lower_targets} ${libs})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${lower_targets} ${libs})
  endif()

  # The check needs every module, including those defined after this one: it is set up once all
  # of this directory has been read.
  get_property(deferred GLOBAL PROPERTY QV_LAYERING_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY QV_LAYERING_DEFERRED TRUE)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qv_add_layering_checks)
  endif()
endfunction()

# One check per module over every file of its folder (sub-folders included, e.g. a module's own
# tool), run again whenever one of them changes.
function(qv_add_layering_checks)
  get_property(modules GLOBAL PROPERTY QV_MODULES)
  set(layers)
  foreach(m IN LISTS modules)
    get_property(l GLOBAL PROPERTY QV_LAYER_${m})
    list(APPEND layers "${m}=${l}")
  endforeach()
  list(JOIN layers "," layer_table)

  set(stamps)
  foreach(m IN LISTS modules)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${m}/*.h
      ${CMAKE_SOURCE_DIR}/src/${m}/*.cpp)
    # The program's main (src/app/main) sits above every module: it starts the screens.
    list(FILTER files EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/src/app/main/")
    set(stamp ${CMAKE_BINARY_DIR}/layering/${m}.stamp)
    list(JOIN files "," file_list)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DQV_MODULE=${m} "-DQV_LAYERS=${layer_table}"
        "-DQV_FILES=${file_list}" -DQV_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DQV_STAMP=${stamp}
        -P ${QV_LAYERING_SCRIPT}
      DEPENDS ${files} ${QV_LAYERING_SCRIPT}
      COMMENT "Checking the includes of src/${m}"
      VERBATIM)
    add_custom_target(quorvel_${m}_layering DEPENDS ${stamp})
    get_target_property(type quorvel_${m} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(quorvel_${m} quorvel_${m}_layering)
    endif()
    list(APPEND stamps ${stamp})
  endforeach()
  # Also run for the header-only modules, which nothing compiles.
  add_custom_target(quorvel_layering ALL DEPENDS ${stamps})
endfunction()

# One test program per folder of tests/, linked against the module of the same name, and run by
# CTest as qv_add_test_shares says (QV_TEST_SHARES_<name>, QV_TEST_SPLIT_<name> and
# QV_TEST_LOCALE_<name>, set by tests/CMakeLists.txt).
function(qv_test_module name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target test_${name})
  add_executable(${target} ${srcs})
  set(support qv_test_support)
  if(name STREQUAL "app" OR name STREQUAL "ui")
    set(support qv_test_support_screens)
  endif()
  target_link_libraries(${target} PRIVATE quorvel_${name} ${support} GTest::gtest GTest::gmock)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_compile_definitions(${target} PRIVATE
    QV_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    QV_BINARY_DIR="${CMAKE_BINARY_DIR}"
    QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(shares 1)
  if(DEFINED QV_TEST_SHARES_${name})
    set(shares ${QV_TEST_SHARES_${name}})
  endif()
  set(locale_label)
  if(QV_TEST_LOCALE_${name})
    set(locale_label locale)
  endif()
  if(DEFINED QV_TEST_SPLIT_${name})
    # The suites named run under the decimal-comma locale too; the rest only once.
    list(JOIN QV_TEST_SPLIT_${name} ":" suites)
    list(GET shares 0 split_shares)
    list(GET shares 1 rest_shares)
    qv_add_test_shares(${target} ${name}.amounts ${split_shares} "${suites}" locale)
    qv_add_test_shares(${target} ${name} ${rest_shares} "-${suites}" "")
  else()
    qv_add_test_shares(${target} ${name} ${shares} "" "${locale_label}")
  endif()
  if(DEFINED QV_TEST_COST_${name})
    # The longest shares start first, so that two cores are not left with one long tail.
    get_property(tests DIRECTORY PROPERTY TESTS)
    list(FILTER tests INCLUDE REGEX "^${name}(\\.|$)")
    set_tests_properties(${tests} PROPERTIES COST ${QV_TEST_COST_${name}})
  endif()
endfunction()

# Runs a test program as `shares` CTest tests, each one process running its share of the cases
# (GoogleTest's sharding: case i goes to share i mod shares), optionally only those `filter`
# (a GoogleTest filter) names. One process per share instead of one per case: starting a
# sanitized program of several hundred megabytes took most of the suite's time.
function(qv_add_test_shares target prefix shares filter label)
  math(EXPR last "${shares} - 1")
  foreach(index RANGE ${last})
    if(shares EQUAL 1)
      set(test ${prefix})
      set(env "QT_QPA_PLATFORM=offscreen")
    else()
      math(EXPR number "${index} + 1")
      set(test ${prefix}.${number}of${shares})
      set(env "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shares};GTEST_SHARD_INDEX=${index}")
    endif()
    if(filter)
      list(APPEND env "GTEST_FILTER=${filter}")
    endif()
    add_test(NAME ${test} COMMAND ${target})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 1200)
    if(label)
      set_tests_properties(${test} PROPERTIES LABELS ${label})
    endif()
  endforeach()
endfunction()

# Under Ninja the moc step reruns only when a file it already knows changes, so a Q_OBJECT header
# added to a module would get no moc and fail to link. When the globbed file list differs from
# the last configure, the step's stamp is removed and it runs again.
function(qv_rerun_moc_when_files_change target files)
  string(SHA256 digest "${files}")
  set(record ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}_files.sha256)
  set(previous "")
  if(EXISTS ${record})
    file(READ ${record} previous)
  endif()
  if(NOT previous STREQUAL digest)
    file(WRITE ${record} ${digest})
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
