# Writes the check view's page into a C++ source: its skeleton (check_view.html) with the style
# (check_view.css) and the script (check_view.js) put in where it marks them, as the two strings
# around the data that the program writes between them, kCheckViewPageStart and kCheckViewPageEnd.
#
#   cmake -DVIEW_DIR=<src/view> -DOUTPUT=<file.cpp> -P embed_view.cmake
file(READ "${VIEW_DIR}/check_view.html" page)
file(READ "${VIEW_DIR}/check_view.css" style)
file(READ "${VIEW_DIR}/check_view.js" script)

string(FIND "${page}" "@DATA@" data_at)
if(data_at EQUAL -1)
  message(FATAL_ERROR "check_view.html has no @DATA@")
endif()
string(SUBSTRING "${page}" 0 ${data_at} start)
math(EXPR after_data "${data_at} + 6")
string(SUBSTRING "${page}" ${after_data} -1 end)
string(REPLACE "@STYLE@" "${style}" start "${start}")
string(REPLACE "@SCRIPT@" "${script}" end "${end}")

# The strings are raw string literals: their delimiter must not stand in the page.
foreach(part IN ITEMS start end)
  string(FIND "${${part}}" ")page\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "the check view's page holds )page\", which ends a raw string")
  endif()
endforeach()

set(source "// Made by cmake/embed_view.cmake from src/view: edit those files, not this one.
#include <string_view>

#include \"knotpeg/view/check_view.hpp\"

namespace knotpeg {

const std::string_view kCheckViewPageStart = R\"page(${start})page\";

const std::string_view kCheckViewPageEnd = R\"page(${end})page\";

}  // namespace knotpeg
")
# Written only when it changes, so that an unchanged page compiles nothing again.
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
