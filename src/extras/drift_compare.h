#pragma once
// The comparison of a setting file with another version of it: both parsed
// into a normal form (INI: a map of sections and keys as the profile engine
// reads them, names without case, key order, line ends and blanks around
// values left aside; phone books: CSV rows), secrets replaced by a salted
// hash before anything is kept, and the differences as rows for the window.
// Plain logic without threads or storage.
#include <map>
#include <string>
#include <vector>

#include "extras/drift.h"
#include "extras/file_digest.h"

namespace vx {

// What the definition says of one key: its label and whether it is a secret.
struct DriftKeyInfo {
  std::string label;  // UTF-8
  bool secret = false;
};
// Keys of a definition, by FoldedDriftName(section) + "/" + FoldedDriftName(key).
struct DriftDefinitionKeys {
  bool found = false;  // a definition was loaded
  std::map<std::string, DriftKeyInfo> keys;
};
// Loads the one definition of the model for the file kind (none for phone
// books, and none when the model has no definition or several).
DriftDefinitionKeys LoadDriftDefinitionKeys(const std::string& programFolder, DriftFileKind kind,
                                            const std::string& machineName);
std::string FoldedDriftName(const std::string& name);

// A file in normal form. Texts are raw CP932 as in the file.
struct DriftContent {
  bool phoneBook = false;
  struct Entry {
    std::string section;
    std::string key;
    std::string value;
    bool secret = false;  // the value is a salted hash
  };
  // INI: sorted by folded section, then folded key; each key once.
  std::vector<Entry> entries;
  // Phone book: the rows in file order, each its fields unquoted.
  std::vector<std::vector<std::string>> rows;
};

// Parses the file's bytes; false when it cannot be read. A missing or empty
// file is no error here (it reads as empty); callers tell "no file" apart.
bool ReadDriftContent(const std::string& path, DriftFileKind kind, DriftContent& out);
DriftContent ParseDriftPhoneBook(const std::string& bytes);

// Replaces the value of every secret key (the definition's input kind 3; with
// no definition, keys whose name holds "pass", "pwd" or "secret") by a hash of
// the salt, the names and the value. An already redacted value stays.
void RedactDriftContent(DriftContent& content, const DriftDefinitionKeys& keys, const std::string& salt);

// The canonical bytes of the content: what the history stores and hashes.
// INI: "[Section]" and "Key="value"" lines, CR LF; phone book: every field
// quoted. Parsing them again gives the same content.
std::string SerializeDriftContent(const DriftContent& content);
DriftContent ParseDriftCanonical(const std::string& bytes, bool phoneBook);

// Whether a key is volatile: its differences do not count.
bool IsVolatileDriftKey(const std::vector<std::string>& volatileKeys, const std::string& section,
                        const std::string& key);

// The differences, `pc` against `phone`, in the order of the normal form.
// Secret rows carry no value. Volatile keys give no row.
std::vector<DriftKeyRow> DiffDriftContent(const DriftContent& pc, const DriftContent& phone,
                                          const DriftDefinitionKeys& keys,
                                          const std::vector<std::string>& volatileKeys);

}  // namespace vx
