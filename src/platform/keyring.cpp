#include "platform/keyring.h"

#include <cstdio>

namespace vx {

namespace {

void AppendEscaped(std::string& out, const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E || c == '%' || c == '/') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string FtpSecretKey(const std::string& model, const std::string& userId) {
  std::string key = "FTP/";
  AppendEscaped(key, model);
  key += '/';
  AppendEscaped(key, userId);
  return key;
}

}  // namespace vx
