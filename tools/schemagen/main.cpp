// schemagen <schema-dir> <out-dir>: reads the schema sources and writes
// <out-dir>/schema.sql, <out-dir>/schema_statements.cpp and
// <out-dir>/layout_versions.cpp (where older SPED lines put their fields).

#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/schemagen/LayoutVersions.h"
#include "tools/schemagen/SchemaModel.h"

namespace {

// Binary mode keeps the rendered line endings unchanged on Windows too, and trunc replaces
// whatever an earlier run left.
void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // A failed open also ends here, because the stream stays in its failed state through the write
  // and the flush.
  if (!out.flush()) throw std::runtime_error(path.string() + ": cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name, so two arguments make 3.
  if (argc != 3) {
    std::cerr << "usage: schemagen <schema-dir> <out-dir>\n";
    return 2;
  }
  try {
    namespace sg = kalvix::schemagen;
    // Loaded before the output directory is created, so an error thrown here leaves earlier output
    // untouched.
    const sg::Schema schema = sg::loadSchema(argv[1]);
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    writeFile(out / "schema.sql", sg::renderSqlScript(schema));
    writeFile(out / "schema_statements.cpp", sg::renderCppSource(schema));
    const auto older = sg::loadOlderLayouts(argv[1]);
    writeFile(out / "layout_versions.cpp", sg::renderOlderLayoutsCpp(older));
    std::cout << "schemagen: " << schema.tables.size() << " tables, " << schema.indexes.size()
              << " indexes\n";
    return 0;
  } catch (const std::exception& e) {
    // A SchemaError prints as "schemagen: file:line: message"; status 1 separates such failures
    // from the usage error's 2.
    std::cerr << "schemagen: " << e.what() << "\n";
    return 1;
  }
}
