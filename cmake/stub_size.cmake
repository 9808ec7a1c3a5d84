# The size of the shipped stub, all in this one file.
#
# Optimised builds give every function and object its own section, so that the
# stub's link drops whatever nothing calls; they compile for size, except the
# files every extracted byte flows through (SFX_SPEED_SOURCES), which stay
# compiled for speed.  Their stub is stripped after its link when SFX_STRIP_STUB
# is on; its symbols stay beside it in sfxstub.debug, which debuggers and
# profilers find through the stub's debug link.
#
# Included before the program's targets are made; sfx_finish_stub_size() is
# called once they all exist.

option(SFX_STRIP_STUB "Strip the stub after linking, its symbols kept in sfxstub.debug" ON)

set(SFX_SPEED_SOURCES
    inflate/inflate.cpp
    inflate/huff_table.cpp
    inflate/crc32.cpp
    inflate/stages.cpp
    fs/files.cpp
    platform/dos_model/dos_call.cpp
    platform/posix/dos/dos_handles.cpp)

if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$" AND NOT SFX_SANITIZE AND NOT SFX_FUZZ)
  set(SFX_SIZE_OPTIMISED ON)
  add_compile_options(-ffunction-sections -fdata-sections)
  string(REGEX REPLACE "-O[0-9s]" "-Os" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
  string(REGEX REPLACE "-O[0-9s]" "-Os" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
else()
  set(SFX_SIZE_OPTIMISED OFF)
endif()

# Every source folder of the build, so that the speed sources keep their flags
# in whichever folder's target compiles them.
function(sfx_source_directories dir out)
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  set(all ${dir})
  foreach(subdirectory IN LISTS subdirectories)
    sfx_source_directories(${subdirectory} more)
    list(APPEND all ${more})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(sfx_finish_stub_size)
  if(SFX_SIZE_OPTIMISED)
    set(speed_sources)
    foreach(source IN LISTS SFX_SPEED_SOURCES)
      if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${source})
        message(FATAL_ERROR "stub_size.cmake: ${source} no longer exists; update SFX_SPEED_SOURCES")
      endif()
      list(APPEND speed_sources ${CMAKE_SOURCE_DIR}/${source})
    endforeach()
    sfx_source_directories(${CMAKE_SOURCE_DIR} directories)
    set_source_files_properties(${speed_sources} DIRECTORY ${directories}
                                PROPERTIES COMPILE_OPTIONS "-O3")
    target_link_options(sfxstub PRIVATE -Wl,--gc-sections)
  endif()
  if(SFX_SIZE_OPTIMISED AND SFX_STRIP_STUB AND CMAKE_STRIP AND CMAKE_OBJCOPY)
    add_custom_command(
      TARGET sfxstub POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:sfxstub> $<TARGET_FILE:sfxstub>.debug
      COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:sfxstub>
      COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE:sfxstub>.debug
              $<TARGET_FILE:sfxstub>
      WORKING_DIRECTORY $<TARGET_FILE_DIR:sfxstub>
      VERBATIM)
  endif()
endfunction()
