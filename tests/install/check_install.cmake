# Installs the build tree into a fresh prefix, checks the installed files, builds
# tests/install/consumer/host_burst.c against the prefix through the CMake package
# and through pkg-config, runs both and requires the same fused picture as the
# program built inside this tree (REFERENCE).
# Inputs: BUILD_DIR, WORK_DIR, CONSUMER_DIR, C_COMPILER, PKG_CONFIG, REFERENCE, TUNING, TOOL (ON/OFF).
cmake_minimum_required(VERSION 3.16)

function(run_checked what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run_checked("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE pc_files ${prefix}/*/ririzoz5.pc)
file(GLOB_RECURSE libraries ${prefix}/*/ririzoz5.so)
list(LENGTH pc_files pc_count)
list(LENGTH libraries library_count)
if(NOT pc_count EQUAL 1 OR NOT library_count EQUAL 1)
  message(FATAL_ERROR "expected one ririzoz5.pc and one ririzoz5.so under ${prefix}: ${pc_files} ${libraries}")
endif()
get_filename_component(libdir ${libraries} DIRECTORY)
set(expected ${prefix}/include/mfnr.h ${prefix}/share/mfnr/mfnr_tuning.xml ${libdir}/cmake/ririzoz5/ririzoz5-config.cmake)
if(TOOL)
  list(APPEND expected ${prefix}/bin/mfnr)
endif()
foreach(f ${expected})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

run_checked("reference host" ${REFERENCE} ${TUNING})
set(reference_output "${run_output}")
if(NOT reference_output MATCHES "checksum")
  message(FATAL_ERROR "reference host printed no checksum: ${reference_output}")
endif()

# 1. CMake package.
run_checked("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-host
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release)
run_checked("consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-host)
file(READ ${WORK_DIR}/cmake-host/tuning_file.txt package_tuning)
if(NOT package_tuning STREQUAL "${prefix}/share/mfnr/mfnr_tuning.xml")
  message(FATAL_ERROR "ririzoz5_TUNING_FILE is ${package_tuning}")
endif()
run_checked("host built with the CMake package" ${WORK_DIR}/cmake-host/host_burst ${package_tuning})
if(NOT run_output STREQUAL reference_output)
  message(FATAL_ERROR "CMake-package host: ${run_output}reference: ${reference_output}")
endif()

# 2. pkg-config.
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run_checked("pkg-config" ${PKG_CONFIG} --cflags --libs ririzoz5)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run_checked("pkg-config tuningfile" ${PKG_CONFIG} --variable=tuningfile ririzoz5)
string(STRIP "${run_output}" pc_tuning)
run_checked("host built with pkg-config" ${C_COMPILER} ${CONSUMER_DIR}/host_burst.c ${pc_flags}
  -o ${WORK_DIR}/pc_host_burst)
run_checked("host built with pkg-config" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir}
  ${WORK_DIR}/pc_host_burst ${pc_tuning})
if(NOT run_output STREQUAL reference_output)
  message(FATAL_ERROR "pkg-config host: ${run_output}reference: ${reference_output}")
endif()

# 3. The installed tool finds the library and the bundled tuning of its prefix.
if(TOOL)
  run_checked("installed mfnr" ${prefix}/bin/mfnr tuning --gain 512)
  if(NOT run_output MATCHES "${prefix}/bin/../share/mfnr/mfnr_tuning.xml")
    message(FATAL_ERROR "installed mfnr did not take the installed tuning:\n${run_output}")
  endif()
endif()
message(STATUS "installed tree works: ${reference_output}")
