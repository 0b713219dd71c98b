#pragma once
// The drift history: content-addressed blobs below "Data/Extras/Drift/" (the
// SHA-256 of the canonical, redacted content names each, so identical versions
// are stored once) and one row per version in extras.sqlite. Rows are written
// through the store's writer; reads use a connection of their own. Used from
// one thread (the drift check's).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extras/drift.h"

namespace vx {

class ExtrasStore;

class DriftHistory {
 public:
  DriftHistory(std::string programFolder, ExtrasStore& store);

  // Keeps the canonical bytes as a blob (once) and queues the row; returns
  // the row's id. `at` in UTC milliseconds.
  DriftVersion Put(const std::string& termId, DriftFileKind kind, DriftSource source, std::int64_t at,
                   const std::string& canonical, const std::string& fileSha256);
  // The newest version of that source (from this process or the store).
  std::optional<DriftVersion> Latest(const std::string& termId, DriftFileKind kind, DriftSource source);

  std::vector<DriftVersion> Versions(const std::string& termId, DriftFileKind kind) const;
  std::optional<DriftVersion> Version(std::int64_t id) const;
  // The blob's bytes; false when it is missing.
  bool Blob(const std::string& sha, std::string& bytes) const;
  std::string BlobPath(const std::string& sha) const;

 private:
  std::vector<DriftVersion> Query(const std::string& where, const std::vector<std::string>& args) const;

  std::string m_folder;
  ExtrasStore& m_store;
  std::int64_t m_lastId = 0;
  // Newest rows per (term, kind, source) known to this process.
  std::map<std::string, DriftVersion> m_latest;
};

// The salt of this installation ([Drift] Salt of Config/Extras.ini), made
// when missing; the file is kept readable by its owner only. Empty when it
// cannot be stored.
std::string DriftSalt(const std::string& programFolder);

}  // namespace vx
