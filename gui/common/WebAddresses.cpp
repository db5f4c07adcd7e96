/*
 * Resolves each page to an address. The table in webSettings() supplies the ini key and the
 * fallback, the constructor copies the results into urls_, and url() answers from there. An edit
 * of the ini file therefore shows only in an object built afterwards.
 */
#include "gui/common/WebAddresses.h"

#include "core/shell/Workspace.h"
#include "gui/common/Text.h"

namespace kalvix::gui {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<WebSetting>& webSettings() {
  // Defaults: the public portals of the tax authority (SPED and NF-e).
  // The project has no site of its own yet, so home, videos and banner
  // point there too until an installation names its own pages.
  static const std::vector<WebSetting> settings = {
      {WebPage::Home, "PaginaInicial", "http://sped.rfb.gov.br/"},
      {WebPage::VideoIntro, "VideoApresentacao", "http://sped.rfb.gov.br/"},
      {WebPage::VideoExtracting, "VideoExtrairInformacoes", "http://sped.rfb.gov.br/"},
      {WebPage::VideoImporting, "VideoImportarSped", "http://sped.rfb.gov.br/"},
      {WebPage::BannerA, "Banner1", "http://sped.rfb.gov.br/"},
      {WebPage::BannerB, "Banner2", "http://sped.rfb.gov.br/"},
      {WebPage::BannerC, "Banner3", "http://sped.rfb.gov.br/"},
      {WebPage::BannerD, "Banner4", "https://www.nfe.fazenda.gov.br/portal/principal.aspx"},
      {WebPage::LayoutNFe, "LayoutNFe", "https://www.nfe.fazenda.gov.br/portal/principal.aspx"},
      {WebPage::LayoutEcd, "LayoutECD", "http://sped.rfb.gov.br/"},
      {WebPage::LayoutEfd, "LayoutEFD", "http://sped.rfb.gov.br/"},
      {WebPage::LayoutEpc, "LayoutEPC", "http://sped.rfb.gov.br/"},
      {WebPage::LayoutEcf, "LayoutECF", "http://sped.rfb.gov.br/"},
  };
  return settings;
}

WebAddresses::WebAddresses(const DataFolder& folder) {
  const IniFile ini = IniFile::load(folder.file(DataFolder::kConfDb));
  for (const auto& setting : webSettings()) {
    // The enum value picks the slot, not the row's place in the table, so rows may be reordered
    // freely.
    const auto index = static_cast<std::size_t>(setting.page);
    if (urls_.size() <= index) urls_.resize(index + 1);
    urls_[index] = qs(ini.get(kWebSection, setting.key, setting.fallback));
  }
}

// at() throws for a page beyond the last filled slot, so a WebPage added at the end needs its row
// in webSettings().
QString WebAddresses::url(WebPage page) const { return urls_.at(static_cast<std::size_t>(page)); }

WebPage bannerPage(int index) {
  switch (index) {
    // Picture 2 joins picture 0, so the letters lag behind from there on: 3 gives BannerC.
    case 0:
    case 2:
      return WebPage::BannerA;
    case 1:
      return WebPage::BannerB;
    case 3:
      return WebPage::BannerC;
    case 4:
      return WebPage::BannerD;
    default:
      return WebPage::Home;
  }
}

}  // namespace kalvix::gui
