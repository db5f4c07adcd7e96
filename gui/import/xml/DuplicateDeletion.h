#pragma once
// The removal of NF-e or CT-e stored more than once (the button the window
// shows when an import ends with duplicates), run on a worker.

#include <string>

namespace kalvix {
class DataModule;
}

namespace kalvix::gui {

enum class XmlDocumentKind { Nfe, Cte };

inline constexpr const char* kDuplicatesDeletedCaption = "Sucesso";
// The name under which the removal holds the database.
inline constexpr const char* kDuplicateDocumentsHolder = "Remoção de documentos duplicados";
inline constexpr const char* kNfeDuplicatesButton = "Excluir NF-e(s) duplicadas.";
inline constexpr const char* kCteDuplicatesDeleted = "CT-e(s) deletadas com sucesso.";

// Deletes the later copies of every repeated access key, holding the
// database alone (refused, naming the holder, while an import holds it).
// Returns the message to show on success; throws KalvixError when the
// database refused or a pass failed (passes already done stay committed).
std::string deleteDuplicateDocuments(DataModule& module, XmlDocumentKind kind);

}  // namespace kalvix::gui
