# Puts a copy of the uninstaller SOURCE at DESTINATION, leaving the file untouched when its bytes
# would not change.
if(NOT SOURCE OR NOT EXISTS ${SOURCE})
  message(FATAL_ERROR "uninstaller not built: '${SOURCE}'")
endif()
file(COPY_FILE ${SOURCE} ${DESTINATION} ONLY_IF_DIFFERENT)
