#pragma once
// A temporary program folder for one test; removed with everything in it.
#include <string>

namespace vx::test {

class TempProgramFolder {
 public:
  // Creates a fresh folder; with `standardLayout` also Log/, Data/…, Config/….
  explicit TempProgramFolder(bool standardLayout = true);
  ~TempProgramFolder();
  TempProgramFolder(const TempProgramFolder&) = delete;
  TempProgramFolder& operator=(const TempProgramFolder&) = delete;

  // Always ends in "/".
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& relative) const { return m_path + relative; }

  // Helpers for fixtures: raw bytes in and out.
  void WriteFile(const std::string& relative, const std::string& bytes) const;
  std::string ReadFile(const std::string& relative) const;

 private:
  std::string m_path;
};

}  // namespace vx::test
