#pragma once
// The XML DOM of the program (libxml2). Definition files are read as the
// setting editor and the initial setup expect them:
//  - no network, no DTD and no external or internal entity loading; parser
//    messages never reach stderr;
//  - a Shift_JIS (or SJIS) declaration decodes as CP932, so NEC characters load;
//  - whitespace-only text between elements is not a node; comments and
//    processing instructions stay children;
//  - names compare by local name (the part after a prefix), case-sensitively;
//  - the value of a node is the concatenated text of its descendants, untrimmed.
// Texts come out as UTF-8.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

namespace vx {

struct XmlAttribute {
  std::string name;   // local name
  std::string value;
};

// A non-owning handle on a node of an XmlDocument; valid while the document
// lives. A default-constructed handle is null and every query on it is empty.
class XmlNode {
 public:
  enum class Kind { Null, Element, Text, Comment, ProcessingInstruction, Other };

  XmlNode() = default;
  explicit XmlNode(_xmlNode* node) : m_node(node) {}

  explicit operator bool() const { return m_node != nullptr; }
  Kind GetKind() const;
  bool IsElement() const { return GetKind() == Kind::Element; }
  // Local name of an element or a processing instruction; "#text", "#comment" otherwise.
  std::string Name() const { return std::string(NameView()); }
  // The same without a copy; valid while the document lives.
  std::string_view NameView() const;
  // Text of the node and all its descendants, in document order, untrimmed.
  std::string Text() const;

  // Child nodes in order (elements, text, comments, processing instructions).
  std::vector<XmlNode> Children() const;
  // The same one at a time, without building a list: the first of Children()
  // (or a null node), and the one after this node among its parent's Children().
  XmlNode FirstChild() const;
  XmlNode NextSibling() const;
  // Child elements only, optionally only those of one local name.
  std::vector<XmlNode> ChildElements(std::string_view name = {}) const;
  // First child element of that local name, or a null node.
  XmlNode FirstChildElement(std::string_view name) const;

  // Attributes in document order.
  std::vector<XmlAttribute> Attributes() const;
  // Value of the attribute of that local name; false when it is absent.
  bool GetAttribute(std::string_view name, std::string& value) const;
  // Value of the first attribute, whatever its name; false when there is none.
  bool FirstAttributeValue(std::string& value) const;

  _xmlNode* Raw() const { return m_node; }
  bool operator==(const XmlNode& other) const { return m_node == other.m_node; }

 private:
  _xmlNode* m_node = nullptr;
};

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;

  // Parse a file or a buffer; any earlier document is dropped first. False when
  // the file cannot be read or is not well-formed; ErrorText() then says why.
  bool LoadFile(const std::string& path);
  bool LoadBytes(std::string_view bytes);

  bool IsLoaded() const { return m_doc != nullptr; }
  const std::string& ErrorText() const { return m_error; }

  // The document element, or a null node.
  XmlNode Root() const;
  // Every element of that local name in document order (getElementsByTagName).
  std::vector<XmlNode> ElementsByTagName(std::string_view name) const;
  // Number of elements of that local name, without building a list.
  std::size_t CountElements(std::string_view name) const;
  // Whether any element has that local name; stops at the first.
  bool HasElement(std::string_view name) const;

 private:
  void Reset();
  _xmlDoc* m_doc = nullptr;
  std::string m_error;
};

}  // namespace vx
