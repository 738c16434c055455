# Turns every file of a resources directory (but README.md) into a byte array
# of the library: run as cmake -DDIR=<resources> -DOUT=<file.cc> -P this file.
# The result defines kEmbeddedFiles and kEmbeddedFileCount of
# platform/resources.h, in file name order. The output is rewritten only when
# it changes.
file(GLOB names RELATIVE "${DIR}" "${DIR}/*")
list(FILTER names EXCLUDE REGEX "^README\\.md$")
list(SORT names)
set(out "// Generated from resources/ by cmake/embed_resources.cmake; do not edit.\n")
string(APPEND out "#include \"platform/resources.h\"\n\nnamespace tarvelle::platform {\nnamespace {\n")
set(entries "")
set(count 0)
foreach(name IN LISTS names)
  if(IS_DIRECTORY "${DIR}/${name}")
    continue()
  endif()
  file(READ "${DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing NUL keeps the array non-empty and the text terminated.
  string(APPEND out "const unsigned char kFile${count}[] = {\n    ${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", kFile${count}, ${size}},\n")
  math(EXPR count "${count} + 1")
endforeach()
string(APPEND out "}  // namespace\n\nextern const EmbeddedFile kEmbeddedFiles[] = {\n${entries}")
string(APPEND out "    {nullptr, nullptr, 0}};\nextern const size_t kEmbeddedFileCount = ${count};\n\n")
string(APPEND out "}  // namespace tarvelle::platform\n")
file(WRITE "${OUT}.tmp" "${out}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
