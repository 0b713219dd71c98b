#pragma once
// The program folder: every file of the tool lives below it.
#include <string>
#include <string_view>

namespace vx {

// VEXTOR_HOME when set (made absolute), else the folder of the running
// executable; always ends in "/". The current folder when the executable's
// path cannot be found.
std::string ProgramFolder();

// The full path of the running executable; empty when it cannot be found.
std::string ExecutablePath();

// The folder followed by a relative path written with "\" separators, which
// become "/". Empty, "." and ".." parts are dropped, so the path never leaves
// the folder.
std::string ProgramPath(const std::string& folder, std::string_view relative);

}  // namespace vx
