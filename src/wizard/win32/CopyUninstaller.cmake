# Puts the uninstaller's bytes at DESTINATION: a copy of SOURCE, or an empty file when there is
# no uninstaller yet. The file is left untouched when its bytes would not change.
if(SOURCE)
  file(COPY_FILE ${SOURCE} ${DESTINATION} ONLY_IF_DIFFERENT)
elseif(NOT EXISTS ${DESTINATION})
  file(WRITE ${DESTINATION} "")
else()
  file(SIZE ${DESTINATION} size)
  if(NOT size EQUAL 0)
    file(WRITE ${DESTINATION} "")
  endif()
endif()
