# The AVX2 copies of the kernel files may define no symbol with external
# linkage but their renamed init function: an inline function of a header
# compiled there out of line would be merged with the baseline copy of the same
# name, and the linker could make the baseline code run AVX2 instructions.
# Header helpers used by *_kernels_neon.cc must be static (or in an unnamed
# namespace).
string(REPLACE "|" ";" objects "${OBJECTS}")
set(bad "")
foreach(obj ${objects})
  execute_process(COMMAND ${NM} -g --defined-only ${obj} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${obj}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line ${lines})
    # Code only (T, W, i, u); data such as the exception personality's
    # reference is the same whatever the instruction set.
    if(line MATCHES "^[0-9a-fA-F]+ [TWiu] (.+)$")
      set(sym ${CMAKE_MATCH_1})
      if(NOT sym MATCHES "_dsp_init_neon_avx2" AND NOT sym MATCHES "^DW\\.ref\\.")
        string(APPEND bad "  ${obj}: ${sym}\n")
      endif()
    endif()
  endforeach()
endforeach()
if(NOT bad STREQUAL "")
  message(FATAL_ERROR "external symbols in the AVX2 kernel objects:\n${bad}")
endif()
message(STATUS "AVX2 kernel objects define only their init functions")
