/*
 * Gives a test its own directory under the system temp path, optionally filled with a fixed tree
 * of subfolders, and deletes it with its contents when the object is destroyed. The stored path
 * ends in a slash, so the other methods form file names by appending a relative name to it.
 * Contents go in and out as raw bytes.
 */
#include "support/temp_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vx::test {

TempProgramFolder::TempProgramFolder(bool standardLayout) {
  std::string tmpl = (fs::temp_directory_path() / "vextor-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so tmpl holds the real folder name afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  m_path = tmpl + "/";
  if (standardLayout) {
    for (const char* sub : {"Data/Sys", "Data/User", "Data/Dial", "Log", "Config/Sys", "Config/User",
                            "Schedule/Result", "Boot", "Apli"}) {
      fs::create_directories(m_path + sub);
    }
  }
}

TempProgramFolder::~TempProgramFolder() {
  std::error_code ec;
  // Read-only files (log, account file) must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(m_path, ec);
}

void TempProgramFolder::WriteFile(const std::string& relative, const std::string& bytes) const {
  fs::path p = m_path + relative;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TempProgramFolder::ReadFile(const std::string& relative) const {
  std::ifstream in(m_path + relative, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace vx::test
