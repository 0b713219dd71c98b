#pragma once
// The data shipped with the program (setting definitions, the firmware
// registration, …) and its copy into a program folder. The shipped tree
// mirrors the program folder's layout.
#include <string>

namespace vx {

// The shipped tree for the executable at `executablePath`: installed as
// <prefix>/lib/vextor/Vextor it is <prefix>/share/vextor/home/; anywhere else
// (a build tree) `fallback`. Always ends in "/" (empty stays empty).
std::string ShippedDataFolder(const std::string& executablePath, const std::string& fallback);

// Copies every file of the shipped tree `source` that the program folder
// `target` does not have yet, creating folders as needed. Nothing already in
// the program folder is ever replaced, so edited files and the register stay
// as they are; a copy appears whole or not at all. Copied files are writable
// by their owner. A missing `source` copies nothing. `report` tells what was
// done. Result 0 success, 1 failure (with the reason in `report`).
int CopyShippedData(const std::string& source, const std::string& target, std::string& report);

// The FTP account file of a new program folder, "Config/FTPauth.ini": every
// line a comment, so that the start still refuses it ("no FTP account") until
// the administrator fills it in. Its comments say what to write.
extern const char* const kFtpAccountTemplate;

// Writes kFtpAccountTemplate as `folder`/Config/FTPauth.ini with mode 0600
// (it will hold passwords), whole or not at all, unless that name exists in
// any form: a user's file is never replaced. `created` tells which; `report`
// says where the file is and what to fill in. Result 0 success, 1 failure.
int InstallFtpAccountTemplate(const std::string& folder, bool& created, std::string& report);

}  // namespace vx
