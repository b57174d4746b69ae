# The application's bundled assets, made at build time from what scripts/setup installs: the npm
# assets in resources/vendor/node_modules (never committed) and Debian's Unicode data. Each
# function adds a Qt resource to a target; the resources are object libraries, so a static
# library's users keep them without Q_INIT_RESOURCE.

set(ORVEL_VENDOR_DIR ${PROJECT_SOURCE_DIR}/resources/vendor/node_modules)

function(orvel_vendor_file out path)
  set(file ${ORVEL_VENDOR_DIR}/${path})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "Missing ${file}: run scripts/setup to install the bundled assets.")
  endif()
  set(${out} ${file} PARENT_SCOPE)
endfunction()

# The glyphs named in resources/icons/glyphs.txt, each as ":/icons/<code point>.svg" (lower-case
# hexadecimal), taken from the outline icon set. Editing the table reconfigures.
function(orvel_bundle_glyphs target)
  set(table ${PROJECT_SOURCE_DIR}/resources/icons/glyphs.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines REGEX "^[0-9A-Fa-f]+[ \t]")
  set(files)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9A-Fa-f]+)[ \t]+([a-z0-9_]+)(:([a-z]+))?" found "${line}")
    set(code ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(style regular)
    if(CMAKE_MATCH_4)
      set(style ${CMAKE_MATCH_4})
    endif()
    string(TOLOWER ${code} code)
    orvel_vendor_file(svg @fluentui/svg-icons/icons/${name}_24_${style}.svg)
    set_source_files_properties(${svg} PROPERTIES QT_RESOURCE_ALIAS ${code}.svg)
    list(APPEND files ${svg})
  endforeach()
  qt_add_resources(${target} orvel_glyphs PREFIX /icons FILES ${files})
endfunction()

# The emoji picker's catalogue, ":/assets/emoji.json", written from Unicode's emoji test file by a
# small generator (resources/generators/emoji_catalogue.cpp).
function(orvel_bundle_emoji target)
  set(source /usr/share/unicode/emoji/emoji-test.txt)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "Missing ${source}: run scripts/setup to install unicode-data.")
  endif()
  add_executable(orvel_emoji_catalogue ${PROJECT_SOURCE_DIR}/resources/generators/emoji_catalogue.cpp)
  target_link_libraries(orvel_emoji_catalogue PRIVATE Qt6::Core)
  set(catalogue ${CMAKE_CURRENT_BINARY_DIR}/generated/emoji.json)
  add_custom_command(OUTPUT ${catalogue}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:orvel_emoji_catalogue> ${source} ${catalogue}
    DEPENDS orvel_emoji_catalogue ${source}
    COMMENT "Writing the emoji catalogue"
    VERBATIM)
  set_source_files_properties(${catalogue} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS emoji.json)
  qt_add_resources(${target} orvel_emoji PREFIX /assets FILES ${catalogue})
endfunction()

# The brand typeface, Hanken Grotesk (SIL Open Font License), in the weights the theme sets, as
# ":/fonts/hanken-grotesk-<weight>.ttf" (Latin) and ":/fonts/hanken-grotesk-ext-<weight>.ttf"
# (extended Latin, the family "Hanken Grotesk Ext", which follows the typeface in the theme's
# fallback list). A small generator (resources/generators/truetype_face.cpp) writes each WOFF face
# as plain TrueType under its family: such a face registers without inflating anything. Stored
# uncompressed, so registering reads a face where the library is mapped, without a copy.
set(ORVEL_TYPEFACE_WEIGHTS 400 500 600 700)
function(orvel_bundle_typeface target)
  add_executable(orvel_truetype_face ${PROJECT_SOURCE_DIR}/resources/generators/truetype_face.cpp)
  target_link_libraries(orvel_truetype_face PRIVATE Qt6::Core)
  set(files)
  foreach(weight IN LISTS ORVEL_TYPEFACE_WEIGHTS)
    foreach(subset latin latin-ext)
      if(subset STREQUAL "latin")
        set(family "Hanken Grotesk")
        set(name hanken-grotesk-${weight}.ttf)
      else()
        set(family "Hanken Grotesk Ext")
        set(name hanken-grotesk-ext-${weight}.ttf)
      endif()
      orvel_vendor_file(woff @fontsource/hanken-grotesk/files/hanken-grotesk-${subset}-${weight}-normal.woff)
      set(face ${CMAKE_CURRENT_BINARY_DIR}/generated/${name})
      add_custom_command(OUTPUT ${face}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:orvel_truetype_face> ${woff} ${face} ${family}
        DEPENDS orvel_truetype_face ${woff}
        COMMENT "Writing the ${subset} face of weight ${weight}"
        VERBATIM)
      set_source_files_properties(${face} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS ${name})
      list(APPEND files ${face})
    endforeach()
  endforeach()
  qt_add_resources(${target} orvel_typeface PREFIX /fonts OPTIONS --no-compress FILES ${files})
  # The same faces as files in data/<ORVEL_TYPEFACE_FOLDER> beside libapp.so: the host program has
  # fontconfig read them with the desktop's configuration while the application library loads
  # (runner/start_ahead.h), and the application then finds the typeface known and registers none
  # of its bundled copies. Other hosts (the tests) use the bundled ones.
  set(copies)
  foreach(face IN LISTS files)
    get_filename_component(name ${face} NAME)
    set(copy ${CMAKE_BINARY_DIR}/data/${ORVEL_TYPEFACE_FOLDER}/${name})
    add_custom_command(OUTPUT ${copy} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${face} ${copy}
      DEPENDS ${face} VERBATIM)
    list(APPEND copies ${copy})
  endforeach()
  add_custom_target(orvel_typeface_files DEPENDS ${copies})
endfunction()

# The application's icon as ":/assets/orvel-icon.argb": resources/assets/orvel-icon.png written out
# as its pixels by a small generator (resources/generators/raw_picture.cpp), stored uncompressed,
# so the first screen shows it without inflating or decoding anything (ui/brand_icon.h).
function(orvel_bundle_brand_icon target)
  add_executable(orvel_raw_picture ${PROJECT_SOURCE_DIR}/resources/generators/raw_picture.cpp)
  target_link_libraries(orvel_raw_picture PRIVATE Qt6::Gui)
  set(source ${PROJECT_SOURCE_DIR}/resources/assets/orvel-icon.png)
  set(picture ${CMAKE_CURRENT_BINARY_DIR}/generated/orvel-icon.argb)
  add_custom_command(OUTPUT ${picture}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:orvel_raw_picture> ${source} ${picture}
    DEPENDS orvel_raw_picture ${source}
    COMMENT "Writing the application's icon as pixels"
    VERBATIM)
  set_source_files_properties(${picture} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS orvel-icon.argb)
  qt_add_resources(${target} orvel_brand_icon PREFIX /assets OPTIONS --no-compress FILES ${picture})
endfunction()
