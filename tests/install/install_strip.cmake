# `cmake --install BUILD --prefix PREFIX --strip`, as the README gives it,
# must install merolin.exe stripped, with time_bar.gif beside it.
#   cmake -DBUILD=... -DPREFIX=... -DREADELF=... -P install_strip.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}" --strip
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(program "${PREFIX}/cgi-bin/tolv/merolin.exe")
foreach(installed "${program}" "${PREFIX}/cgi-bin/tolv/time_bar.gif")
  if(NOT EXISTS "${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
execute_process(COMMAND "${READELF}" -S -W "${program}" OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
foreach(section .symtab .debug_info .debug_line)
  string(FIND "${sections}" " ${section} " at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${program} keeps its ${section} section after --strip")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
