#pragma once
// The status grid of the XML imports. Besides adding rows, these imports
// rewrite the cells of a block's row as the block moves through its steps,
// and the overall state depends on those cells: an import is still running
// while some row reads "P", and it has errors when some row carries a
// message. The rows are kept here and mirrored to the observer.

#include <mutex>
#include <string>
#include <vector>

#include "core/common/ImportObserver.h"

namespace kalvix::xml {

class XmlStatusGrid {
 public:
  explicit XmlStatusGrid(ImportObserver& observer) : observer_(observer) {}

  // Adds a row; returns its index in this grid.
  int InsertGrid(const std::string& tipo, const std::string& acao, const std::string& status,
                 const std::string& mensagem = {});
  void setRow(int row, const std::string& tipo, const std::string& acao, const std::string& status,
              const std::string& mensagem);
  void setCell(int row, StatusColumn column, const std::string& text);
  std::string cell(int row, StatusColumn column) const;

  bool running() const;    // some row is of kind "P"
  bool hasErrors() const;  // some row other than a notice ("I") carries a message

  std::vector<StatusRow> rows() const;
  ImportObserver& observer() { return observer_; }

 private:
  ImportObserver& observer_;
  mutable std::mutex mutex_;
  std::vector<StatusRow> rows_;
  std::vector<int> shown_;
};

}  // namespace kalvix::xml
