#pragma once
// "Parâmetros da Consulta.": one row per distinct marker of the query's
// text, its name and the value the user types. The editor opens on the
// first value. "Continuar" accepts the values (a marker that takes a
// number refuses any other value, and the dialog stays open on it),
// "Cancelar" empties the query, the close box (or Esc) leaves it with its
// markers; how() tells which.

#include <QDialog>
#include <vector>

#include "core/queries/QueryParameters.h"

class QPushButton;
class QTableWidget;

namespace kalvix::gui {

class UiMessages;

inline constexpr int kParameterNameWidth = 356;
inline constexpr int kParameterValueWidth = 231;
inline constexpr int kParameterRowHeight = 22;

// routine: TfrmParametroConsulta
class ParameterDialog : public QDialog {
  Q_OBJECT
 public:
  // `dialog` holds the query's text, its rows already scanned (show()).
  ParameterDialog(ParametroConsulta dialog, UiMessages& messages, QWidget* parent = nullptr);

  ParameterDialogResult how() const { return how_; }
  // The rows with the values as typed.
  std::vector<ParameterRow> rows() const;

  QTableWidget* grid() const { return grid_; }
  QPushButton* continueButton() const { return btnSalvar_; }
  QPushButton* cancelButton() const { return btnCancelar_; }
  // Types a value into row `row` (from 0), as the user would.
  void setValue(int row, const QString& value);

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void continuar();  // routine: btnSalvarClick
  void cancelar();
  void commitEditor();

  ParametroConsulta dialog_;
  UiMessages& messages_;
  QTableWidget* grid_;
  QPushButton* btnSalvar_;
  QPushButton* btnCancelar_;
  ParameterDialogResult how_ = ParameterDialogResult::Close;
};

}  // namespace kalvix::gui
