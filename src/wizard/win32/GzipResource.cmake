# Puts the gzip form of SOURCE (`gzip -9 -n`: no name, no time, so the same input gives the same
# bytes) at DESTINATION, leaving the file untouched when its bytes would not change.
if(NOT SOURCE OR NOT EXISTS ${SOURCE})
  message(FATAL_ERROR "nothing to compress: '${SOURCE}'")
endif()
find_program(GZIP_PROGRAM gzip REQUIRED)
execute_process(COMMAND ${GZIP_PROGRAM} -9 -n -c ${SOURCE} OUTPUT_FILE ${DESTINATION}.new
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${SOURCE}: ${result}")
endif()
file(COPY_FILE ${DESTINATION}.new ${DESTINATION} ONLY_IF_DIFFERENT)
file(REMOVE ${DESTINATION}.new)
