# Writes the version script that names what libapp.so exports (cmake -P, from app/CMakeLists.txt):
#   -DNM=<nm> -DREADELF=<readelf> -DIMPORTERS=<file> -DENTRIES=<file> -DOUTPUT=<version script>
# IMPORTERS lists the object files of the engine libraries, which link libapp.so: every symbol they
# leave undefined is exported (names libapp.so does not define are ignored by the linker, and a
# name it no longer exports fails the engine's link, which allows no undefined symbol). ENTRIES
# lists the application library's own objects: what they mark as exported (the entry point the
# host program looks up by name) is exported too. Everything else becomes local, so its
# relocations need no symbol search when the library is loaded.
# The script is rewritten only when the list changed, so an engine edit that uses nothing new of
# the application does not relink libapp.so and every engine after it.

function(read_list variable file)
  file(STRINGS ${file} lines)
  list(FILTER lines EXCLUDE REGEX "^$")
  set(${variable} ${lines} PARENT_SCOPE)
endfunction()

read_list(importers ${IMPORTERS})
read_list(entries ${ENTRIES})
if(NOT importers OR NOT entries)
  message(FATAL_ERROR "OrvelExports: no objects to read the exported symbols from")
endif()

set(names)
# POSIX format: "<name> <type> ...", one symbol a line, after a "<file>:" line per object.
execute_process(COMMAND ${NM} --undefined-only --portability ${importers}
  OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "OrvelExports: ${NM} failed on the engine objects")
endif()
string(REPLACE "\n" ";" undefined "${undefined}")
foreach(line IN LISTS undefined)
  if(line MATCHES "^([^ :]+) [Uwv]( |$)")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()

# readelf's columns: Num, Value, Size, Type, Bind, Vis, Ndx, Name. A defined global or weak
# symbol of default visibility is one the source marked for export: the units are compiled with
# hidden visibility.
execute_process(COMMAND ${READELF} --wide --syms ${entries} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "OrvelExports: ${READELF} failed on the application's objects")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
set(entry_count 0)
foreach(line IN LISTS symbols)
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ (FUNC|OBJECT) +(GLOBAL|WEAK) +DEFAULT +[0-9]+ ([^ ]+)$")
    list(APPEND names ${CMAKE_MATCH_3})
    math(EXPR entry_count "${entry_count} + 1")
  endif()
endforeach()
if(entry_count EQUAL 0)
  message(FATAL_ERROR "OrvelExports: the application's objects export no entry point")
endif()

list(REMOVE_DUPLICATES names)
list(SORT names)
set(script "{\n  global:\n")
foreach(name IN LISTS names)
  # Quoted: matched as written, never as a pattern.
  string(APPEND script "    \"${name}\";\n")
endforeach()
string(APPEND script "  local: *;\n};\n")
file(WRITE ${OUTPUT}.new "${script}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
