/*
 * Hashes through OpenSSL's EVP interface in the order init, update, final, and turns a failure at
 * any of these steps into an empty string, which callers must therefore not take for a digest.
 */
#include "extras/file_digest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace vx {

namespace {

using Context = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

Context NewContext() {
  Context ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
  return ctx;
}

std::string HexOfDigest(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &length) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA7 gives 'a' (10), then '7'.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace

std::string FileSha256(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return {};
  Context ctx = NewContext();
  if (!ctx) return {};
  unsigned char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    if (EVP_DigestUpdate(ctx.get(), buffer, n) != 1) return {};
  // fread also returns 0 on an error, so without this test the digest of a partly read file would
  // pass for the whole file's.
  if (std::ferror(file.get())) return {};
  return HexOfDigest(ctx.get());
}

std::string Sha256Hex(const std::string& bytes) {
  Context ctx = NewContext();
  if (!ctx || EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1) return {};
  return HexOfDigest(ctx.get());
}

}  // namespace vx
