#pragma once
// A model workbook opened as its parts (the zip entries, held in memory:
// models are small) to be changed and written out again, with parts that
// are too big to hold (the data sheets) streamed in from another workbook.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kalvix {

class ZipWriter;

class ModelPackage {
 public:
  // Reads every part; throws KalvixError(Input) naming the model when the
  // file is missing or is not a workbook.
  explicit ModelPackage(const std::filesystem::path& file);

  bool has(const std::string& part) const { return parts_.count(part) > 0; }
  std::string& part(const std::string& name);
  void setPart(const std::string& name, std::string xml);
  // A part written by `stream` instead of from memory.
  void streamPart(const std::string& name, std::function<void(ZipWriter&)> stream);
  std::vector<std::string> partNames() const { return order_; }

  // The sheets in workbook order: name and part ("xl/worksheets/sheet1.xml").
  struct Sheet {
    std::string name, part, relId;
  };
  std::vector<Sheet> sheets() const;
  // Relationships of a part: id -> target resolved to a part name.
  std::map<std::string, std::string> relationships(const std::string& part) const;
  static std::string relsOf(const std::string& part);
  static std::string resolve(const std::string& fromPart, const std::string& target);

  // Writes the package to `file`; throws KalvixError(Io).
  void write(const std::filesystem::path& file) const;

  const std::filesystem::path& source() const { return source_; }

 private:
  std::filesystem::path source_;
  std::map<std::string, std::string> parts_;
  std::vector<std::string> order_;
  std::map<std::string, std::function<void(ZipWriter&)>> streamed_;
};

}  // namespace kalvix
