# tessel_strip_shipped(TARGET)
#   What we ship leaves the build without debug information: after each link it goes to
#   <file>.debug beside the executable, which keeps a debug link to it for our own debugging;
#   the linker's map of it is <target>.map in the same build folder.
if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
  message(FATAL_ERROR "objcopy and strip of the toolchain not found")
endif()

function(tessel_strip_shipped target)
  # Where the program's bytes come from, for scripts/size-map.
  target_link_options(${target} PRIVATE -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}>
            $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
