/*
 * Runs the removal that fits the document kind and turns a result that is not ok into an
 * exception, so a caller gets either a success message or a throw.
 */
#include "gui/import/xml/DuplicateDeletion.h"

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/import/xml/cte/CteDatabase.h"
#include "core/import/xml/nfe/NfeFinalSteps.h"

namespace kalvix::gui {

std::string deleteDuplicateDocuments(DataModule& module, XmlDocumentKind kind) {
  // Kept in a named local so the borrow lasts through the deletion; a temporary would end on this
  // line.
  const DatabaseBorrow borrow = module.borrowAlone(kDuplicateDocumentsHolder);
  if (kind == XmlDocumentKind::Nfe) {
    const nfe::DuplicateDeletion deletion = nfe::deleteDuplicateNfe(module);
    if (!deletion.ok) throw KalvixError(ErrorKind::Database, deletion.error);
    return nfe::kDuplicatesDeleted;
  }
  const CteDuplicateRemoval removal = deleteDuplicateCtes(module);
  if (!removal.ok) throw KalvixError(ErrorKind::Database, removal.error);
  return kCteDuplicatesDeleted;
}

}  // namespace kalvix::gui
