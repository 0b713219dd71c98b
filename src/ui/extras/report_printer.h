#pragma once
// The fleet report on paper: a PDF on A4, one page per tab, each with its
// title, summary line, chart and tables. What does not fit on the page is
// counted in a closing line ("ほか 12 行"); the CSV holds every row.
#include <string>
#include <vector>

#include "extras/report_tables.h"

namespace vx {

// False when the file cannot be written.
bool PrintReportPdf(const std::string& path, const std::string& heading, const std::vector<ReportPage>& pages);

}  // namespace vx
