# Writes the dynamic list of the symbols the program's modules leave
# undefined: Velmora5 exports those and keeps the rest of its symbols to
# itself.
# cmake -DNM=<nm> -DMODULES=<module>|<module>... -DOUT=<list> -P ExportsList.cmake
string(REPLACE "|" ";" modules "${MODULES}")
set(names)
foreach(module IN LISTS modules)
  execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${module}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${module}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    # "name U" for a strong reference; weak ones ("w", "v") may stay unresolved.
    if(line MATCHES "^([^ ]+) U")
      string(REGEX REPLACE "@.*" "" name "${CMAKE_MATCH_1}")
      list(APPEND names "${name}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(list "{\n")
foreach(name IN LISTS names)
  string(APPEND list "  ${name};\n")
endforeach()
string(APPEND list "};\n")
file(WRITE ${OUT}.new "${list}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
