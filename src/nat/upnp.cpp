#include "nat/upnp.h"

#include <pugixml.hpp>

#include <charconv>
#include <limits>

namespace orva::UPnP {
namespace {

// One decoded character with where its bytes lie in the text.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};

// The code point at the start of `text`, or nothing when its bytes are not well-formed UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<CodePoint> decodeAt(std::string_view text) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return CodePoint{lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t at = 1; at < length; ++at) {
    if ((byte(at) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(at) & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return CodePoint{value, length};
}

bool isUtf8(std::string_view text) {
  while (!text.empty()) {
    const auto point = decodeAt(text);
    if (!point) return false;
    text.remove_prefix(point->length);
  }
  return true;
}

bool isLineBreak(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// Blanks, tabs and the other space separators; line breaks never reach a trimmed value here.
bool isSpace(char32_t c) {
  return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Lines of a well-formed UTF-8 text, split at every kind of line break, empty ones dropped.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto point = decodeAt(text.substr(at));
    if (isLineBreak(point->value)) {
      if (at > start) lines.push_back(text.substr(start, at - start));
      start = at + point->length;
    }
    at += point->length;
  }
  if (at > start) lines.push_back(text.substr(start));
  return lines;
}

std::string_view trimmedSpaces(std::string_view text) {
  while (!text.empty()) {
    const auto point = decodeAt(text);
    if (!isSpace(point->value)) break;
    text.remove_prefix(point->length);
  }
  // Walking back: a code point starts at the last byte that is no continuation byte.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!isSpace(decodeAt(text.substr(start))->value)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string lowercasedAscii(std::string_view text) {
  std::string lower(text);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string searchRequestFor(std::string_view host, std::string_view wait) {
  std::string request = "M-SEARCH * HTTP/1.1\r\nHOST: ";
  request.append(host);
  request.append(":1900\r\nMAN: \"ssdp:discover\"\r\nMX: ");
  request.append(wait);
  request.append("\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n");
  return request;
}

// XML white space only, as a description's values are trimmed.
std::string trimmedXml(const std::string& text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text directly inside an element, its children's left out, as the description's values are
// plain text elements.
std::string ownText(const pugi::xml_node& element) {
  std::string text;
  for (const auto& child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    }
  }
  return trimmedXml(text);
}

struct Service {
  std::string type;
  std::string control;
};

// What a description holds for choosing the service, gathered in document order.
struct DescriptionContents {
  std::vector<Service> services;
  std::optional<std::string> udn;
  std::optional<std::string> urlBase;
};

class ContentsWalker : public pugi::xml_tree_walker {
 public:
  explicit ContentsWalker(DescriptionContents& contents) : contents_(contents) {}

  bool for_each(pugi::xml_node& node) override {
    if (node.type() != pugi::node_element) return true;
    const std::string_view name = node.name();
    if (name == "UDN") {
      if (!contents_.udn) contents_.udn = ownText(node);
    } else if (name == "URLBase") {
      const auto text = ownText(node);
      contents_.urlBase = text.empty() ? std::nullopt : std::optional(text);
    } else if (name == "service") {
      addService(node);
    }
    return true;
  }

 private:
  // The last serviceType and controlURL inside the entry count, as a later value replaces an
  // earlier one while the entry is read.
  void addService(const pugi::xml_node& service) {
    std::optional<std::string> type;
    std::optional<std::string> control;
    for (const auto& child : service.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view name = child.name();
      if (name == "serviceType") type = ownText(child);
      if (name == "controlURL") control = ownText(child);
    }
    if (type && control) contents_.services.push_back({*type, *control});
  }

  DescriptionContents& contents_;
};

const Service* chosenService(const std::vector<Service>& services) {
  for (const auto* kind : {":WANIPConnection:", ":WANPPPConnection:"}) {
    for (const auto& service : services) {
      if (service.type.find(kind) != std::string::npos) return &service;
    }
  }
  return nullptr;
}

std::string escaped(std::string_view value) {
  std::string text;
  for (const char c : value) {
    switch (c) {
      case '&': text += "&amp;"; break;
      case '<': text += "&lt;"; break;
      case '>': text += "&gt;"; break;
      default: text += c;
    }
  }
  return text;
}

}  // namespace

const std::string searchRequest = searchRequestFor("239.255.255.250", "2");

std::string unicastSearchRequest(std::string_view host) { return searchRequestFor(host, "1"); }

std::optional<net::Url> location(std::string_view searchResponse) {
  if (!isUtf8(searchResponse)) return std::nullopt;
  for (const auto line : linesOf(searchResponse)) {
    // A name needs at least one character before its colon.
    const auto colon = line.find(':', 1);
    if (colon == std::string_view::npos || colon + 1 == line.size()) continue;
    if (lowercasedAscii(line.substr(0, colon)) != "location") continue;
    return net::Url::parse(trimmedSpaces(line.substr(colon + 1)));
  }
  return std::nullopt;
}

std::optional<Gateway> gateway(std::string_view description, const net::Url& base) {
  if (!isUtf8(description)) return std::nullopt;
  pugi::xml_document document;
  // The parser knows no document type definitions: only the predefined and numeric character
  // references are expanded, never an entity a router declares, nor anything outside the text.
  if (!document.load_buffer(description.data(), description.size(), pugi::parse_default,
                            pugi::encoding_utf8)) {
    return std::nullopt;
  }
  DescriptionContents contents;
  ContentsWalker walker(contents);
  document.traverse(walker);
  if (!contents.udn || contents.services.empty()) return std::nullopt;
  const Service* service = chosenService(contents.services);
  if (service == nullptr) return std::nullopt;
  std::optional<net::Url> urlBase;
  if (contents.urlBase) urlBase = net::Url::parse(*contents.urlBase);
  auto control = urlBase.value_or(base).resolve(service->control);
  if (!control) return std::nullopt;
  return Gateway{std::move(*control), service->type, *contents.udn};
}

std::string envelope(std::string_view action, std::string_view serviceType,
                     const Arguments& arguments) {
  std::string body =
      "<?xml version=\"1.0\"?>"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:";
  body.append(action);
  body.append(" xmlns:u=\"");
  body.append(serviceType);
  body.append("\">");
  for (const auto& [name, value] : arguments) {
    body += "<" + name + ">" + escaped(value) + "</" + name + ">";
  }
  body.append("</u:");
  body.append(action);
  body.append("></s:Body></s:Envelope>");
  return body;
}

std::optional<std::string> value(std::string_view name, std::string_view body) {
  if (!isUtf8(body)) return std::nullopt;
  const std::string opening = "<" + std::string(name) + ">";
  const std::string closing = "</" + std::string(name) + ">";
  const auto start = body.find(opening);
  if (start == std::string_view::npos) return std::nullopt;
  const auto from = start + opening.size();
  const auto end = body.find(closing, from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(body.substr(from, end - from));
}

std::optional<std::int64_t> errorCode(std::string_view body) {
  const auto text = value("errorCode", body);
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  // from_chars takes a minus sign but no plus sign.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || (text->front() == '+' && digits.front() == '-')) return std::nullopt;
  std::int64_t code = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return code;
}

}  // namespace orva::UPnP
