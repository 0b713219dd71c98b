#pragma once
// The program folder's daily logs read as one: a test that runs over midnight
// finds the lines written before it in the previous day's file.
#include <string>

namespace vx::test {

// Every "Log/Log_YYYYMMDD.txt" of the program folder, oldest first, as one
// CP932 byte string (empty when there is none).
std::string ReadLogs(const std::string& programFolder);

}  // namespace vx::test
