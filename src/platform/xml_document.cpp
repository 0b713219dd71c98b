/*
 * Parses XML bytes with libxml2 into a tree that XmlDocument owns, and reads that tree through
 * XmlNode handles, which are bare pointers into it. A load drops the old tree, parses with error
 * output silenced, and keeps either the new tree or an error text. From the root, handles step
 * through children, siblings and attributes, while the searches over the whole document share one
 * recursive walker. A new load, a move into the document or its destruction frees the tree, so
 * handles taken before that must not be used afterwards.
 */
#include "platform/xml_document.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <sstream>

namespace vx {
namespace {

const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Windows-style Japanese files declare "Shift_JIS" but use the CP932 extensions
// (NEC and IBM characters, "～"); decode every such name with CP932.
void InitialiseOnce() {
  // The alias table is global to libxml2, so it is filled once per process. The XmlDocument
  // constructor calls this, which puts the aliases in place before any parse made here.
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    for (const char* alias : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "X-SJIS", "MS_KANJI", "CSSHIFTJIS", "WINDOWS-31J"})
      xmlAddEncodingAlias("CP932", alias);
  });
}

// Parser messages go to the document's error text, never to stderr.
void SwallowStructuredError(void*, xmlErrorPtr) {}
void SwallowGenericError(void*, const char*, ...) {}

bool IsBlank(const xmlChar* s) {
  if (s == nullptr) return true;
  for (; *s; ++s) {
    if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
  }
  return true;
}

bool HasElementChild(const xmlNode* parent) {
  for (const xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return true;
  return false;
}

// Whitespace-only text between elements is formatting, not a node.
bool IsFormattingBlank(const xmlNode* node) {
  // Blank text is formatting only when its parent also has an element child. An element holding a
  // blank, a child element and a blank loses both blanks, while an element holding nothing but a
  // blank keeps it as its value.
  return node->type == XML_TEXT_NODE && IsBlank(node->content) && HasElementChild(node->parent);
}

void AppendText(const xmlNode* node, std::string& out) {
  for (const xmlNode* c = node->children; c; c = c->next) {
    switch (c->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        // In mixed content a blank between two elements is dropped as well: children with the
        // texts "A" and "B" separated by one space come out as "AB".
        if (!IsFormattingBlank(c) && c->content) out += Chars(c->content);
        break;
      case XML_ELEMENT_NODE:
        AppendText(c, out);
        break;
      default:  // comments, processing instructions, entity references: no text
        break;
    }
  }
}

// An attribute's value hangs below it as a list of nodes, since an entity reference can split it.
// The text pieces are joined and the references add nothing.
void AppendAttributeText(const xmlAttr* attr, std::string& out) {
  for (const xmlNode* t = attr->children; t; t = t->next)
    if ((t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) && t->content) out += Chars(t->content);
}

bool LocalNameIs(const xmlNode* node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE && node->name && name == Chars(node->name);
}

// Visits elements in document order while `visit` returns true; false once it stopped.
template <typename Visit>
bool WalkElements(const xmlNode* node, Visit& visit) {
  // Siblings are handled by the loop and only children by recursion, so the stack grows with the
  // nesting depth, not with the number of elements. A null start is an empty walk and returns
  // true.
  for (const xmlNode* c = node; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    // Visiting an element before its children gives document order. A false from either call is
    // passed up through every level, which ends the whole walk.
    if (!visit(c) || !WalkElements(c->children, visit)) return false;
  }
  return true;
}

}  // namespace

XmlNode::Kind XmlNode::GetKind() const {
  if (!m_node) return Kind::Null;
  switch (m_node->type) {
    case XML_ELEMENT_NODE:
      return Kind::Element;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      return Kind::Text;
    case XML_COMMENT_NODE:
      return Kind::Comment;
    case XML_PI_NODE:
      return Kind::ProcessingInstruction;
    default:
      return Kind::Other;
  }
}

std::string_view XmlNode::NameView() const {
  switch (GetKind()) {
    case Kind::Element:
    case Kind::ProcessingInstruction:
      return m_node->name ? Chars(m_node->name) : "";
    case Kind::Text:
      return m_node->type == XML_CDATA_SECTION_NODE ? "#cdata-section" : "#text";
    case Kind::Comment:
      return "#comment";
    default:
      return {};
  }
}

std::string XmlNode::Text() const {
  std::string out;
  if (!m_node) return out;
  if (m_node->type == XML_ELEMENT_NODE) {
    AppendText(m_node, out);
  } else if (m_node->content && GetKind() != Kind::Other) {
    // Comments, processing instructions and text give their own content; nodes of Kind::Other give
    // an empty string.
    out = Chars(m_node->content);
  }
  return out;
}

std::vector<XmlNode> XmlNode::Children() const {
  std::vector<XmlNode> out;
  if (!m_node || m_node->type != XML_ELEMENT_NODE) return out;
  for (xmlNode* c = m_node->children; c; c = c->next) {
    if (IsFormattingBlank(c)) continue;
    out.emplace_back(c);
  }
  return out;
}

// Children() one at a time: formatting blanks are skipped the same way.
XmlNode XmlNode::FirstChild() const {
  if (!m_node || m_node->type != XML_ELEMENT_NODE) return {};
  for (xmlNode* c = m_node->children; c; c = c->next)
    if (!IsFormattingBlank(c)) return XmlNode(c);
  return {};
}

XmlNode XmlNode::NextSibling() const {
  // The parent must be an element, so the root has no siblings here and comments before or after
  // it are not reached this way.
  if (!m_node || !m_node->parent || m_node->parent->type != XML_ELEMENT_NODE) return {};
  for (xmlNode* c = m_node->next; c; c = c->next)
    if (!IsFormattingBlank(c)) return XmlNode(c);
  return {};
}

std::vector<XmlNode> XmlNode::ChildElements(std::string_view name) const {
  std::vector<XmlNode> out;
  if (!m_node || m_node->type != XML_ELEMENT_NODE) return out;
  for (xmlNode* c = m_node->children; c; c = c->next) {
    // An empty name matches every child element here. FirstChildElement has no such wildcard: with
    // an empty name it finds nothing.
    if (c->type == XML_ELEMENT_NODE && (name.empty() || LocalNameIs(c, name))) out.emplace_back(c);
  }
  return out;
}

XmlNode XmlNode::FirstChildElement(std::string_view name) const {
  if (!m_node || m_node->type != XML_ELEMENT_NODE) return {};
  for (xmlNode* c = m_node->children; c; c = c->next)
    if (LocalNameIs(c, name)) return XmlNode(c);
  return {};
}

std::vector<XmlAttribute> XmlNode::Attributes() const {
  std::vector<XmlAttribute> out;
  if (!m_node || m_node->type != XML_ELEMENT_NODE) return out;
  // libxml2 keeps namespace declarations apart from the properties, so xmlns entries do not appear
  // in this list.
  for (xmlAttr* a = m_node->properties; a; a = a->next) {
    XmlAttribute attr;
    attr.name = a->name ? Chars(a->name) : "";
    AppendAttributeText(a, attr.value);
    out.push_back(std::move(attr));
  }
  return out;
}

bool XmlNode::GetAttribute(std::string_view name, std::string& value) const {
  if (!m_node || m_node->type != XML_ELEMENT_NODE) return false;
  for (xmlAttr* a = m_node->properties; a; a = a->next) {
    if (name == (a->name ? Chars(a->name) : "")) {
      // The output is cleared only on a match; when the attribute is absent the caller's value is
      // left as it was, so it may hold a default.
      value.clear();
      AppendAttributeText(a, value);
      return true;
    }
  }
  return false;
}

bool XmlNode::FirstAttributeValue(std::string& value) const {
  if (!m_node || m_node->type != XML_ELEMENT_NODE || !m_node->properties) return false;
  value.clear();
  AppendAttributeText(m_node->properties, value);
  return true;
}

XmlDocument::XmlDocument() { InitialiseOnce(); }
XmlDocument::~XmlDocument() { Reset(); }

XmlDocument::XmlDocument(XmlDocument&& other) noexcept : m_doc(other.m_doc), m_error(std::move(other.m_error)) {
  // The tree now has one owner again, otherwise both destructors would free it. It does not move
  // in memory, so existing handles stay valid under the new owner.
  other.m_doc = nullptr;
}

XmlDocument& XmlDocument::operator=(XmlDocument&& other) noexcept {
  if (this != &other) {
    // The old tree is freed before the pointer is overwritten; without the self-check above,
    // assigning a document to itself would free the tree it is about to keep.
    Reset();
    m_doc = other.m_doc;
    m_error = std::move(other.m_error);
    other.m_doc = nullptr;
  }
  return *this;
}

void XmlDocument::Reset() {
  if (m_doc) xmlFreeDoc(m_doc);
  m_doc = nullptr;
  m_error.clear();
}

bool XmlDocument::LoadFile(const std::string& path) {
  Reset();
  // The file is read here, so libxml2 never opens a path or a URL itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    m_error = "cannot open " + path;
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    m_error = "cannot read " + path;
    return false;
  }
  return LoadBytes(buffer.str());
}

bool XmlDocument::LoadBytes(std::string_view bytes) {
  Reset();
  // The parser takes the length as an int, so anything above 2147483647 bytes is refused before
  // the cast below could change it.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    m_error = "document too large";
    return false;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    m_error = "out of memory";
    return false;
  }
  // The error handlers are per thread in libxml2; set them for this parse only.
  xmlSetStructuredErrorFunc(nullptr, SwallowStructuredError);
  xmlSetGenericErrorFunc(nullptr, SwallowGenericError);
  // NOBLANKS drops only the blanks the parser itself takes for formatting; IsFormattingBlank
  // filters the rest. NOCDATA turns CDATA sections into text nodes. Entity substitution is not
  // requested, so references to entities a document declares stay as nodes of their own, which the
  // text functions skip.
  const int options = XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                      XML_PARSE_NOCDATA;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);
  if (!doc || !ctxt->wellFormed) {
    // The error belongs to the parser context, so its message and line are copied into m_error
    // before the context is freed below.
    const xmlError* err = xmlCtxtGetLastError(ctxt);
    m_error = err && err->message ? err->message : "not well-formed";
    while (!m_error.empty() && (m_error.back() == '\n' || m_error.back() == '\r')) m_error.pop_back();
    if (err) m_error = "line " + std::to_string(err->line) + ": " + m_error;
    if (doc) xmlFreeDoc(doc);
    doc = nullptr;
  }
  xmlFreeParserCtxt(ctxt);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  m_doc = doc;
  return m_doc != nullptr;
}

XmlNode XmlDocument::Root() const { return m_doc ? XmlNode(xmlDocGetRootElement(m_doc)) : XmlNode(); }

std::vector<XmlNode> XmlDocument::ElementsByTagName(std::string_view name) const {
  std::vector<XmlNode> out;
  if (!m_doc) return out;
  auto visit = [&](const xmlNode* n) {
    if (LocalNameIs(n, name)) out.emplace_back(const_cast<xmlNode*>(n));
    return true;
  };
  WalkElements(xmlDocGetRootElement(m_doc), visit);
  return out;
}

std::size_t XmlDocument::CountElements(std::string_view name) const {
  std::size_t count = 0;
  if (!m_doc) return count;
  auto visit = [&](const xmlNode* n) {
    if (LocalNameIs(n, name)) ++count;
    return true;
  };
  WalkElements(xmlDocGetRootElement(m_doc), visit);
  return count;
}

bool XmlDocument::HasElement(std::string_view name) const {
  if (!m_doc) return false;
  // The visitor returns false on a match to stop the walk, so a walk that did not finish means the
  // element was found.
  auto visit = [&](const xmlNode* n) { return !LocalNameIs(n, name); };
  return !WalkElements(xmlDocGetRootElement(m_doc), visit);
}

}  // namespace vx
