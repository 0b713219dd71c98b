/*
 * Checks an XML reader through small documents held in memory or in a temporary folder. A document
 * is loaded first, and nodes are then reached from its root, either as a list of children, step by
 * step through siblings, or by element name. The tests fix which blanks count as text, how
 * Japanese encodings are decoded, and that entities neither pull in other files nor swell the
 * text. Failed loads must leave an error text and no root, and null nodes must answer with empty
 * values so that lookups can be chained without checks.
 */
#include "platform/xml_document.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace vx {
namespace {

TEST(XmlDocument, WalksElementsAttributesAndUntrimmedText) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBytes(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<p:DISP xmlns:p=\"urn:x\">\n"
      "  <section key=\"SIP\" name=\"SIP設定\">\n"
      "    <data><key>Port</key><inputrule> 1</inputrule><explain>a<b>b</b>c &amp; d</explain></data>\n"
      "    <!-- note -->\n"
      "    <data><default><![CDATA[x<y]]></default><tooltip>  </tooltip></data>\n"
      "  </section>\n"
      "</p:DISP>\n"));
  const XmlNode root = doc.Root();
  EXPECT_EQ(root.Name(), "DISP");  // local name, without the prefix
  const auto sections = root.Children();
  ASSERT_EQ(sections.size(), 1u);  // formatting blanks are no nodes
  std::string value;
  ASSERT_TRUE(sections[0].GetAttribute("name", value));
  EXPECT_EQ(value, "SIP設定");
  const auto attrs = sections[0].Attributes();
  ASSERT_EQ(attrs.size(), 2u);
  EXPECT_EQ(attrs[0].name, "key");
  EXPECT_FALSE(sections[0].GetAttribute("missing", value));

  const auto items = sections[0].Children();
  // The two data elements and the comment between them. Code that walks children must therefore
  // check the kind before treating a node as an element.
  ASSERT_EQ(items.size(), 3u);  // the comment stays a child
  EXPECT_EQ(items[1].GetKind(), XmlNode::Kind::Comment);
  EXPECT_EQ(items[1].Text(), " note ");
  EXPECT_EQ(items[0].FirstChildElement("inputrule").Text(), " 1");
  EXPECT_EQ(items[0].FirstChildElement("explain").Text(), "abc & d");
  // Text joins the text of all descendants in document order without separators: "Port", " 1" and
  // "abc & d".
  EXPECT_EQ(items[0].Text(), "Port 1abc & d");
  EXPECT_EQ(items[2].FirstChildElement("default").Text(), "x<y");
  EXPECT_EQ(items[2].FirstChildElement("tooltip").Text(), "  ");  // a sole blank text is a value
  EXPECT_FALSE(items[2].FirstChildElement("nothing"));

  EXPECT_EQ(doc.CountElements("data"), 2u);
  // The section also has an attribute called key, but only elements are counted.
  EXPECT_EQ(doc.ElementsByTagName("key").size(), 1u);
  EXPECT_EQ(doc.ElementsByTagName("b")[0].Text(), "b");
}

TEST(XmlDocument, ChildrenOneAtATimeMatchTheList) {
  XmlDocument doc;
  // Mixes text, an empty element, a comment, a processing instruction and a lone blank, so both
  // ways of walking must agree on which blanks become nodes.
  ASSERT_TRUE(doc.LoadBytes("<DISP>\n  <a>x<b/> <!-- c --> </a>\n  <?pi d?>\n  <e> </e>\n</DISP>"));
  const XmlNode parents[] = {doc.Root(), doc.Root().FirstChildElement("a"), doc.Root().FirstChildElement("e")};
  for (const XmlNode& parent : parents) {
    std::vector<XmlNode> walked;
    for (XmlNode c = parent.FirstChild(); c; c = c.NextSibling()) walked.push_back(c);
    EXPECT_EQ(walked, parent.Children()) << parent.Name();
    for (const XmlNode& c : walked) EXPECT_EQ(c.NameView(), c.Name());
  }
  EXPECT_EQ(doc.Root().Children().size(), 3u);  // a, the processing instruction, e
  EXPECT_FALSE(XmlNode().FirstChild());
  EXPECT_FALSE(doc.Root().NextSibling());

  // The search stops at the first match and agrees with the count.
  for (const char* name : {"DISP", "b", "e", "pi", "c", "x", ""})
    EXPECT_EQ(doc.HasElement(name), doc.CountElements(name) > 0) << name;
  EXPECT_FALSE(XmlDocument().HasElement("DISP"));
}

TEST(XmlDocument, ShiftJisDeclarationDecodesAsCp932) {
  test::TempProgramFolder folder(false);
  // "①～" in CP932: NEC row 13 and the full-width tilde, which Shift_JIS lacks.
  folder.WriteFile("def.xml",
                   "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<DISP><a>\x87\x40\x81\x60</a></DISP>\r\n");
  for (const char* declared : {"Shift_JIS", "SJIS", "shift_jis"}) {
    // In CP932, 87 40 is ①, 81 60 is ～ and 95 5C is 表. The last byte of 表 equals an ASCII
    // backslash, so the pair must be decoded as one character.
    std::string bytes = "<?xml version=\"1.0\" encoding=\"";
    bytes += declared;
    bytes += "\"?><DISP>\x87\x40\x81\x60\x95\x5C</DISP>";
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBytes(bytes)) << declared << ": " << doc.ErrorText();
    EXPECT_EQ(doc.Root().Text(), "①～表") << declared;
  }
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(folder / "def.xml")) << doc.ErrorText();
  EXPECT_EQ(doc.Root().FirstChildElement("a").Text(), "①～");
}

TEST(XmlDocument, RefusesBrokenDocumentsAndLoadsNoEntities) {
  test::TempProgramFolder folder(false);
  folder.WriteFile("secret.txt", "SECRET");
  const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE DISP [<!ENTITY x SYSTEM \"file://" +
                               (folder / "secret.txt") + "\">]><DISP>&x;</DISP>";
  XmlDocument doc;
  // Either outcome is accepted: the load may fail, or it may succeed without the content of the
  // other file.
  if (doc.LoadBytes(external)) {
    EXPECT_EQ(doc.Root().Text().find("SECRET"), std::string::npos);
  }

  // Nested internal entities do not blow up the text.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE DISP [<!ENTITY a \"aaaaaaaaaa\">";
  // Each entity from b to j refers ten times to the one before it. Starting from the ten
  // characters of a, full expansion of j would give 10 to the power of 10 characters.
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) laughs += std::string("&") + static_cast<char>(c - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><DISP>&j;</DISP>";
  if (doc.LoadBytes(laughs)) {
    EXPECT_LT(doc.Root().Text().size(), 1000u);
  }

  // Nothing reaches stderr while broken documents are parsed.
  fflush(stderr);
  // Keeps a duplicate of the real stderr so that it can be put back. The redirection has to work
  // on the descriptor, because a library may write to it from its own code.
  const int saved = dup(2);
  FILE* sink = tmpfile();
  ASSERT_NE(sink, nullptr);
  dup2(fileno(sink), 2);
  const char* broken[] = {"", "<DISP>", "<DISP><a></b></DISP>", "not xml", "<?xml version=\"1.0\" encoding=\"nope\"?><a/>",
                          "<DISP>\xff\xfe</DISP>"};
  for (const char* text : broken) {
    EXPECT_FALSE(doc.LoadBytes(text)) << text;
    EXPECT_FALSE(doc.ErrorText().empty());
    // The same object is reused for all inputs, so a failed load must also drop any tree from an
    // earlier one.
    EXPECT_FALSE(doc.Root());
  }
  EXPECT_FALSE(doc.LoadFile(folder / "missing.xml"));
  // Flushed while descriptor 2 still points at the sink. Otherwise buffered output would reach the
  // real stderr and escape the check.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // Both descriptors share one file position, so it is still 0 only if nothing was written through
  // descriptor 2.
  EXPECT_EQ(ftell(sink), 0L);
  fclose(sink);
}

TEST(XmlDocument, NullNodesAnswerEmpty) {
  XmlNode none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.GetKind(), XmlNode::Kind::Null);
  EXPECT_TRUE(none.Children().empty());
  EXPECT_TRUE(none.Text().empty());
  XmlDocument doc;
  EXPECT_FALSE(doc.Root());
  EXPECT_TRUE(doc.ElementsByTagName("a").empty());
}

}  // namespace
}  // namespace vx
