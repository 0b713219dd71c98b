#include "support/log_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/log.h"
#include "platform/local_time.h"

namespace fs = std::filesystem;

namespace vx::test {

std::string ReadLogs(const std::string& programFolder) {
  // Today's name gives the folder and the form of a name; the dates sort as text.
  const fs::path today = LogFilePath(programFolder, GetLocalTime());
  const std::string prefix = today.stem().string().substr(0, today.stem().string().find('_') + 1);
  std::vector<fs::path> days;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(today.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && name.size() == today.filename().string().size() && name.rfind(prefix, 0) == 0 &&
        entry.path().extension() == today.extension())
      days.push_back(entry.path());
  }
  std::sort(days.begin(), days.end());
  std::string bytes;
  for (const fs::path& day : days) {
    std::ifstream in(day, std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), {});
  }
  return bytes;
}

}  // namespace vx::test
