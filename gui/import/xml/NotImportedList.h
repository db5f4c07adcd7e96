#pragma once
// The list of files the last NF-e or CT-e import did not store, shown in a
// log window beside the import window ("Exibir arquivos não importados").

#include <QString>
#include <filesystem>

class QWidget;

namespace kalvix::gui {

class LogView;
class UiMessages;

inline constexpr const char* kNotImportedButton = "Exibir arquivos não importados";
inline constexpr const char* kNotImportedCaption = "Arquivos não importados";

// Opens a log window owned by `parent` (freed when it closes) with one line
// per entry of `file` (WIN1252, as the imports write it). A file that cannot
// be read is a message; nullptr then.
LogView* showNotImported(const std::filesystem::path& file, QWidget* parent, UiMessages& messages);

}  // namespace kalvix::gui
