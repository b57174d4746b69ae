# Shared build helpers. Sources are globbed per folder so that adding a unit never means editing
# a list somewhere else; CONFIGURE_DEPENDS re-globs when files appear or go.

set(ORVEL_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QPointer> <QtCore/QTimer>
  <QtWidgets/QWidget> <QtNetwork/QNetworkReply>
  <nlohmann/json.hpp> <qcoro/qcorotask.h>
  <functional> <memory> <optional> <string> <vector> <map>)

function(orvel_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    # Windows-only units are compile-checked with mingw, never built here.
    list(FILTER found EXCLUDE REGEX "_win\\.(cpp|h)$")
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# orvel_layer(<target> DIRS <folders of app/> [SOURCES <extra>] [LINKS <layers>])
# One static library of the application. Its users include its headers root-relative
# ("core/net/api_client.h") through a folder of its own that holds links to its folders only, so a
# source can include exactly the folders of its own library and of the libraries it links: an
# include of a layer above, or of a module beside, is "No such file" at compile time.
function(orvel_layer target)
  cmake_parse_arguments(LAYER "" "" "DIRS;SOURCES;LINKS" ${ARGN})
  orvel_sources(sources ${LAYER_DIRS})
  add_library(${target} STATIC ${sources} ${LAYER_SOURCES})
  set(view ${CMAKE_BINARY_DIR}/layers/${target})
  foreach(dir IN LISTS LAYER_DIRS)
    get_filename_component(parent ${view}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${view}/${dir} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${view})
  target_link_libraries(${target} PUBLIC ${LAYER_LINKS})
  if(NOT target STREQUAL "orvel_core_base")
    target_precompile_headers(${target} REUSE_FROM orvel_core_base)
  endif()
  orvel_autogen_follows_sources(${target})
endfunction()

# AUTOMOC under Ninja reruns only when a file it scanned before changed, so a newly globbed file
# would go without its moc output until something else touched the target. Making every source
# a dependency of the target's autogen step closes that gap.
function(orvel_autogen_follows_sources target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(absolute)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    list(APPEND absolute ${path})
  endforeach()
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${absolute})
endfunction()
