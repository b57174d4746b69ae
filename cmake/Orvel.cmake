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
