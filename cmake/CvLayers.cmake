# The libraries of the program are its layers, and the build holds them to it.
#
# cv_library(<name> [CORE] SOURCES ... [PUBLIC ...] [PRIVATE ...]) makes one
# static library from an explicit list of files of its folder. PUBLIC names
# what its headers need, PRIVATE what only its sources need. CORE marks a
# library that must not need Qt Widgets.
#
# cv_layered(<target> [CORE]) puts an executable under the same rules.
#
# cv_enforce_layers(), called once all targets exist, adds to every such target
# a check that runs before it is compiled and fails the build when one of its
# files includes
#   - a header of the project that belongs to a library it does not link
#     directly (its own headers and those of its direct links only);
#   - a Qt Widgets header, in a CORE library;
#   - a header of the host's system interface (<unistd.h>, <sys/...>, ...),
#     outside cv_platform.
# The rules themselves are in CheckLayers.cmake.

function(cv_library name)
  cmake_parse_arguments(ARG "CORE" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  cv_target_defaults(${name})
  set_property(TARGET ${name} PROPERTY CV_CORE ${ARG_CORE})
  set_property(GLOBAL APPEND PROPERTY CV_LAYERED_TARGETS ${name})
endfunction()

function(cv_layered target)
  cmake_parse_arguments(ARG "CORE" "" "" ${ARGN})
  set_property(TARGET ${target} PROPERTY CV_CORE ${ARG_CORE})
  set_property(GLOBAL APPEND PROPERTY CV_LAYERED_TARGETS ${target})
endfunction()

# The project's libraries a target links directly.
function(cv_direct_links target out)
  get_property(layered GLOBAL PROPERTY CV_LAYERED_TARGETS)
  get_target_property(links ${target} LINK_LIBRARIES)
  set(result)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(link IN_LIST layered)
      list(APPEND result ${link})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(cv_enforce_layers)
  get_property(layered GLOBAL PROPERTY CV_LAYERED_TARGETS)
  # Every header of the project and the library it belongs to.
  set(owners)
  foreach(target IN LISTS layered)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE ${source})
        set(source ${target_dir}/${source})
      endif()
      if(source MATCHES "\\.h$" AND source MATCHES "^${CMAKE_SOURCE_DIR}/")
        file(RELATIVE_PATH header ${CMAKE_SOURCE_DIR} ${source})
        list(APPEND owners "${header}=${target}")
      endif()
    endforeach()
  endforeach()
  # The headers of Qt Widgets, by the names one includes them with.
  set(widgets_headers)
  foreach(dir IN LISTS Qt6Widgets_INCLUDE_DIRS)
    if(dir MATCHES "/QtWidgets$")
      file(GLOB names RELATIVE ${dir} ${dir}/Q*)
      list(APPEND widgets_headers ${names})
    endif()
  endforeach()
  list(APPEND widgets_headers QtWidgets)
  list(REMOVE_DUPLICATES widgets_headers)

  foreach(target IN LISTS layered)
    # The files of the source tree only: generated ones (Qt's resources and
    # meta-objects) are not the project's writing.
    get_target_property(all_sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    set(sources)
    foreach(source IN LISTS all_sources)
      if(NOT IS_ABSOLUTE ${source})
        set(source ${target_dir}/${source})
      endif()
      if(source MATCHES "\\.(h|cpp)$" AND source MATCHES "^${CMAKE_SOURCE_DIR}/" AND EXISTS ${source})
        list(APPEND sources ${source})
      endif()
    endforeach()
    get_target_property(core ${target} CV_CORE)
    cv_direct_links(${target} links)
    set(config ${CMAKE_BINARY_DIR}/layers/${target}.cmake)
    file(CONFIGURE OUTPUT ${config} CONTENT
[=[set(CHECKED "@target@")
set(SOURCES "@sources@")
set(LINKS "@links@")
set(CORE "@core@")
set(OWNERS "@owners@")
set(WIDGETS_HEADERS "@widgets_headers@")
set(SOURCE_DIR "@CMAKE_SOURCE_DIR@")
]=] @ONLY)
    set(stamp ${CMAKE_BINARY_DIR}/layers/${target}.checked)
    add_custom_command(OUTPUT ${stamp}
                       COMMAND ${CMAKE_COMMAND} -DCONFIG=${config} -DSTAMP=${stamp}
                               -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
                       DEPENDS ${sources} ${config} ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
                       COMMENT "Checking the includes of ${target} against its links"
                       VERBATIM)
    add_custom_target(${target}_layers DEPENDS ${stamp})
    add_dependencies(${target} ${target}_layers)
  endforeach()
endfunction()
