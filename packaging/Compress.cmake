# Writes OUTPUT: the file INPUT compressed as Debian wants the documentation it
# ships, gzip -9n (no file name and no time stamp inside, so that two builds
# give the same bytes). With SCDOC, INPUT is a manual page in scdoc's source
# format and is turned into roff first.
#
#   cmake -DINPUT=FILE -DOUTPUT=FILE.gz -DGZIP=gzip [-DSCDOC=scdoc] -P Compress.cmake
#
# OUTPUT is replaced whole or not at all.
foreach(setting INPUT OUTPUT GZIP)
  if(NOT ${setting})
    message(FATAL_ERROR "Compress.cmake: ${setting} is not set")
  endif()
endforeach()

set(text ${INPUT})
if(SCDOC)
  set(text ${OUTPUT}.roff)
  execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_FILE ${text} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE ${text})
    message(FATAL_ERROR "scdoc could not make a manual page of ${INPUT} (${result})")
  endif()
endif()

execute_process(COMMAND ${GZIP} -9n -c INPUT_FILE ${text} OUTPUT_FILE ${OUTPUT}.part
                RESULT_VARIABLE result)
if(SCDOC)
  file(REMOVE ${text})
endif()
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "gzip could not compress ${INPUT} (${result})")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
