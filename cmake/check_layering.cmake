# Checks the includes of one module's files against the layering (run with cmake -P):
#   QV_MODULE      the module
#   QV_LAYERS      "<module>=<layer>,..." for every module
#   QV_FILES       the module's files, separated by ","
#   QV_SOURCE_DIR  the source root, for the messages
#   QV_STAMP       written when every include is allowed
# An include names a module by its first folder ("store/pos_store.h"). It is refused when that
# module is on the same layer or above (the module itself excepted), when it is another module's
# `*_internal.h`, and when it climbs out of its folder with "..". Other includes (Qt, the standard
# library, a module's sub-folder) are not the check's business.
cmake_minimum_required(VERSION 3.25)

foreach(var QV_MODULE QV_LAYERS QV_FILES QV_STAMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_layering: ${var} is not set")
  endif()
endforeach()

string(REPLACE "," ";" layer_entries "${QV_LAYERS}")
set(known)
foreach(entry IN LISTS layer_entries)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 m)
  list(GET pair 1 l)
  set(layer_${m} ${l})
  list(APPEND known ${m})
endforeach()
set(own_layer ${layer_${QV_MODULE}})

set(below)
foreach(m IN LISTS known)
  if(layer_${m} LESS own_layer)
    list(APPEND below ${m})
  endif()
endforeach()
if(below)
  list(JOIN below ", " below_text)
else()
  set(below_text "no other module")
endif()

string(REPLACE "," ";" files "${QV_FILES}")
set(errors)
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(shown ${file})
  if(QV_SOURCE_DIR)
    file(RELATIVE_PATH shown ${QV_SOURCE_DIR} ${file})
  endif()
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(path ${CMAKE_MATCH_1})
    if(path MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND errors "${shown}: #include \"${path}\": name the module folder instead of \"..\"")
      continue()
    endif()
    if(NOT path MATCHES "^([A-Za-z0-9_]+)/")
      continue()
    endif()
    set(other ${CMAKE_MATCH_1})
    if(NOT other IN_LIST known OR other STREQUAL QV_MODULE)
      continue()
    endif()
    if(NOT layer_${other} LESS own_layer)
      list(APPEND errors
        "${shown}: #include \"${path}\": ${QV_MODULE} may not include ${other}, which is not below it (${QV_MODULE} may include ${below_text})")
    elseif(path MATCHES "_internal\\.h$")
      list(APPEND errors
        "${shown}: #include \"${path}\": the header is internal to ${other}")
    endif()
  endforeach()
endforeach()

if(errors)
  # Printed as they are (a fatal error's text would be rewrapped), one line each.
  foreach(error IN LISTS errors)
    message(NOTICE "${error}")
  endforeach()
  message(FATAL_ERROR "Layering: the includes of src/${QV_MODULE} break the module order.")
endif()
file(WRITE ${QV_STAMP} "")
