# Screens never reach the server themselves: a file under app/features that spells a server path
# ("/api/"), asks the session for the account's client or holds an HTTP client of its own fails
# this check. Screens call their module's endpoint functions and controllers instead
# (app/core/<module>).
#
#   cmake -DFEATURES=<source>/app/features -P screens_off_network.cmake

if(NOT IS_DIRECTORY "${FEATURES}")
  message(FATAL_ERROR "No screens folder at '${FEATURES}'.")
endif()

set(forbidden
  "\"/api/"
  "[^A-Za-z_]client\\(\\)"
  "ApiClient *[&*]"
  "QNetworkAccessManager"
  "QNetworkRequest"
  "QNetworkReply")
list(JOIN forbidden "|" pattern)

file(GLOB_RECURSE sources "${FEATURES}/*.h" "${FEATURES}/*.cpp")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "${pattern}")
  file(RELATIVE_PATH name "${FEATURES}" "${source}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND found "\n  ${name}: ${line}")
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "Screens reach the server themselves; move the call into the module:${found}")
endif()
list(LENGTH sources count)
message(STATUS "${count} screen files, none reaches the server itself.")
