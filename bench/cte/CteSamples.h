#pragma once
// Sample CT-e documents and SINTEGRA files for tests and benchmarks:
// small, valid by their layouts, realistic values, built from plain
// parameters so each test can ask for the case it needs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kalvix::samples {

// A 44-digit access key (cUF, AAMM, CNPJ, model, series, number, emission,
// code, check digit).
std::string accessKey(const std::string& uf, const std::string& yymm, const std::string& cnpj,
                      const std::string& model, int series, std::int64_t number, std::int64_t code);

struct InvoiceOnPaper {  // infNF
  std::string nDoc, serie, dEmi, vNF;
};

struct CteSample {
  std::string key;  // 44 digits
  std::int64_t number = 1;
  std::string natOp = "PRESTACAO DE SERVICO DE TRANSPORTE";
  std::string toma = "0";    // payer code in ide/toma3; empty for none
  bool tomaInToma4 = false;  // the code (and CNPJ) in ide/toma4 instead
  std::string toma4Cnpj;     // ide/toma4/CNPJ
  bool directToma = false;   // a direct infCte/toma child (CT-e OS)
  std::string directTomaCnpj, directTomaCpf, directTomaName;
  std::string issuerCnpj = "12345678000195";
  std::string issuerName = "TRANSPORTADORA MODELO LTDA";
  std::string senderCnpj = "11222333000181";
  std::string recipientCnpj = "44555666000172";
  std::string recipientName = "DISTRIBUIDORA EXEMPLO S.A.";
  std::string vTPrest = "1500.35";
  std::string icmsGroup = "ICMS00";  // empty: an empty imp/ICMS element
  std::string cargoQuantity = "1250.5000";
  std::vector<std::string> nfeKeys;   // infDoc/infNFe
  std::vector<InvoiceOnPaper> notes;  // infDoc/infNF
  bool complement = false;            // infCteComp instead of infCTeNorm
  std::string complementedKey;
  std::string status = "100";  // protCTe cStat; empty: no protocol
};

// The XML file of a CT-e (cteProc with protocol, or a bare CTe).
std::string cteXml(const CteSample& sample);
// A cancellation event (procEventoCTe, type 110111) of `key`.
std::string cancellationEventXml(const std::string& key);
// A correction letter event (type 110110) of `key`.
std::string correctionEventXml(const std::string& key);
// A minimal NF-e file.
std::string nfeXml(const std::string& key);

struct CteFolderOptions {
  int documents = 100;
  int nfePerCte = 2;
  int cancelEvery = 10;     // one cancellation event per this many CT-e (0: none)
  int malformedEvery = 25;  // one truncated file per this many CT-e (0: none)
  std::uint32_t seed = 1;
};

struct CteFolderContents {
  std::vector<std::string> keys;           // CT-e written, in file order
  std::vector<std::string> cancelledKeys;  // keys with a cancellation event
  int malformed = 0;
  int files = 0;
};

// Writes a folder of CT-e files (authorised, with protocol and referenced
// NF-e keys), cancellation events and truncated files.
CteFolderContents writeCteFolder(const std::filesystem::path& folder,
                                 const CteFolderOptions& options);

// ---- SINTEGRA ----------------------------------------------------------

// Fixed-width helpers: a number right-aligned with zeros, a text
// left-aligned with spaces; both cut to the width.
std::string zeros(std::int64_t value, int width);
std::string spaces(const std::string& text, int width);

std::string record10(const std::string& cnpj, const std::string& name = "COMERCIO EXEMPLO LTDA",
                     const std::string& from = "20230101", const std::string& to = "20230131");
std::string record11();
std::string record50(const std::string& cnpj, std::int64_t number, std::int64_t totalCents,
                     std::int64_t rateCents = 1800);
std::string record51(const std::string& cnpj, std::int64_t number, std::int64_t totalCents,
                     std::int64_t otherCents);
std::string record53(const std::string& cnpj, std::int64_t number, std::int64_t baseCents);
std::string record54(const std::string& cnpj, std::int64_t number, int item,
                     const std::string& product, std::int64_t quantityThousandths,
                     std::int64_t valueCents);
std::string record60M(const std::string& date, const std::string& serial, std::int64_t grossCents);
std::string record60A(const std::string& date, const std::string& serial,
                      const std::string& situation, std::int64_t valueCents);
std::string record60R(const std::string& monthYear, const std::string& product,
                      std::int64_t quantityThousandths, std::int64_t valueCents);
std::string record70(const std::string& cnpj, std::int64_t number, std::int64_t totalCents);
std::string record71(const std::string& cnpj, std::int64_t number, std::int64_t invoiceCents);
std::string record75(const std::string& product, const std::string& description,
                     std::int64_t stBaseCents = 0);
std::string record90(const std::string& cnpj, std::int64_t records);

struct SintegraFileOptions {
  int invoices = 20;   // records 50 (each with its 51, 53 and two 54)
  int days = 3;        // 60M with two 60A per day
  int products = 5;    // 60R and 75
  int transports = 4;  // 70 with one 71 each
};

// A whole file (record 10 first, 90 last), lines joined by CR LF,
// WIN1252 bytes.
std::string sintegraFile(const SintegraFileOptions& options);

}  // namespace kalvix::samples
