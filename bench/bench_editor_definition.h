/*
 * Builds in memory an XML settings definition and a matching key=value file, so a benchmark can
 * load one and merge the other without touching the disk. One counter runs on through the sections
 * and picks the shape of each item. The same pass writes the item's XML and its line in the file,
 * which keeps keys and values in step. The output depends on the item count alone, so runs can be
 * compared.
 */
#pragma once
// A large setting definition and its setting file for the editor benchmarks:
// `items` items in 50 sections, one list parent with 1,000 dependents, and a
// file holding every key.
#include <string>

namespace vx::bench {

struct EditorFixture {
  std::string xml;
  std::string file;
};

inline EditorFixture MakeEditorFixture(int items) {
  constexpr int kSections = 50;
  EditorFixture f;
  std::string& x = f.xml;
  x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DISP>\n";
  f.file = "Version=1.00\r\n\r\n";
  // Integer division drops a remainder: 2,500 items give 50 a section, and so do 2,530. The 1,000
  // dependents need n to reach 1001, which takes at least 1,050 items.
  const int perSection = items / kSections;
  int n = 0;
  for (int s = 0; s < kSections; ++s) {
    const std::string key = s == 0 ? "Version" : "Section" + std::to_string(s);
    x += "<section key=\"" + key + "\" name=\"セクション" + std::to_string(s) + "\">\n";
    if (s > 0) f.file += "\r\n[" + key + "]\r\n";
    for (int i = 0; i < perSection; ++i, ++n) {
      std::string k = n == 0 ? "Version" : "Key" + std::to_string(n);
      std::string body;
      std::string value;
      if (n == 0) {
        body = "<inputtype>7</inputtype><inputrule>0</inputrule><default>1.00</default>";
      } else if (n == 1) {
        // BM_Vextor_ParentChange passes 1 to OnOptionChosen, so the parent has to stay at n == 1.
        body = "<inputtype>1</inputtype><inputrule>0</inputrule><combooption><o no=\"1\">有効</o><o no=\"0\">無効</o>"
               "</combooption><groupparent>ON|OFF</groupparent>";
        value = "1";
      } else if (n <= 1001) {
        body = "<inputtype>2</inputtype><inputrule>0</inputrule><texttype>1</texttype><inputmax>32</inputmax>"
               "<groupchild>ON</groupchild><tooltip>説明の文 " + std::to_string(n) + "</tooltip>";
        value = "value" + std::to_string(n);
      } else {
        switch (n % 4) {
          case 0:
            body = "<inputtype>2</inputtype><inputrule>0</inputrule><inputmin>1</inputmin><inputmax>65535</inputmax>";
            value = std::to_string(n);
            break;
          case 1:
            body = "<inputtype>4</inputtype><inputrule>0</inputrule><inputmin>10.0.0.0</inputmin>";
            // The modulus keeps the last octet at 249 or below: n = 1005 gives 10.0.0.5.
            value = "10.0.0." + std::to_string(n % 250);
            break;
          case 2:
            body = "<inputtype>1</inputtype><inputrule>0</inputrule><combooption><o no=\"a\">A</o><o no=\"b\">B</o>"
                   "<o no=\"c\">C</o></combooption>";
            value = "b";
            break;
          default:
            body = "<inputtype>2</inputtype><inputrule>0</inputrule><texttype>1</texttype><regexpression>^[a-z0-9]*$"
                   "</regexpression><explain>説明</explain>";
            value = "text" + std::to_string(n);
        }
      }
      x += "<data><key>" + k + "</key><name>項目" + std::to_string(n) + "</name>" + body + "</data>\n";
      if (n == 0) f.file = "Version=1.00\r\n\r\n";
      else f.file += k + "=" + value + "\r\n";
    }
    x += "</section>\n";
  }
  x += "</DISP>\n";
  return f;
}

}  // namespace vx::bench
