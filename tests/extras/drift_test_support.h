#pragma once
// Fixtures of the drift tests: a system definition with a label and a secret,
// setting files in CP932, and a read port that plays the phones.
#include <chrono>
#include <functional>
#include <thread>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../editor/editor_test_support.h"
#include "app/codes.h"
#include "extras/drift.h"
#include "platform/cp932.h"
#include "platform/file_util.h"

namespace vx::test {

// sysconfig for model VX-100: [SIP] Server (label 「SIPサーバ」), Password
// (input kind 3, a secret), Port.
inline std::string DriftDefinitionXml() {
  return DispXml(VersionSection() +
                 SectionXml("SIP", DataXml("Server", 2, {}, 0, "SIPサーバ") + DataXml("Password", 3, {}, 0, "認証パスワード") +
                                       DataXml("Port", 2, {}, 0, "ポート")));
}

// A phone of the fake port: its files by kind, and how its reads end.
struct FakePhone {
  std::map<DriftFileKind, std::string> files;  // CP932 bytes; missing: the read fails with 6
  int busyReads = 0;                           // reads answered "in use" (outcome 1) first
  int outcome = 0;                             // the outcome of every read after those
  int reads = 0;
};

// Plays the engine's reads: the phone's file goes to the target's local path
// (as the worker's read does), and the batch ends at once.
class FakeDriftPort {
 public:
  std::map<std::string, FakePhone> phones;  // by terminal ID
  std::vector<std::int32_t> kinds;          // request kinds, in order
  std::mutex mutex;

  DriftReadPort Port() {
    return [this](std::int32_t kind, std::vector<TargetRecord> targets, DriftBatchEnded ended) {
      {
        std::lock_guard lock(mutex);
        kinds.push_back(kind);
        for (TargetRecord& t : targets) {
          FakePhone& p = phones[t.termId];
          ++p.reads;
          const DriftFileKind k = kind == RequestKind::kReadSystem ? DriftFileKind::kSystem
                                  : kind == RequestKind::kReadUser ? DriftFileKind::kUser
                                                                   : DriftFileKind::kPhoneBook;
          if (p.busyReads > 0) {
            --p.busyReads;
            t.status = SessionError::kBusy;
          } else if (p.outcome != 0) {
            t.status = static_cast<std::uint16_t>(p.outcome);
          } else if (!p.files.count(k)) {
            t.status = SessionError::kFtpTransfer;
          } else {
            t.status = WriteFileAtomically(t.localPath, p.files[k]) ? 0 : SessionError::kFtpTransfer;
          }
        }
      }
      ended(std::move(targets), true);
    };
  }
};

// A sink that keeps what it is told.
class RecordingDriftSink : public DriftSink {
 public:
  void OnDriftResult(const DriftResult& r) override {
    std::lock_guard lock(mutex);
    results.push_back(r);
  }
  void OnDriftEnd(bool c) override {
    std::lock_guard lock(mutex);
    ended = true;
    resultsAtEnd = results.size();
    cancelled = c;
  }
  void OnDriftImport(const DriftTarget&, DriftFileKind, bool ok, const std::string& message) override {
    std::lock_guard lock(mutex);
    imports.emplace_back(ok, message);
  }
  std::mutex mutex;
  std::vector<DriftResult> results;
  std::vector<std::pair<bool, std::string>> imports;
  bool ended = false;
  std::size_t resultsAtEnd = 0;  // results told before the end
  bool cancelled = false;
};

inline std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

// Waits (bounded) until the sink has `n` imports; the last one.
inline std::pair<bool, std::string> WaitImports(RecordingDriftSink& sink, std::size_t n) {
  for (int i = 0; i < 4000; ++i) {
    {
      std::lock_guard lock(sink.mutex);
      if (sink.imports.size() >= n) return sink.imports.back();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {false, "no answer"};
}

// CP932 bytes of UTF-8 text with CR LF lines ("\n" in the text).
inline std::string Sjis(const std::string& utf8, const char* eol = "\r\n") {
  std::string out;
  for (char c : utf8) {
    if (c == '\n')
      out += eol;
    else
      out += c;
  }
  return Utf8ToCp932(out);
}

}  // namespace vx::test
