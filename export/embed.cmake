# Turns files into a C++ source of byte arrays, run at build time:
#   cmake -DOUT=file.cpp -DNAMES="a;b" -DFILES="path_a;path_b" -P embed.cmake
# Each file becomes `extern const unsigned char NAME[]` and
# `extern const unsigned long NAME_size` in namespace zeb::exports::assets.
set(text "// Generated from Debian's files by export/embed.cmake: do not edit.\n")
string(APPEND text "namespace zeb::exports::assets {\n")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET FILES ${i} file)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR bytes "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" hex "${hex}")
  string(APPEND text "extern const unsigned char ${name}[] = {\n${hex}0};\n")
  string(APPEND text "extern const unsigned long ${name}_size = ${bytes};\n")
endforeach()
string(APPEND text "}  // namespace zeb::exports::assets\n")
file(WRITE ${OUT}.new "${text}")
file(RENAME ${OUT}.new ${OUT})
