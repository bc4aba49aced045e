# The size of what ships: the installer stub and the uninstaller it carries. Their code is built
# for size (-Os): it runs once, in front of a user, and mostly waits for the system. Only the
# installation run's inner loops over the payload (reading the package, decoding base64, the
# checksum) keep the release build's speed options; scripts/bench shows that the run's time holds.
# Every shipped program leaves a linker map beside itself for scripts/size-map.
# The MinGW linker cannot drop a function that has unwind entries, whatever --gc-sections says:
# every such function of an object file it pulls in stays. Code one program never calls belongs
# in an object file of its own (as src/format/GzipPack.cpp), not beside code it does call.
if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

set(TESSEL_SIZE_TARGETS tessel_base tessel_format tessel_package tessel_xml tessel_wizard
    tessel_win32_common tessel_win32_services tessel_setup_objects tessel_uninstall_plan
    tessel_run_recovery tessel_uninst_win32 tessel_uninst)
foreach(target ${TESSEL_SIZE_TARGETS})
  if(TARGET ${target})
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Os>)
  endif()
endforeach()

# The run's hot paths: each byte of the payload passes through these.
set(TESSEL_HOT_SOURCES
    src/base/Stream.cpp src/package/Base64.cpp src/format/Checksum.cpp src/xml/XXml.cpp
    src/xml/XUtilsText.cpp src/wizard/PayloadScan.cpp src/wizard/PayloadDecoder.cpp
    src/wizard/InstallationRun.cpp src/wizard/PayloadReader.cpp
    src/win32/HandleStream.cpp)
foreach(source ${TESSEL_HOT_SOURCES})
  get_filename_component(directory ${PROJECT_SOURCE_DIR}/${source} DIRECTORY)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/${source} DIRECTORY ${directory}
    PROPERTIES COMPILE_OPTIONS $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O2>)
endforeach()
