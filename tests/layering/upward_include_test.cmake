# Shows that the build refuses an upward include (run by ctest with cmake -P):
#   QV_MODULE_CMAKE  cmake/QuorvelModule.cmake of this source tree
#   QV_WORK_DIR      an empty folder of its own
#   QV_GENERATOR, QV_CXX_COMPILER  as the main build uses them
# It builds a small project of three modules with the same module function: first as it should
# be, which must build; then with one upward include and with one include of another module's
# internal header, each of which must fail with the layering message; then as it should be again.

foreach(var QV_MODULE_CMAKE QV_WORK_DIR QV_GENERATOR QV_CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(root ${QV_WORK_DIR}/probe)
file(REMOVE_RECURSE ${QV_WORK_DIR})
file(MAKE_DIRECTORY ${root}/src/low ${root}/src/mid ${root}/src/high)
file(COPY ${QV_MODULE_CMAKE} DESTINATION ${root}/cmake)
get_filename_component(script_dir ${QV_MODULE_CMAKE} DIRECTORY)
file(COPY ${script_dir}/check_layering.cmake DESTINATION ${root}/cmake)

file(WRITE ${root}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(LayeringProbe LANGUAGES CXX)
include(cmake/QuorvelModule.cmake)
qv_module(low  0)
qv_module(mid  1)
qv_module(high 2)
]=])
file(WRITE ${root}/src/low/low.h "#pragma once\nint low();\n")
file(WRITE ${root}/src/low/low_internal.h "#pragma once\nint lowStep();\n")
file(WRITE ${root}/src/low/low.cpp
  "#include \"low/low.h\"\n#include \"low/low_internal.h\"\nint lowStep() { return 1; }\nint low() { return lowStep(); }\n")
file(WRITE ${root}/src/mid/mid.h "#pragma once\nint mid();\n")
file(WRITE ${root}/src/high/high.h "#pragma once\nint high();\n")
file(WRITE ${root}/src/high/high.cpp
  "#include \"high/high.h\"\n#include \"mid/mid.h\"\n#include \"low/low.h\"\nint high() { return mid() + low(); }\n")

function(write_mid includes)
  file(WRITE ${root}/src/mid/mid.cpp "#include \"mid/mid.h\"\n${includes}int mid() { return 2; }\n")
endfunction()

function(build expect_ok what)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${root}/build
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_ok AND NOT result EQUAL 0)
    message(FATAL_ERROR "${what}: the build failed\n${out}${err}")
  endif()
  if(NOT expect_ok)
    if(result EQUAL 0)
      message(FATAL_ERROR "${what}: the build succeeded")
    endif()
    string(FIND "${out}${err}" "${ARGN}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: the build failed without saying \"${ARGN}\"\n${out}${err}")
    endif()
  endif()
  message(STATUS "${what}: as expected")
endfunction()

write_mid("#include \"low/low.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${root} -B ${root}/build -G "${QV_GENERATOR}"
  -DCMAKE_CXX_COMPILER=${QV_CXX_COMPILER}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configure failed\n${out}${err}")
endif()
build(TRUE "downward includes")

write_mid("#include \"high/high.h\"\n")
build(FALSE "an include of the layer above"
  "src/mid/mid.cpp: #include \"high/high.h\": mid may not include high, which is not below it")

write_mid("#include \"low/low_internal.h\"\n")
build(FALSE "an include of another module's internal header"
  "src/mid/mid.cpp: #include \"low/low_internal.h\": the header is internal to low")

write_mid("#include \"../high/high.h\"\n")
build(FALSE "a relative include" "name the module folder instead of \"..\"")

write_mid("#include \"low/low.h\"\n")
build(TRUE "downward includes again")
