# Runs burst_digest (small bursts, every dump) once per kernel set in SETS
# (|-separated) and requires the same lines from each. EMULATOR runs a
# cross-built burst_digest.
string(REPLACE "|" ";" sets "${SETS}")
set(first "")
foreach(set ${sets})
  set(ENV{MFNR_KERNELS} ${set})
  execute_process(COMMAND ${EMULATOR} ${DIGEST} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "burst_digest with MFNR_KERNELS=${set} failed (${rc}):\n${out}")
  endif()
  if(first STREQUAL "")
    set(first ${set})
    set(want "${out}")
  elseif(NOT out STREQUAL want)
    message(FATAL_ERROR "kernel set ${set} gives other bytes than ${first}.\n${first}:\n${want}\n${set}:\n${out}")
  endif()
endforeach()
message(STATUS "kernel sets ${sets} give the same bytes")
