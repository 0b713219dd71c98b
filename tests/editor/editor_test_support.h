/*
 * Composes definition XML from the inside out, items into sections and sections into the DISP
 * root, and loads the text while collecting the reported lines. The arguments go in without
 * escaping, so tests can pass further markup or deliberately broken parts, and must escape plain
 * text themselves.
 */
#pragma once
// Small builders for setting-definition tests.
#include <string>
#include <vector>

#include "editor/setting_definition.h"
#include "platform/xml_document.h"

namespace vx::test {

// One <data> element from its children's XML.
inline std::string DataXml(const std::string& key, int type, const std::string& more = {}, int rule = 0,
                           const std::string& name = {}) {
  // The extra XML follows the four basic elements. Order matters to the loader: a groupparent that
  // comes before inputtype is refused.
  return "<data><key>" + key + "</key><name>" + (name.empty() ? key : name) + "</name><inputtype>" +
         std::to_string(type) + "</inputtype><inputrule>" + std::to_string(rule) + "</inputrule>" + more + "</data>";
}

inline std::string SectionXml(const std::string& key, const std::string& items, const std::string& name = {}) {
  return "<section key=\"" + key + "\" name=\"" + (name.empty() ? key + "設定" : name) + "\">" + items + "</section>";
}

inline std::string VersionSection(const std::string& version = "1.00") {
  return SectionXml("Version", DataXml("Version", 7, "<default>" + version + "</default>"), "版数");
}

inline std::string DispXml(const std::string& sections) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DISP>" + sections + "</DISP>\n";
}

// The lines hold whatever Load and Validate reported, in order; they can be empty although ok is
// false.
struct LoadResult {
  bool ok = false;
  std::vector<std::string> lines;
};

// Load (and, when that worked, Validate) from XML text.
inline LoadResult LoadDefinition(SettingDefinition& def, const std::string& xml, bool versionRule = true,
                                 bool validate = true) {
  LoadResult result;
  auto sink = [&](const std::string& line) { result.lines.push_back(line); };
  XmlDocument doc;
  // The result is not checked here, because a text that is not well-formed has to surface as a
  // failed Load with its own line.
  doc.LoadBytes(xml);
  // Validate runs only after a successful Load.
  result.ok = def.Load(doc, versionRule, sink) && (!validate || def.Validate(sink));
  return result;
}

}  // namespace vx::test
