#pragma once
// The system setting file an unconfigured terminal gets in initial setup: the
// version of the model's system setting definition and the assigned SIP
// address, in four lines, written through "Data/TmpData.ini" and moved over
// "Data/Sys/vex_sys" + address + ".ini".
#include <string>

#include "platform/file_util.h"

namespace vx {

enum class DefinitionVersionStatus {
  kFound,
  kNoDefinition,       // no "Config/Sys/sysconfig_<model>_*.xml" (or a model unfit for a file pattern)
  kSeveralDefinitions,
  kUnreadable,         // the definition is not well-formed XML
  kNoVersionFirst,     // its first `data` element does not have the key "Version"
};

// The `default` of the first `data` element of the model's system setting
// definition (cut at a line break), when that element's key is "Version".
DefinitionVersionStatus ReadSystemDefinitionVersion(const std::string& programFolder, const std::string& model,
                                                    std::string& version);

// Writes "Version=", an empty line, "[SIP]" and "SipAddress=" (CP932, CR LF)
// to "Data/TmpData.ini", flushes it to disk and moves it over the terminal's
// system setting file. `stamp` receives the new file's path, size and time
// stamp. False when any step fails (the old file then stays as it was).
bool WriteInitialSetupFile(const std::string& programFolder, const std::string& version, const std::string& address,
                           FileStamp& stamp);

}  // namespace vx
