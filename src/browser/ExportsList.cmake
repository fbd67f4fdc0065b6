# Writes the dynamic list of the symbols the browser module leaves undefined:
# Velmora5 exports those and keeps the rest of its symbols to itself.
# cmake -DNM=<nm> -DMODULE=<module> -DOUT=<list> -P ExportsList.cmake
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(list "{\n")
foreach(line IN LISTS lines)
  # "name U" for a strong reference; weak ones ("w", "v") may stay unresolved.
  if(line MATCHES "^([^ ]+) U")
    string(REGEX REPLACE "@.*" "" name "${CMAKE_MATCH_1}")
    string(APPEND list "  ${name};\n")
  endif()
endforeach()
string(APPEND list "};\n")
file(WRITE ${OUT}.new "${list}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
