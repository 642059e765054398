# SPDX-License-Identifier: MIT
# Turns the console's files into a C++ source that defines chamber::console::embeddedFiles(), so that
# origin-server serves them without reading anything from disk.
#   cmake -DSOURCE_DIR=<chamber/console> -DFILES=<name,name,...> -DOUTPUT=<file.cpp> -P Embed.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(bodies "")
set(entries "")
set(index 0)
foreach(name ${FILES})
  file(READ ${SOURCE_DIR}/${name} hex HEX)
  # Every byte as its own \x escape, 16 to a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REPEAT "[\\]x.." 16 line)
  string(REGEX REPLACE "(${line})" "\\1\"\n    \"" escaped "${escaped}")
  string(APPEND bodies "const char kBody${index}[] =\n    \"${escaped}\";\n")
  string(APPEND entries "    {\"${name}\", {kBody${index}, sizeof(kBody${index}) - 1}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from chamber/console/ by chamber/console/Embed.cmake; edit those files instead.
#include \"chamber/staff/Console.h\"

namespace chamber::console {

namespace {

${bodies}
const Embedded kFiles[] = {
${entries}};

}  // namespace

std::span<const Embedded> embeddedFiles() {
  return kFiles;
}

}  // namespace chamber::console
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
