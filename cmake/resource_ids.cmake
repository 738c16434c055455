# Writes the header of the resource numbers that the code names: every
# "dialog NUMBER NAME" of resources/*.txt, and every string of a "strings"
# block written as NUMBER NAME "TEXT", becomes tarvelle::resources::kNAME =
# NUMBER; every "control NUMBER NAME CLASS ..." of a dialog template becomes
# tarvelle::resources::control::kNAME = NUMBER, once however many templates
# name it (a name given two numbers stops the configuration); a named
# string's text is also an entry of
# kNamedStrings, so that layers below the resource parser (installation
# records, events) take their texts from resources/ too. Run at configure
# time with DIR (the resources folder) and OUT (the header) set; rewritten
# only when it changes.
file(GLOB texts "${DIR}/*.txt")
list(SORT texts)
set(ids "")
set(dialogs "")
set(table "")
set(controls "")
set(control_names "")
foreach(file IN LISTS texts)
  file(STRINGS "${file}" lines)
  set(in_strings FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*dialog[ \t]+([0-9]+)[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*(#.*)?$")
      string(APPEND dialogs "inline constexpr unsigned k${CMAKE_MATCH_2} = ${CMAKE_MATCH_1};\n")
    elseif(line MATCHES "^[ \t]*control[ \t]+([0-9]+)[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]+\"")
      set(number "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      if(NOT DEFINED control_number_${name})
        set(control_number_${name} "${number}")
        list(APPEND control_names "${name}")
        string(APPEND controls "inline constexpr int k${name} = ${number};\n")
      elseif(NOT control_number_${name} STREQUAL number)
        message(FATAL_ERROR "${file}: control ${name} is ${number} here, ${control_number_${name}} before")
      endif()
    elseif(line MATCHES "^[ \t]*strings[ \t]*(#.*)?$")
      set(in_strings TRUE)
    elseif(line MATCHES "^[ \t]*end[ \t]*(#.*)?$")
      set(in_strings FALSE)
    elseif(in_strings AND line MATCHES "^[ \t]*([0-9]+)[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+\"(.*)\"[ \t]*(#[^\"]*)?$")
      set(number "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      # The escapes of a resource text are C++'s; a hexadecimal one ends its
      # literal piece, so that a digit after it is not taken into it.
      string(REGEX REPLACE "\\\\x([0-9A-Fa-f][0-9A-Fa-f])" "\\\\x\\1\" \"" text "${CMAKE_MATCH_3}")
      string(APPEND ids "inline constexpr unsigned k${name} = ${number};\n")
      string(APPEND table "    {${number}, \"${text}\"},\n")
    endif()
  endforeach()
endforeach()
set(out "// Generated from resources/ by cmake/resource_ids.cmake; do not edit.\n")
string(APPEND out "#ifndef TARVELLE_RESOURCES_RESOURCE_IDS_H_\n#define TARVELLE_RESOURCES_RESOURCE_IDS_H_\n\n")
string(APPEND out "namespace tarvelle::resources {\n\n// The named dialog templates.\n${dialogs}\n// The named strings of the string table.\n${ids}\n")
string(APPEND out "// The named controls of the dialog templates.\nnamespace control {\n\n${controls}\n}  // namespace control\n\n")
string(APPEND out "struct NamedString {\n  unsigned id;\n  const char* text;\n};\n\n")
string(APPEND out "inline constexpr NamedString kNamedStrings[] = {\n${table}};\n\n")
string(APPEND out "// The text of named string id; nullptr for another number.\n")
string(APPEND out "constexpr const char* NamedStringText(unsigned id) {\n")
string(APPEND out "  for (const NamedString& s : kNamedStrings) {\n    if (s.id == id) return s.text;\n  }\n  return nullptr;\n}\n\n")
string(APPEND out "}  // namespace tarvelle::resources\n\n#endif  // TARVELLE_RESOURCES_RESOURCE_IDS_H_\n")
file(WRITE "${OUT}.tmp" "${out}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
# The file is included from the top level: leave no names behind there.
foreach(name IN LISTS control_names)
  unset(control_number_${name})
endforeach()
