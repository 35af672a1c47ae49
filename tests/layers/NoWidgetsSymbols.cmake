# Fails when nm finds a Qt Widgets class in any of LIBRARIES.
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} -C ${library}
                  COMMAND grep -m1 -E "QWidget|QApplication|QLabel|QDialog|QAbstractButton|QLayout|QProgressDialog|QMessageBox"
                  OUTPUT_VARIABLE found RESULTS_VARIABLE results)
  if(found)
    message(FATAL_ERROR "${library} holds Qt Widgets code, for example:\n  ${found}")
  endif()
  # (Checked after the search: grep stops at the first find, which cuts nm short.)
  list(GET results 0 nm_failed)
  if(nm_failed)
    message(FATAL_ERROR "nm could not read ${library}")
  endif()
  message(STATUS "${library}: no Qt Widgets symbol")
endforeach()
