#pragma once
// Every web page the program opens is a setting of confDB.ini, section
// "Enderecos", with a default for a file that does not name it:
//
//   [Enderecos]
//   PaginaInicial=https://...
//   LayoutNFe=https://...
//
// The file is only read here; the program never writes these keys.

#include <QString>
#include <vector>

#include "core/shell/DataFolder.h"

namespace kalvix::gui {

enum class WebPage {
  Home,             // logo and the address under it
  VideoIntro,       // "Apresentação Inicial"
  VideoExtracting,  // "Como extrair informações do sistema"
  VideoImporting,   // "Como importar informações SPED"
  BannerA,          // banner pictures 0 and 2
  BannerB,          // banner picture 1
  BannerC,          // banner picture 3
  BannerD,          // banner picture 4
  LayoutNFe,
  LayoutEcd,
  LayoutEfd,
  LayoutEpc,
  LayoutEcf,
};

inline constexpr const char* kWebSection = "Enderecos";

struct WebSetting {
  WebPage page;
  const char* key;
  const char* fallback;
};
const std::vector<WebSetting>& webSettings();

class WebAddresses {
 public:
  // Reads the section once; missing keys take their defaults.
  explicit WebAddresses(const DataFolder& folder);
  QString url(WebPage page) const;

 private:
  std::vector<QString> urls_;
};

// The banner's page for picture `index`: 0 and 2 share one, 1, 3 and 4
// have their own, anything else is the home page.
WebPage bannerPage(int index);

}  // namespace kalvix::gui
