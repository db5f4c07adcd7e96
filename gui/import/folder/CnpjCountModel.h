#pragma once
// Files found per CNPJ, as the folder batch window lists them: "CNPJs"
// and "Qtd".

#include <QAbstractTableModel>
#include <vector>

#include "core/import/sped/folder/FolderScan.h"

namespace kalvix::gui {

class CnpjCountModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit CnpjCountModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  void setCounts(std::vector<CnpjCount> counts);
  const std::vector<CnpjCount>& counts() const { return counts_; }

 private:
  std::vector<CnpjCount> counts_;
};

}  // namespace kalvix::gui
