# Reads every #include line of the sources and fails, naming each line, when one
#  - climbs out of its folder with "..", which no include tree can stop;
#  - in src/ or services/, names a path that does not start at a layer's top folder
#    ("desktop/x.hpp" from platform/ would find a sibling folder's header by the
#    including file's own folder instead of by the include trees);
#  - in the rules layer, names anything but the standard library or the rules.
# cmake -DSOURCE_DIR=<checkout> -P check_includes.cmake
file(GLOB tops LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
set(roots services)
foreach(t IN LISTS tops)
  if(IS_DIRECTORY ${SOURCE_DIR}/src/${t})
    list(APPEND roots ${t})
  endif()
endforeach()
list(JOIN roots "|" roots_rx)

set(faults)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/src/* ${SOURCE_DIR}/services/* ${SOURCE_DIR}/apps/* ${SOURCE_DIR}/tests/* ${SOURCE_DIR}/fuzz/*)
list(FILTER files INCLUDE REGEX "\\.(cpp|hpp|h|cc|inc)$")
foreach(f IN LISTS files)
  file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
      continue()
    endif()
    set(quote "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    if(path MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND faults "${f}: ${line}  (climbs out with ..)")
    elseif(f MATCHES "^src/match/rules/")
      if(quote STREQUAL "<" AND NOT path MATCHES "^[a-z_0-9]+$")
        list(APPEND faults "${f}: ${line}  (the rules use the standard library only)")
      elseif(quote STREQUAL "\"" AND NOT path MATCHES "^match/rules/[^/]+$" AND NOT path MATCHES "^[^/]+$")
        list(APPEND faults "${f}: ${line}  (the rules include only the rules)")
      endif()
    elseif(f MATCHES "^(src|services)/" AND quote STREQUAL "\"" AND path MATCHES "/"
           AND NOT path MATCHES "^(${roots_rx})/")
      list(APPEND faults "${f}: ${line}  (name it from a layer's top folder)")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes that step around the layers:\n  ${text}")
endif()
list(LENGTH files n)
message(STATUS "includes of ${n} files keep to the layers")
