#include "engine/initial_setup_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/cp932.h"
#include "platform/xml_document.h"

namespace vx {

DefinitionVersionStatus ReadSystemDefinitionVersion(const std::string& programFolder, const std::string& model,
                                                    std::string& version) {
  // A model name that would be more than a name in the pattern finds nothing.
  if (IsUnsafeNamePart(model)) return DefinitionVersionStatus::kNoDefinition;
  std::string path;
  int count = 0;
  if (FindSingleFile(programFolder + "Config/Sys/sysconfig_" + model + "_*.xml", &path, &count) != 1)
    return count == 0 ? DefinitionVersionStatus::kNoDefinition : DefinitionVersionStatus::kSeveralDefinitions;
  XmlDocument document;
  if (!document.LoadFile(path)) return DefinitionVersionStatus::kUnreadable;
  const std::vector<XmlNode> data = document.ElementsByTagName("data");
  if (data.empty() || data.front().FirstChildElement("key").Text() != "Version")
    return DefinitionVersionStatus::kNoVersionFirst;
  version = data.front().FirstChildElement("default").Text();
  const std::size_t lineBreak = version.find_first_of("\r\n");
  if (lineBreak != std::string::npos) version.resize(lineBreak);
  return DefinitionVersionStatus::kFound;
}

bool WriteInitialSetupFile(const std::string& programFolder, const std::string& version, const std::string& address,
                           FileStamp& stamp) {
  const std::string temporary = programFolder + "Data/TmpData.ini";
  const std::string target = programFolder + "Data/Sys/vex_sys" + address + ".ini";
  const std::string bytes =
      Utf8ToCp932("Version=" + version + "\r\n" + "\r\n" + "[SIP]\r\n" + "SipAddress=" + address + "\r\n");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The flush comes before the rename because a crash could otherwise leave the final name on a
  // file whose content never reached the disk.
  const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  // The move itself reaches the disk before the file is offered.
  const int folder = ::open((programFolder + "Data/Sys").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return FileStampRecord(stamp, target);
}

}  // namespace vx
