# Runs the include check on stray_includes.cpp, which breaks every rule once;
# passes when the check fails and names each break.
execute_process(COMMAND ${CMAKE_COMMAND} -DCONFIG=${CONFIG} -DSTAMP=${STAMP} -P ${CHECK}
                RESULT_VARIABLE failed ERROR_VARIABLE said OUTPUT_VARIABLE out)
string(REGEX REPLACE "[ \t\r\n]+" " " said "${said}${out}")
if(NOT failed)
  message(FATAL_ERROR "the check passed a file that breaks the layers")
endif()
foreach(expected
        "includes the Qt Widgets header <QLabel>, but cv_support is a core library"
        "includes widgets/MessageBoxes.h of cv_widgets, which cv_support does not link"
        "includes the host header <unistd.h>: host calls belong in platform/")
  string(FIND "${said}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not say: ${expected}\nIt said: ${said}")
  endif()
endforeach()
string(FIND "${said}" "platform/Platform.h" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the check refused a header of a linked library: ${said}")
endif()
