# x86-64: every stage's SIMD kernel file is compiled a second time for AVX2,
# with its init function renamed (<stage>_dsp_init_neon_avx2); platform/
# kernel_set.cc picks the set at run time from the CPU's features. Same
# exactness flags as the rest (-ffp-contract=off, no fast-math); no -mfma, so
# single-precision steps still round one by one as written.
#
# In:  MFNR_MODULES (folders of the library). Out: MFNR_KERNEL_SET_OBJECTS
# (objects to add to the library targets), MFNR_KERNELS_AVX2 (ON/OFF).
option(MFNR_AVX2_SET "On x86-64, also build the AVX2 kernel set (chosen at run time)" ON)
set(MFNR_KERNELS_AVX2 OFF)
set(MFNR_KERNEL_SET_OBJECTS)
if(MFNR_AVX2_SET AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-mavx2 MFNR_COMPILER_HAS_MAVX2)
  if(MFNR_COMPILER_HAS_MAVX2)
    set(MFNR_KERNELS_AVX2 ON)
  endif()
endif()

if(MFNR_KERNELS_AVX2)
  set(avx2_sources)
  set(avx2_renames)
  foreach(dir ${MFNR_MODULES})
    file(GLOB simd_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_kernels_neon.cc)
    foreach(src ${simd_sources})
      list(APPEND avx2_sources ${src})
      get_filename_component(name ${src} NAME_WE)
      string(REGEX REPLACE "_kernels_neon$" "" stage ${name})
      list(APPEND avx2_renames ${stage}_dsp_init_neon=${stage}_dsp_init_neon_avx2)
    endforeach()
  endforeach()
  add_library(mfnr_kernels_avx2 OBJECT ${avx2_sources})
  target_include_directories(mfnr_kernels_avx2 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(mfnr_kernels_avx2 PRIVATE -mavx2)
  target_compile_definitions(mfnr_kernels_avx2 PRIVATE ${avx2_renames})
  set_target_properties(mfnr_kernels_avx2 PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set(MFNR_KERNEL_SET_OBJECTS $<TARGET_OBJECTS:mfnr_kernels_avx2>)
endif()
