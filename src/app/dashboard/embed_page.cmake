# Turns the page into a C++ source file: cmake -DPAGE=<html> -DOUT=<cpp> -P embed_page.cmake
file(READ "${PAGE}" text)
string(FIND "${text}" ")velodial_page\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${PAGE} holds the raw string's closing delimiter")
endif()
file(WRITE "${OUT}.tmp"
  "// Made from dashboard_page.html at build time.\n"
  "#include \"app/dashboard/dashboard_server.h\"\n\n"
  "namespace velodial {\n\n"
  "std::string_view dashboard_page() {\n"
  "  static constexpr std::string_view kPage = R\"velodial_page(${text})velodial_page\";\n"
  "  return kPage;\n"
  "}\n\n"
  "}  // namespace velodial\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
