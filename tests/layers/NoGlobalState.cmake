# Fails when one of LIBRARIES exports a mutable global (a B or D symbol other
# than a Qt meta-object), or keeps a seam for tests in the program (a symbol
# named ...ForTests). Constant tables (R) and functions' own statics (b, d)
# are not exported, and logging categories are such statics.
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} -C --defined-only ${library}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_failed ERROR_QUIET)
  if(nm_failed)
    message(FATAL_ERROR "nm could not read ${library}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(found "")
  foreach(line IN LISTS lines)
    # Qt's meta-objects, and what a sanitizer adds for a global it watches
    # (__odr_asan.<name> beside a constant), are no state of the program.
    if(line MATCHES "^[0-9a-f]* [BD] " AND NOT line MATCHES "staticMetaObject|qt_meta|__odr_asan|__asan_|__ubsan_|__sancov")
      string(APPEND found "\n  global: ${line}")
    elseif(line MATCHES "ForTests")
      string(APPEND found "\n  test seam: ${line}")
    endif()
  endforeach()
  if(found)
    message(FATAL_ERROR "${library}:${found}")
  endif()
  message(STATUS "${library}: no mutable global, no test seam")
endforeach()
