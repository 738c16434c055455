# Turns every file of a resources directory (but README.md) into a byte array
# of the library: run as cmake -DDIR=<resources> -DOUT=<file.cc> -P this file.
# The result defines kEmbeddedFiles and kEmbeddedFileCount of
# ui/resources.h, in file name order; -DSYMBOL=kName names them
# kName and kNameCount instead (the console's page as kEmbeddedWebFiles). The output is
# rewritten only when it changes.
if(NOT SYMBOL)
  set(SYMBOL kEmbeddedFiles)
endif()
string(REGEX REPLACE "Files$" "File" SYMBOL_ONE "${SYMBOL}")
file(GLOB names RELATIVE "${DIR}" "${DIR}/*")
list(FILTER names EXCLUDE REGEX "^README\\.md$")
list(SORT names)
set(out "// Generated from resources/ by cmake/embed_resources.cmake; do not edit.\n")
string(APPEND out "#include \"ui/resources.h\"\n\nnamespace tarvelle::platform {\n\nextern const EmbeddedFile ${SYMBOL}[];\nextern const size_t ${SYMBOL_ONE}Count;\n\nnamespace {\n")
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
  string(APPEND out "const unsigned char ${SYMBOL_ONE}${count}[] = {\n    ${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", ${SYMBOL_ONE}${count}, ${size}},\n")
  math(EXPR count "${count} + 1")
endforeach()
string(APPEND out "}  // namespace\n\nextern const EmbeddedFile ${SYMBOL}[] = {\n${entries}")
string(APPEND out "    {nullptr, nullptr, 0}};\nextern const size_t ${SYMBOL_ONE}Count = ${count};\n\n")
string(APPEND out "}  // namespace tarvelle::platform\n")
file(WRITE "${OUT}.tmp" "${out}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
