# Writes OUTPUT, a C++ source holding the bytes of FILES ("name=path|name=path|...") as
# lumo::demoSkinFiles(). Run by the build with cmake -P.
string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(table "")
set(i 0)
foreach(entry IN LISTS files)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${entry}" ${start} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  if(bytes EQUAL 0)
    message(FATAL_ERROR "embed_files: ${path} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND arrays "const unsigned char file${i}[] = {${hex}};\n")
  string(APPEND table "        {\"${name}\", std::string_view(reinterpret_cast<const char*>(file${i}), ${bytes})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Made by server/embed_files.cmake; do not edit.\n"
  "#include \"server/demo_skins.h\"\n\n"
  "namespace lumo {\nnamespace {\n${arrays}}  // namespace\n\n"
  "const std::vector<EmbeddedFile>& demoSkinFiles() {\n"
  "    static const std::vector<EmbeddedFile> files = {\n${table}    };\n"
  "    return files;\n}\n\n}  // namespace lumo\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
