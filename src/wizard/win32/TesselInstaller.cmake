# tessel_add_installer(TARGET SETTINGS_XML PAYLOAD_XML)
#   Builds an installer executable from the front end's objects and resources, with the settings
#   package embedded as RCDATA and the payload package as RCDATA (both left out when given as "").
#   Every installer carries the default licence, the built-in pictures and the uninstaller (target
#   tessel_uninst, defined in uninstaller/) as RCDATA too, the pictures and the uninstaller in gzip
#   form (src/format/Gzip.h). The names of these resources are the ones
#   src/format/PackageFormat.h defines for the code that reads them.
#   The packages are read by windres at build time: changing them rebuilds the installer.

# Cache entries, so that the function sees them from whichever directory calls it.
set(TESSEL_RESOURCES_DIR ${PROJECT_SOURCE_DIR}/resources CACHE INTERNAL "installer resources")
set(TESSEL_UNINST_PAYLOAD ${PROJECT_BINARY_DIR}/tessel-uninst-payload.exe.gz
    CACHE INTERNAL "uninstaller bytes embedded in every installer, gzip form")
set(TESSEL_RESOURCE_FILES
    ${TESSEL_RESOURCES_DIR}/tessel-setup.rc ${TESSEL_RESOURCES_DIR}/tessel.ico
    ${TESSEL_RESOURCES_DIR}/licence.rtf ${TESSEL_RESOURCES_DIR}/tessel.manifest
    CACHE INTERNAL "files the installer resources are made of")
set(TESSEL_GZIP_RESOURCE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GzipResource.cmake
    CACHE INTERNAL "puts the gzip form of a resource file beside the build")

# The built-in pictures in gzip form: 24-bit bitmaps compress to an eighth of their size.
set(TESSEL_PICTURES_DIR ${PROJECT_BINARY_DIR}/tessel-pictures CACHE INTERNAL "packed pictures")
set(packed_pictures)
foreach(picture side banner)
  set(packed ${TESSEL_PICTURES_DIR}/${picture}.bmp.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSEL_PICTURES_DIR}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${TESSEL_RESOURCES_DIR}/${picture}.bmp
            -DDESTINATION=${packed} -P ${TESSEL_GZIP_RESOURCE_SCRIPT}
    DEPENDS ${TESSEL_RESOURCES_DIR}/${picture}.bmp ${TESSEL_GZIP_RESOURCE_SCRIPT}
    VERBATIM)
  list(APPEND packed_pictures ${packed})
endforeach()
set(TESSEL_PACKED_PICTURES ${packed_pictures} CACHE INTERNAL "the pictures in gzip form")
add_custom_target(tessel_packed_pictures DEPENDS ${TESSEL_PACKED_PICTURES})

# The resource names, read from the header that defines them (which reconfigures when it changes).
set(TESSEL_PACKAGE_FORMAT_HEADER ${PROJECT_SOURCE_DIR}/src/format/PackageFormat.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TESSEL_PACKAGE_FORMAT_HEADER})
function(tessel_format_resource_name variable constant)
  file(STRINGS ${TESSEL_PACKAGE_FORMAT_HEADER} definition
       REGEX "constexpr char ${constant}\\[\\] = \"[A-Za-z0-9_]+\"")
  if(NOT definition MATCHES "= \"([A-Za-z0-9_]+)\"")
    message(FATAL_ERROR "${constant} is not defined in ${TESSEL_PACKAGE_FORMAT_HEADER}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} CACHE INTERNAL "resource name ${constant}")
endfunction()
tessel_format_resource_name(TESSEL_SETTINGS_RESOURCE kSettingsResource)
tessel_format_resource_name(TESSEL_PAYLOAD_RESOURCE kPayloadResource)
tessel_format_resource_name(TESSEL_LICENCE_RESOURCE kDefaultLicenceResource)
tessel_format_resource_name(TESSEL_UNINSTALLER_RESOURCE kUninstallerResource)
tessel_format_resource_name(TESSEL_SIDE_PICTURE_RESOURCE kSidePictureResource)
tessel_format_resource_name(TESSEL_BANNER_RESOURCE kBannerResource)
tessel_format_resource_name(TESSEL_MAIN_ICON_RESOURCE kMainIconResource)

# The uninstaller's bytes at a fixed place, rewritten only when they change. The target may be
# defined after this directory, so its existence is asked at generation time.
add_custom_target(tessel_uninst_payload
  COMMAND ${CMAKE_COMMAND}
          "-DSOURCE=$<TARGET_FILE:tessel_uninst>"
          -DDESTINATION=${TESSEL_UNINST_PAYLOAD}
          -P ${TESSEL_GZIP_RESOURCE_SCRIPT}
  BYPRODUCTS ${TESSEL_UNINST_PAYLOAD}
  COMMENT "Uninstaller bytes for the installers"
  VERBATIM)

function(tessel_wire_uninstaller)
  add_dependencies(tessel_uninst_payload tessel_uninst)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tessel_wire_uninstaller)

function(tessel_add_installer target settings_xml payload_xml)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources.rc)
  set(lines "#include \"tessel-setup.rc\"\n")
  string(APPEND lines "${TESSEL_LICENCE_RESOURCE} RCDATA \"${TESSEL_RESOURCES_DIR}/licence.rtf\"\n")
  string(APPEND lines "${TESSEL_UNINSTALLER_RESOURCE} RCDATA \"${TESSEL_UNINST_PAYLOAD}\"\n")
  string(APPEND lines "${TESSEL_MAIN_ICON_RESOURCE} ICON \"${TESSEL_RESOURCES_DIR}/tessel.ico\"\n")
  string(APPEND lines
         "${TESSEL_SIDE_PICTURE_RESOURCE} RCDATA \"${TESSEL_PICTURES_DIR}/side.bmp.gz\"\n")
  string(APPEND lines "${TESSEL_BANNER_RESOURCE} RCDATA \"${TESSEL_PICTURES_DIR}/banner.bmp.gz\"\n")
  set(depends ${TESSEL_RESOURCE_FILES} ${TESSEL_UNINST_PAYLOAD} ${TESSEL_PACKED_PICTURES})
  if(NOT settings_xml STREQUAL "")
    get_filename_component(settings_xml ${settings_xml} ABSOLUTE)
    string(APPEND lines "${TESSEL_SETTINGS_RESOURCE} RCDATA \"${settings_xml}\"\n")
    list(APPEND depends ${settings_xml})
  endif()
  if(NOT payload_xml STREQUAL "")
    get_filename_component(payload_xml ${payload_xml} ABSOLUTE)
    string(APPEND lines "${TESSEL_PAYLOAD_RESOURCE} RCDATA \"${payload_xml}\"\n")
    list(APPEND depends ${payload_xml})
  endif()
  file(CONFIGURE OUTPUT ${rc} CONTENT "${lines}" @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${depends}")

  add_executable(${target} WIN32 ${rc})
  target_link_libraries(${target} PRIVATE tessel_setup_objects)
  target_include_directories(${target} PRIVATE ${TESSEL_RESOURCES_DIR})
  add_dependencies(${target} tessel_uninst_payload tessel_packed_pictures)
  tessel_strip_shipped(${target})
endfunction()
