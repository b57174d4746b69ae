# The notification hub and the main window find modules through their descriptors and the module
# registry, never by name: none of the given sources includes a header of a module's core folder
# (app/core/<module>) or of a module's screen area (an app/features folder with a *_shell.cpp).
# The layers below the modules and the launcher's catalogue (core/workspace) are not modules.
#
#   cmake -DAPP=<source>/app "-DSOURCES=core/communications/*;features/home/home_screen.cpp" -P names_no_module.cmake

cmake_minimum_required(VERSION 3.20)

if(NOT IS_DIRECTORY "${APP}/core" OR NOT IS_DIRECTORY "${APP}/features")
  message(FATAL_ERROR "No application sources at '${APP}'.")
endif()

set(layers account base communications media net platform richtext store workspace)
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${APP}/core" "${APP}/core/*")
set(modules "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${APP}/core/${entry}" AND NOT entry IN_LIST layers)
    list(APPEND modules "core/${entry}")
  endif()
endforeach()
file(GLOB shells RELATIVE "${APP}/features" "${APP}/features/*/*_shell.cpp")
foreach(shell IN LISTS shells)
  get_filename_component(area "${shell}" DIRECTORY)
  list(APPEND modules "features/${area}")
endforeach()
list(REMOVE_DUPLICATES modules)
if(NOT modules)
  message(FATAL_ERROR "No module folders under '${APP}'.")
endif()
list(JOIN modules "|" alternatives)
set(pattern "^[ \t]*#[ \t]*include[ \t]*[\"<](${alternatives})/")

set(found "")
set(count 0)
foreach(wanted IN LISTS SOURCES)
  file(GLOB matched "${APP}/${wanted}")
  if(NOT matched)
    message(FATAL_ERROR "No source matches '${wanted}' under '${APP}'.")
  endif()
  foreach(source IN LISTS matched)
    math(EXPR count "${count} + 1")
    file(STRINGS "${source}" lines REGEX "${pattern}")
    file(RELATIVE_PATH name "${APP}" "${source}")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      string(APPEND found "\n  ${name}: ${line}")
    endforeach()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "These sources name a module; reach it through its descriptor or the module registry:${found}")
endif()
message(STATUS "${count} sources, none includes a module's header.")
