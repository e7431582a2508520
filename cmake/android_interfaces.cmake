# Android's log and system-property interfaces: linked on Android builds, and in
# the CI build with MFNR_ANDROID_INTERFACES=ON, which compiles the platform layer's
# Android paths against Debian's liblog (android-liblog-dev). Debian has no bionic
# __system_property_get, so that build links a test double for it.
if(ANDROID)
  target_link_libraries(ririzoz5 PRIVATE log)
  target_link_libraries(mfnr_static PUBLIC log)
endif()
if(NOT MFNR_ANDROID_INTERFACES)
  return()
endif()
find_path(MFNR_ANDROID_LOG_INCLUDE android/log.h PATH_SUFFIXES android REQUIRED)
find_library(MFNR_ANDROID_LIBLOG log PATH_SUFFIXES android REQUIRED)
message(STATUS "Android interfaces: <android/log.h> in ${MFNR_ANDROID_LOG_INCLUDE}, ${MFNR_ANDROID_LIBLOG}")
target_compile_definitions(mfnr_objects PUBLIC MFNR_ANDROID_INTERFACES=1)
target_include_directories(mfnr_objects PRIVATE ${MFNR_ANDROID_LOG_INCLUDE})
add_library(mfnr_system_property_double STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/android/system_property_double.cc)
target_include_directories(mfnr_system_property_double PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(ririzoz5 PRIVATE mfnr_system_property_double ${MFNR_ANDROID_LIBLOG})
target_link_libraries(mfnr_static PUBLIC mfnr_system_property_double ${MFNR_ANDROID_LIBLOG})
target_compile_definitions(mfnr_static PUBLIC MFNR_ANDROID_INTERFACES=1)
