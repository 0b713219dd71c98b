#include "extras/report_csv.h"

#include "platform/cp932.h"
#include "platform/file_util.h"

namespace vx {

std::string CsvField(const std::string& text) {
  // The quoting is decided on UTF-8 text, before any CP932 conversion, so a
  // trail byte that looks like a delimiter never counts as one.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string CsvBytes(const std::vector<ReportTable>& tables, CsvEncoding encoding) {
  std::string text;
  const auto line = [&text](const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) text += ',';
      text += CsvField(fields[i]);
    }
    text += "\r\n";
  };
  for (std::size_t t = 0; t < tables.size(); ++t) {
    if (t > 0) text += "\r\n";
    line(tables[t].header);
    for (const auto& row : tables[t].rows) line(row);
  }
  if (encoding == CsvEncoding::kCp932) return Utf8ToCp932(text);
  return "\xEF\xBB\xBF" + text;
}

bool WriteCsvFile(const std::string& path, const std::vector<ReportTable>& tables, CsvEncoding encoding) {
  return WriteFileAtomically(path, CsvBytes(tables, encoding));
}

}  // namespace vx
