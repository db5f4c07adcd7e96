#include "core/import/sped/SpedFileShape.h"

#include "core/import/sped/SpedLines.h"

namespace kalvix::sped {
namespace {

std::string_view trimmedRight(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Registers that embed an RTF document whose own line breaks continue the
// line; their last field marks the end ("J800FIM").
bool carriesAttachment(std::string_view line) {
  const std::uint32_t key = upperCodeKey(registerCode(line));
  return key == codeKey("J800") || key == codeKey("J801") || key == codeKey("Y800");
}

}  // namespace

SpedFileShape::Kind SpedFileShape::take(std::string_view line, std::string& fault) {
  fault.clear();
  if (closed_) return Kind::Closed;
  const std::string_view text = trimmedRight(line);
  if (attachment_) {
    if (endsWith(text, "FIM|")) attachment_ = false;
    return Kind::Skip;
  }
  if (text.empty()) return Kind::Skip;
  if (!isRegisterLine(text)) {
    // Loose text is skipped; a piece of a register left by a stray line
    // break still carries its bars.
    if (opened_ && text.find(kBar) != std::string_view::npos)
      fault = "A linha não é um registro SPED (não começa com '|'): o arquivo tem uma quebra de linha "
              "no meio de um registro ou está corrompido.";
    return Kind::Skip;
  }
  opened_ = true;
  if (text.back() != kBar) {
    // An RTF document that goes on over the next lines, up to "...FIM|".
    if (carriesAttachment(text)) {
      attachment_ = true;
      return Kind::Register;
    }
    fault = "O registro não termina com '|': a linha foi cortada (arquivo incompleto ou quebra de "
            "linha no meio do registro).";
    return Kind::Skip;
  }
  if (upperCodeKey(registerCode(text)) == codeKey("9999")) closed_ = true;
  return Kind::Register;
}

std::string SpedFileShape::endFault() const {
  if (closed_) return {};
  if (attachment_) return "O arquivo termina dentro de um documento anexo (J800, J801 ou Y800) sem o registro 9999: está incompleto.";
  return "O arquivo termina sem o registro 9999 (encerramento do arquivo): está incompleto.";
}

}  // namespace kalvix::sped
