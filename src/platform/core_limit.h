#pragma once
// The core-file limit of the process. The FTP passwords live in the process's
// memory, so a crash must not write them into a core file: the limit is 0
// unless a developer asks for cores with VEXTOR_ALLOW_CORE=1.
namespace vx {

// The environment variable that keeps the inherited limit when it is "1".
inline constexpr const char* kAllowCoreVariable = "VEXTOR_ALLOW_CORE";

// Sets the soft and hard core-file limits to 0 unless `allowCore` is "1"
// (null: not set). True when the limit is as wanted afterwards.
bool ApplyCoreLimit(const char* allowCore);

}  // namespace vx
