/*
 * Turns the bytes of a file into a pugixml tree and offers the searches and edits the converters
 * need. parseXmlFile settles the encoding before parsing; evenOut then walks the tree once,
 * stripping prefixes and merging texts, with Bindings tracking which namespace each prefix stands
 * for at the current element. Searches compare local names and so work before or after evenOut,
 * whereas elementLine counts on evenOut having removed line breaks from the texts.
 */
#include "core/import/xml/common/XmlDocument.h"

#include <algorithm>
#include <unordered_map>

#include "core/common/Encoding.h"

namespace kalvix::xml {
namespace {

const char* faultText(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_no_document_element: return "o arquivo não tem nenhum elemento";
    case pugi::status_unrecognized_tag: return "marcação não reconhecida";
    case pugi::status_bad_pi: return "declaração ou instrução de processamento malformada";
    case pugi::status_bad_comment: return "comentário malformado";
    case pugi::status_bad_cdata: return "seção CDATA malformada";
    case pugi::status_bad_doctype: return "declaração DOCTYPE malformada";
    case pugi::status_bad_pcdata: return "texto malformado";
    case pugi::status_bad_start_element: return "marca de abertura malformada";
    case pugi::status_bad_attribute: return "atributo malformado";
    case pugi::status_bad_end_element: return "marca de fechamento malformada";
    case pugi::status_end_element_mismatch: return "marca de fechamento ausente ou trocada (arquivo incompleto?)";
    case pugi::status_append_invalid_root: return "conteúdo fora do elemento principal";
    default: return "conteúdo ilegível";
  }
}

// 1-based line and column of a byte offset.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::ptrdiff_t offset) {
  const std::size_t at = std::min(text.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, offset)));
  std::size_t line = 1, lineStart = 0;
  for (std::size_t i = 0; i < at; ++i)
    if (text[i] == '\n') ++line, lineStart = i + 1;
  return {line, at - lineStart + 1};
}

// The namespaces the prefixes stand for at the element being visited: each
// element's declarations (xmlns:p="...") hold for it and below it. Kept
// as the walk goes, so that resolving a prefix costs the same at any depth.
class Bindings {
 public:
  // Must run before the element's own name is resolved, since an element may declare the prefix it
  // uses itself.
  void enter(pugi::xml_node element) {
    std::vector<std::string> mine;
    for (pugi::xml_attribute a : element.attributes()) {
      const std::string_view name = a.name();
      if (name.substr(0, 6) != "xmlns:") continue;
      std::string prefix(name.substr(6));
      uris_[prefix].emplace_back(a.value());
      mine.push_back(std::move(prefix));
    }
    // Pushed even when the element declares nothing, so that each leave finds exactly the list of
    // its own enter.
    declared_.push_back(std::move(mine));
  }
  void leave() {
    // Popping brings back the outer meaning of a prefix that was declared again further down. The
    // emptied entry stays in the map, which is why uri also tests for an empty list.
    for (const auto& prefix : declared_.back()) uris_[prefix].pop_back();
    declared_.pop_back();
  }
  // The last entry is the innermost declaration. The view points into the stored string, so use it
  // before the next enter or leave.
  std::string_view uri(std::string_view prefix) const {
    const auto it = uris_.find(std::string(prefix));
    return it == uris_.end() || it->second.empty() ? std::string_view() : std::string_view(it->second.back());
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> uris_;
  std::vector<std::vector<std::string>> declared_;
};

pugi::xml_node firstElement(pugi::xml_node node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return c;
  return {};
}

pugi::xml_node nextElement(pugi::xml_node node) {
  for (pugi::xml_node c = node.next_sibling(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return c;
  return {};
}

bool isText(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Line breaks and tabs inside a value become spaces; the parser has
// already made every CR LF a single LF.
std::string spaced(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return out;
}

// Handles the element's name and its direct texts only; child elements get their own turn in
// evenOut.
void evenOutElement(pugi::xml_node element, std::initializer_list<std::string_view> namespaces,
                    const Bindings& bindings) {
  const std::string_view name = element.name();
  const std::size_t colon = name.find(':');
  // The prefix is judged by its namespace and not by its spelling, so a document may choose any
  // prefix. The local name is copied before set_name because `name` points into the very storage
  // being replaced.
  if (colon != std::string_view::npos) {
    const std::string_view uri = bindings.uri(name.substr(0, colon));
    if (std::find(namespaces.begin(), namespaces.end(), uri) != namespaces.end())
      element.set_name(std::string(name.substr(colon + 1)).c_str());
  }
  for (pugi::xml_node child = element.first_child(); child;) {
    if (!isText(child)) {
      child = child.next_sibling();
      continue;
    }
    // "a<![CDATA[b]]>c" is one value "abc": joined into one plain text,
    // which is written out escaped.
    std::string value = child.value();
    pugi::xml_node next = child.next_sibling();
    while (next && isText(next)) {
      value += next.value();
      // The next sibling is fetched before the removal, as a removed node can no longer lead to
      // it.
      pugi::xml_node gone = next;
      next = next.next_sibling();
      element.remove_child(gone);
    }
    // The type of a node cannot be changed in place, so a plain text node is inserted at the same
    // position and takes over the joined value.
    if (child.type() == pugi::node_cdata) {
      pugi::xml_node text = element.insert_child_before(pugi::node_pcdata, child);
      element.remove_child(child);
      child = text;
    }
    child.set_value(spaced(value).c_str());
    // `next` is now the first sibling that is no text, or empty at the end.
    child = next;
  }
}

// pugixml delivers its output in chunks, so each call appends.
struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

}  // namespace

ParsedXml parseXmlFile(std::string_view bytes, pugi::xml_document& doc) {
  ParsedXml out;
  // A file saved as UTF-16 says so by its byte-order mark; the parser
  // reads it as such.
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    // Without an encoding argument the parser detects it, here from the mark.
    const pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default);
    out.ok = static_cast<bool>(result);
    if (!out.ok)
      out.problem = std::string("XML inválido: ") + faultText(result.status) + " (posição " +
                    std::to_string(result.offset) + ").";
    return out;
  }
  std::string text(bytes);
  const bool bom = stripUtf8Bom(text);
  // A byte-order mark settles the matter as UTF-8. Without one, text that does not look like UTF-8
  // is converted only if it has a byte of 0x80 or above, since plain ASCII is the same in both
  // encodings.
  if (!bom && !looksLikeUtf8(text) &&
      std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    text = win1252ToUtf8(text);
  // The encoding is stated so that the parser does not guess again on text already in UTF-8.
  // load_buffer parses its own copy, so `doc` stays valid after `text` is gone.
  const pugi::xml_parse_result result =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  out.ok = static_cast<bool>(result);
  if (!out.ok) {
    // The offset refers to `text` after the mark was stripped and the bytes converted, so the
    // position must be counted there and not in `bytes`.
    const auto [line, column] = lineAndColumn(text, result.offset);
    out.problem = std::string("XML inválido: ") + faultText(result.status) + " (linha " + std::to_string(line) +
                  ", coluna " + std::to_string(column) + ").";
  }
  return out;
}

// The view points into the element's own name and is no longer valid once that name is changed.
std::string_view localName(pugi::xml_node element) {
  const std::string_view name = element.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node findElement(pugi::xml_node root, std::string_view name) {
  if (root.type() == pugi::node_element && localName(root) == name) return root;
  // find_node visits descendants only, hence the separate test of `root` above.
  return root.find_node([name](pugi::xml_node n) { return n.type() == pugi::node_element && localName(n) == name; });
}

std::vector<pugi::xml_node> findElements(pugi::xml_node root, std::string_view name) {
  struct Collector : pugi::xml_tree_walker {
    std::string_view wanted;
    std::vector<pugi::xml_node> found;
    bool for_each(pugi::xml_node& n) override {
      if (n.type() == pugi::node_element && localName(n) == wanted) found.push_back(n);
      // Returning true keeps the traversal going; false would end it at the first match.
      return true;
    }
  } collector;
  collector.wanted = name;
  if (root.type() == pugi::node_element && localName(root) == name) collector.found.push_back(root);
  root.traverse(collector);
  return collector.found;
}

void evenOut(pugi::xml_node root, std::initializer_list<std::string_view> namespaces) {
  // Depth first without recursion: a deeply nested file cannot exhaust
  // the stack.
  Bindings bindings;
  // Elements entered but not yet finished, innermost last; it grows and shrinks in step with the
  // declarations in `bindings`.
  std::vector<pugi::xml_node> open;
  pugi::xml_node node = root.type() == pugi::node_element ? root : firstElement(root);
  while (node) {
    bindings.enter(node);
    evenOutElement(node, namespaces, bindings);
    open.push_back(node);
    pugi::xml_node next = firstElement(node);
    // Climbs until an element with a next sibling is found. For a holding b and c: b has no child,
    // so it is left and c comes next; after c, a is left too and the walk ends.
    while (!next && !open.empty()) {
      const pugi::xml_node done = open.back();
      open.pop_back();
      bindings.leave();
      // Keeps the walk inside `root`: without it, the siblings of an inner element passed as root
      // would be changed as well.
      if (done == root) break;
      next = nextElement(done);
    }
    node = next;
  }
}

std::string elementLine(pugi::xml_node element) {
  StringWriter writer;
  // format_raw adds no indentation or line breaks of its own.
  element.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  // A member is not moved implicitly on return, so the move avoids copying the text.
  return std::move(writer.text);
}

void appendChild(pugi::xml_node element, const char* name, const std::string& value) {
  // The value is stored unescaped, because escaping happens when the tree is written. An empty
  // value still creates the element.
  element.append_child(name).append_child(pugi::node_pcdata).set_value(value.c_str());
}

}  // namespace kalvix::xml
