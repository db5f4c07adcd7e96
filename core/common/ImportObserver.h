#pragma once
// What an import worker asks of the window (or terminal) that shows it.
// Every call is made from the worker thread; an implementation carries it
// out on its own UI thread and returns only when it is done, so the worker
// can rely on the answer (a row index, a Yes/No reply).

#include <cstdint>
#include <string>

namespace kalvix {

// One row of the four-column status grid of an import.
struct StatusRow {
  std::string tipo;      // "O" done, "E" error, "D" duplicates found
  std::string acao;      // what happened
  std::string status;    // "Sucesso", "Error", "Finalizado", ...
  std::string mensagem;  // the database's or system's message, empty if none
};

enum class StatusColumn { Tipo = 0, Acao = 1, Status = 2, Mensagem = 3 };

// Labels of the import windows that workers write.
enum class ImportLabel { Processamento, Arquivos, Periodo, Blocos };

// Buttons of the import windows that workers enable or relabel.
enum class ImportButton { Importar, Duplicados };

// Progress of a long read: how far into the current input the worker is.
struct ImportProgress {
  std::string file;          // the input being read (UTF-8 path)
  std::uint64_t done = 0;    // lines, files or bytes done
  std::uint64_t total = 0;   // the same unit, 0 when unknown
  const char* unit = "linhas";
};

class ImportObserver {
 public:
  virtual ~ImportObserver() = default;

  // Adds a row to the status grid and returns its 0-based index.
  virtual int insertRow(const StatusRow& row) = 0;
  virtual void setCell(int row, StatusColumn column, const std::string& text) = 0;
  virtual void setLabel(ImportLabel label, const std::string& text, bool visible) = 0;
  virtual void setButton(ImportButton button, bool enabled, const std::string& caption) = 0;
  virtual bool askYesNo(const std::string& text, const std::string& caption) = 0;
  virtual void showMessage(const std::string& text, const std::string& caption) = 0;
  virtual void setAnimation(bool running) = 0;
  // Called often; implementations throttle their own drawing.
  virtual void progress(const ImportProgress& progress) {}
};

// An observer that shows nothing and answers every question with `answer`;
// for imports run from scripts and for tests that only look at the rows.
class SilentObserver : public ImportObserver {
 public:
  explicit SilentObserver(bool answer = true) : answer_(answer) {}
  int insertRow(const StatusRow&) override { return rows_++; }
  void setCell(int, StatusColumn, const std::string&) override {}
  void setLabel(ImportLabel, const std::string&, bool) override {}
  void setButton(ImportButton, bool, const std::string&) override {}
  bool askYesNo(const std::string&, const std::string&) override { return answer_; }
  void showMessage(const std::string&, const std::string&) override {}
  void setAnimation(bool) override {}

 private:
  bool answer_;
  int rows_ = 0;
};

}  // namespace kalvix
