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

# orvel_layer(<target> DIRS <folders of app/> [EXCLUDE <subfolders>] [SOURCES <extra>] [LINKS <layers>])
# One static library of the application; a subfolder in EXCLUDE is a library of its own. Its users include its headers root-relative
# ("core/net/api_client.h") through a folder of its own that holds links to its folders only, so a
# source can include exactly the folders of its own library and of the libraries it links: an
# include of a layer above, or of a module beside, is "No such file" at compile time.
function(orvel_layer target)
  cmake_parse_arguments(LAYER "" "" "DIRS;EXCLUDE;SOURCES;LINKS" ${ARGN})
  orvel_sources(sources ${LAYER_DIRS})
  foreach(dir IN LISTS LAYER_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  add_library(${target} STATIC ${sources} ${LAYER_SOURCES})
  set(view ${CMAKE_BINARY_DIR}/layers/${target})
  # Made afresh at each configure, so a folder the library no longer holds is no longer seen. The
  # removal deletes the links, never what they point to.
  file(REMOVE_RECURSE ${view})
  foreach(dir IN LISTS LAYER_DIRS)
    get_filename_component(parent ${view}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${view}/${dir} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${view})
  target_link_libraries(${target} PUBLIC ${LAYER_LINKS})
  # Each function and object in a section of its own, so that linking libapp.so can leave out what
  # nothing it exports reaches (--gc-sections, app/CMakeLists.txt).
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  if(NOT target STREQUAL "orvel_core_base")
    target_precompile_headers(${target} REUSE_FROM orvel_core_base)
  endif()
  orvel_autogen_follows_sources(${target})
  orvel_unity(${target})
endfunction()

# orvel_module_area(<target> DIRS <folders> LINKS <libraries>)
# The screens of a module: a layer like any other, which the root (features/root) links, so that
# registering the module (features/root/modules.cpp) finds its screens. Called from the area's own
# module.cmake (app/features/<area>/module.cmake).
function(orvel_module_area target)
  orvel_layer(${target} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY ORVEL_MODULE_AREAS ${target})
endfunction()

# Unity build (ORVEL_UNITY): a library's sources are compiled a batch at a time, each batch one
# translation unit, so the headers they share are parsed once per batch instead of once per file.
# CMake's own UNITY_BUILD names the sources by absolute path, which makes every batch differ between
# clones and miss the compiler cache; these batches include their sources by a path relative to the
# batch file. A source that cannot share a translation unit (a helper of the same name as another
# file's, a file-scope using-directive) is listed in ORVEL_UNITY_EXCLUDE and compiled on its own.
option(ORVEL_UNITY "Compile the application libraries in batches (unity build)" OFF)
set(ORVEL_UNITY_BATCH_SIZE 8)
# Files with a file-local helper of the same name as another file's of the same library.
set(ORVEL_UNITY_EXCLUDE
  app/core/net/upload_transport_io.cpp
  app/core/platform/mobile_push.cpp
  app/core/business_common/money.cpp
  app/ui/workspace_welcome.cpp app/ui/watermark.cpp
  app/features/home/me_page.cpp app/features/login/login_screen.cpp app/features/chat/chat_page.cpp
  app/features/chat/conversation_inbox_view.cpp app/features/home/mobile_tab_bar.cpp
  app/features/upgrade_recovery/upgrade_recovery_screen.cpp app/features/app_hub/workspace_app_hub.cpp
  app/features/home/workspace_page.cpp app/features/qr_signin_panel/qr_signin_panel.cpp
  app/features/home/desktop_update_banner.cpp app/features/upgrade_recovery/restore_accounts_screen.cpp
  app/features/activity/activity_list_view.cpp app/features/activity/activity_screen.cpp
  app/features/home/home_screen.cpp)

function(orvel_unity target)
  if(NOT ORVEL_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(units)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    string(FIND "${path}" "${CMAKE_BINARY_DIR}/" generated)
    if(NOT path MATCHES "\\.cpp$" OR generated EQUAL 0 OR relative IN_LIST ORVEL_UNITY_EXCLUDE)
      continue()
    endif()
    list(APPEND units ${path})
  endforeach()
  list(LENGTH units count)
  if(count LESS 2)
    return()
  endif()
  list(SORT units)
  # As many batches as the size asks for, the sources spread evenly over them.
  math(EXPR batches "(${count} + ${ORVEL_UNITY_BATCH_SIZE} - 1) / ${ORVEL_UNITY_BATCH_SIZE}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  set(batch_files)
  math(EXPR last "${batches} - 1")
  foreach(batch RANGE ${last})
    math(EXPR first "${batch} * ${count} / ${batches}")
    math(EXPR end "(${batch} + 1) * ${count} / ${batches}")
    math(EXPR length "${end} - ${first}")
    list(SUBLIST units ${first} ${length} members)
    set(content "/* generated by cmake/Orvel.cmake */\n")
    foreach(path IN LISTS members)
      file(RELATIVE_PATH relative ${dir} ${path})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    # Written only when it changed, so a reconfigure does not rebuild the batch.
    file(CONFIGURE OUTPUT ${dir}/unity_${batch}.cpp CONTENT "${content}" @ONLY)
    list(APPEND batch_files ${dir}/unity_${batch}.cpp)
  endforeach()
  set_source_files_properties(${units} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batch_files})
  orvel_check_sources_alone(${target} ${units})
  # A type of a file's anonymous namespace is no longer in the main file of its translation unit.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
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

# A batch hides a missing include as long as an earlier source of the same batch made up for it,
# until the batches shift and a build that has nothing to do with it breaks. orvel_check_sources
# (built by scripts/test after everything else) parses each batched source on its own, with its
# library's flags and precompiled header, as the file-by-file development build compiles it. Ninja
# keeps each result until the source or a header it reads changes, and the compiler cache keeps it
# for the next clone.
add_custom_target(orvel_check_sources)
string(TOUPPER "${CMAKE_BUILD_TYPE}" ORVEL_BUILD_TYPE)
separate_arguments(ORVEL_CHECK_FLAGS UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${ORVEL_BUILD_TYPE}}")
function(orvel_check_sources_alone target)
  set(dir ${CMAKE_BINARY_DIR}/source_checks/${target})
  set(pch ${CMAKE_BINARY_DIR}/app/CMakeFiles/orvel_core_base.dir/cmake_pch.hxx)
  # The compiler's own folder is searched last already; naming it with -I would put it before
  # the C++ library's headers and break their #include_next.
  set(includes "$<REMOVE_DUPLICATES:$<FILTER:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,EXCLUDE,^/usr/include/?$>>")
  set(stamps)
  foreach(path IN LISTS ARGN)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    string(MAKE_C_IDENTIFIER "${relative}" name)
    set(stamp ${dir}/${name}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${CMAKE_CXX_COMPILER} ${ORVEL_CHECK_FLAGS} -std=c++20 -w
        "-D$<JOIN:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,;-D>"
        "-I$<JOIN:${includes},;-I>" -I${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include
        "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>"
        -include ${pch} -fsyntax-only -c ${path} -MD -MF ${stamp}.d -MT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      # The compiler cache writes the dependencies relative to here, where Ninja reads them.
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DEPENDS ${path}
      DEPFILE ${stamp}.d
      COMMENT "Checking that ${relative} compiles on its own"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(${target}_sources_alone DEPENDS ${stamps})
  # The library first: its generated headers (moc, protocol buffers) and the precompiled header.
  add_dependencies(${target}_sources_alone ${target})
  add_dependencies(orvel_check_sources ${target}_sources_alone)
endfunction()

# orvel_static_archive(<target> <archive file name> [LINKS <targets>])
# A C library linked in from the static archive its Debian -dev package ships (position-independent
# there) instead of loaded as a shared library. libapp.so is loaded at start-up, and every shared
# library it needs is one more object to map and relocate before the first paint; SQLite alone binds
# some 1,600 of its own functions by name as it loads. libapp.so exports only what the engines use,
# so the archive's symbols stay inside it.
function(orvel_static_archive target archive)
  cmake_parse_arguments(ARCHIVE "" "" "LINKS" ${ARGN})
  find_library(${target}_ARCHIVE NAMES ${archive} REQUIRED NO_CACHE)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${${target}_ARCHIVE})
  if(ARCHIVE_LINKS)
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${ARCHIVE_LINKS}")
  endif()
endfunction()
