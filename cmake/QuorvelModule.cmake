# One static library per folder of src/, made of every .cpp (and .qrc) in it. A folder that has no
# sources yet becomes an interface library, so the dependency chain holds from the first commit.
function(qv_module name)
  qv_module_in(${name} ${name} ${ARGN})
endfunction()

# The same for a library made of a sub-folder (e.g. the record codecs, which sit below the store).
function(qv_module_in name folder)
  set(dir ${CMAKE_SOURCE_DIR}/src/${folder})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  set(target quorvel_${name})
  set(has_cpp FALSE)
  foreach(f IN LISTS srcs)
    if(f MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARGN})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS)
    qv_rerun_moc_when_files_change(${target} "${srcs}")
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# One test program per folder of tests/, linked against the module of the same name.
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
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# The same for a module whose folder has sub-folders of its own (the screens: theme, widgets,
# screens), all of them part of one library.
function(qv_module_tree name)
  set(dir ${CMAKE_SOURCE_DIR}/src/${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  set(target quorvel_${name})
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARGN})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS)
  qv_rerun_moc_when_files_change(${target} "${srcs}")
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
