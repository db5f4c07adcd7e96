#pragma once
// The filter of one column of a browser tab: the kind ("Igual á" or
// "Contém (dentro da palavra)") and the value, typed or picked from the
// column's distinct values. The caller shows it modally and reads ok(),
// value() and kind(); it applies the filter itself.

#include <QDialog>
#include <QString>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/browse/FilterTable.h"
#include "gui/common/JobRunner.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kalvix::gui {

class UiMessages;

inline constexpr const char* kFilterCaption = "Filtro do campo: ";
inline constexpr const char* kTypeValueMessage = "Digite um valor para o filtro";

// routine: TfrmfiltroConsulta
class FilterDialog : public QDialog {
  Q_OBJECT
 public:
  // Reads the column's distinct values (runs on a worker; may throw
  // KalvixError, a stop included).
  using DistinctValues = std::function<std::vector<std::string>(std::stop_token)>;

  FilterDialog(const QString& field, const QString& table, DistinctValues distinct, UiMessages& messages,
               QWidget* parent = nullptr);
  ~FilterDialog() override;

  bool ok() const { return ok_; }
  QString value() const { return filtro_; }
  FilterKind kind() const { return kind_; }
  // "I" or "C".
  QString tipoFiltro() const { return QString(QChar(filterLetter(kind_))); }

  QRadioButton* equalOption() const { return rbInicia_; }
  QRadioButton* containsOption() const { return rbContem_; }
  QComboBox* valueList() const { return dbValue_; }
  QPushButton* lookupButton() const { return btnUpdate_; }
  QLineEdit* valueEdit() const { return edit1_; }
  QPushButton* filterButton() const { return btnFiltrar_; }
  // The distinct values are being read.
  bool lookingUp() const { return jobs_.busy(); }

  // routine: UpdateCombo
  void updateCombo();
  // routine: btnFiltrarClick
  void filtrar();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  DistinctValues distinct_;
  UiMessages& messages_;
  JobRunner jobs_;
  QRadioButton* rbInicia_;
  QRadioButton* rbContem_;
  QComboBox* dbValue_;
  QPushButton* btnUpdate_;
  QLineEdit* edit1_;
  QPushButton* btnFiltrar_;
  bool loaded_ = false;  // the list holds the distinct values
  bool ok_ = false;
  QString filtro_;
  FilterKind kind_ = FilterKind::EqualTo;
};

}  // namespace kalvix::gui
