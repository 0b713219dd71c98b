#pragma once
// Tables as CSV (RFC 4180: CR LF line ends; a field holding a comma, a quote
// or a line end is quoted, its quotes doubled), in UTF-8 with a byte order
// mark or in CP932. Several tables follow each other with one empty line.
#include <string>
#include <vector>

#include "extras/report_tables.h"

namespace vx {

enum class CsvEncoding : int { kUtf8Bom = 0, kCp932 = 1 };

std::string CsvField(const std::string& text);
std::string CsvBytes(const std::vector<ReportTable>& tables, CsvEncoding encoding);
// Writes the file whole or not at all (a temporary file renamed over it).
bool WriteCsvFile(const std::string& path, const std::vector<ReportTable>& tables, CsvEncoding encoding);

}  // namespace vx
