#pragma once
// A firmware program file as the tool reads its version: a first line whose
// characters 38-57 hold the version as ten hexadecimal pairs ("00" pads it).
#include <string>

namespace vx::test {

inline std::string ProgramFile(const std::string& version) {
  std::string hex;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : version) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  hex.resize(20, '0');
  return "S0" + std::string(36, 'F') + hex + "FFFF\r\nS9030000FC\r\n";
}

}  // namespace vx::test
