/*
 * Keeps the ribbon's commands as one constant table and finds a row by its action name. The table
 * is built on first use and never changes, so references from commands() and pointers from
 * findCommand() stay valid until the program ends.
 */
#include "gui/shell/Commands.h"

#include <cstring>

namespace kalvix::gui {

// Captions are UTF-8; NB is the no-break space that some captions hold.
#define NB "\u00a0"

// Each row follows the member order of Command, and the last two members may be left out: only
// browsers give a layout code, and only the combined import sets the separator. A nullptr in the
// third column makes caption() use the ribbon's text. What the target means depends on the kind:
// for WebPage it is a key of webSettings(), such as "LayoutNFe", so both spellings must agree.
const std::vector<Command>& commands() {
  using K = CommandKind;
  using T = RibbonTab;
  // The place of "&" picks the key letter. The eight entries of the drop-down list all differ:
  // "I&mportar" gives M, "Im&portar" P and "Imp&ortar" O.
  static const std::vector<Command> list = {
      {kImportMenuName, NB NB NB NB NB NB "&Importar" NB "Dados" NB NB NB NB NB NB NB NB, nullptr, T::Menus,
       "Dados", K::ImportMenu, "import", nullptr},
      {"actImportNFe", "&Importar NF-e ou NFC-e", nullptr, T::Menus, "Dados", K::Import, "nfe",
       "Importar NF-e ou NFC-e"},
      {"actImportCTe", "Import&ar CT-e", nullptr, T::Menus, "Dados", K::Import, "cte", "Importar CT-e"},
      {"actImportEFD", "I&mportar SPED Fiscal (EFD)", nullptr, T::Menus, "Dados", K::Import, "efd",
       "Importar SPED Fiscal (EFD)"},
      {"actImportECD", "Im&portar SPED Contábil (ECD)", nullptr, T::Menus, "Dados", K::Import, "ecd",
       "Importar SPED Contábil (ECD)"},
      {"actImportEPC", "Imp&ortar SPED E-Contribuições", "Importar SPED E- Contribuições", T::Menus, "Dados",
       K::Import, "epc", "Importar SPED E-Contribuições"},
      {"actimportECF", "Impor&tar SPED Contábil Fiscal (ECF)", "Import SPED Contábil Fiscal (ECF)", T::Menus,
       "Dados", K::Import, "ecf", "Importar SPED Contábil Fiscal (ECF)"},
      {"actImportSintegra", "Importar &Sintegra", nullptr, T::Menus, "Dados", K::Import, "sintegra",
       "Importar Sintegra"},
      {"actImportEPC_EFD", "Impo&rtar SPED Fiscal e E-Contribuições", nullptr, T::Menus, "Dados", K::Import,
       "folder", "Importar SPED Fiscal e E-Contribuições", nullptr, true},
      {"actConsultar", "&Consultar" NB "Dados", nullptr, T::Menus, "Consultas", K::Window, "query",
       "Consultar Dados"},
      {"actConsNFE", "N&F-e" NB "/" NB "NFC-e", nullptr, T::Menus, "Abertura dos Blocos", K::Browser,
       "browse-nfe", "Consulta NF-e", "NFE"},
      {"actConsEFD", "F&iscal", nullptr, T::Menus, "Abertura dos Blocos", K::Browser, "browse-efd",
       "Consulta SPED Físcal", "EFD"},
      {"actConsEPC", "&E-Contribuições", nullptr, T::Menus, "Abertura dos Blocos", K::Browser, "browse-epc",
       "Consulta SPED Físcal Pis Cofins", "EPC"},
      {"actConsECF", "C&ontábil-Fiscal", nullptr, T::Menus, "Abertura dos Blocos", K::Browser, "browse-ecf",
       "Consulta SPED Contábil Físcal", "ECF"},
      {"actConsECD", "Con&tábil", nullptr, T::Menus, "Abertura dos Blocos", K::Browser, "browse-ecd",
       "Consulta SPED Contabil", "ECD"},
      {"actConsCTE", "&CT-e", nullptr, T::Menus, "Abertura dos Blocos", K::Browser, "browse-cte",
       "Consulta Conhecimento de Transposte", "CTE"},
      {"actConsSintegra", "&Sintegra", nullptr, T::Menus, "Abertura dos Blocos", K::Browser, "browse-sintegra",
       "Consulta Sintegra", "SINTEGRA"},
      {"actClearTable", "&Limpar" NB "Dados", "Limpar Leiautes", T::Menus, "Blocos", K::Window, "clear",
       "Limpar Dados"},
      {"actUpdate", "&Atualizar" NB "Sistema", nullptr, T::Menus, "Configurações", K::Updater, "update",
       "Atualizar Sistema"},
      {"ActLayoutNFe", "&NF-e", nullptr, T::Layouts, "Layouts(s)", K::WebPage, "layout-nfe", "LayoutNFe"},
      {"actSpedContal", "&Contábil", nullptr, T::Layouts, "Layouts(s)", K::WebPage, "layout-ecd", "LayoutECD"},
      {"actSPEDFiscal", "&Fiscal", nullptr, T::Layouts, "Layouts(s)", K::WebPage, "layout-efd", "LayoutEFD"},
      {"actEFD_Contri", "&E-Contribuições", nullptr, T::Layouts, "Layouts(s)", K::WebPage, "layout-epc",
       "LayoutEPC"},
      {"actECF", "C&ontábil" NB "Fiscal", nullptr, T::Layouts, "Layouts(s)", K::WebPage, "layout-ecf",
       "LayoutECF"},
      {"actSintegra", "Sin&tegra", nullptr, T::Layouts, "Layouts(s)", K::Document, "layout-sintegra",
       "Layouts/Sintegra.pdf"},
  };
  return list;
}

#undef NB

// Compares exactly, including case, and the names are not uniform: "actimportECF" and
// "ActLayoutNFe" must be written just so. The name must not be null, since strcmp reads it.
const Command* findCommand(const char* name) {
  for (const auto& command : commands())
    if (std::strcmp(command.name, name) == 0) return &command;
  // An unknown name ends here, so a caller that passes a stored name has to test for nullptr.
  return nullptr;
}

QString withoutKeyTips(const QString& caption) {
  QString text = caption;
  // remove() changes the string in place, hence the copy. "Import&ar CT-e" becomes "Importar
  // CT-e".
  return text.remove('&');
}

}  // namespace kalvix::gui
