# SPDX-License-Identifier: MIT
# Turns the console's files into a C++ source that defines chamber::console::files(), so that
# origin-server serves them without reading anything from disk.
#   cmake -DSOURCE_DIR=<chamber/console> -DFILES=<name,name,...> -DOUTPUT=<file.cpp> -P Embed.cmake
set(types
  html "text/html\; charset=utf-8"
  css "text/css\; charset=utf-8"
  js "text/javascript\; charset=utf-8"
  svg "image/svg+xml"
  png "image/png")
string(REPLACE "," ";" FILES "${FILES}")
set(bodies "")
set(entries "")
set(index 0)
foreach(name ${FILES})
  get_filename_component(extension ${name} LAST_EXT)
  string(SUBSTRING ${extension} 1 -1 extension)
  list(FIND types ${extension} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "No content type known for ${name}")
  endif()
  math(EXPR at "${at} + 1")
  list(GET types ${at} type)
  file(READ ${SOURCE_DIR}/${name} hex HEX)
  file(SHA256 ${SOURCE_DIR}/${name} hash)
  string(SUBSTRING ${hash} 0 32 hash)
  # Every byte as its own \x escape, 16 to a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REPEAT "[\\]x.." 16 line)
  string(REGEX REPLACE "(${line})" "\\1\"\n    \"" escaped "${escaped}")
  string(APPEND bodies "const char kBody${index}[] =\n    \"${escaped}\";\n")
  string(APPEND entries "    {\"${name}\", \"${type}\", \"\\\"${hash}\\\"\", {kBody${index}, sizeof(kBody${index}) - 1}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from chamber/console/ by chamber/console/Embed.cmake; edit those files instead.
#include \"chamber/Console.h\"

namespace chamber::console {

namespace {

${bodies}
const File kFiles[] = {
${entries}};

}  // namespace

std::span<const File> files() {
  return kFiles;
}

}  // namespace chamber::console
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
