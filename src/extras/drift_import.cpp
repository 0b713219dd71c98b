// The drift check's write history, its comparison of a phone's file and the
// import of a phone's version as the PC copy.
#include "extras/drift_check_impl.h"
#include "extras/file_digest.h"

namespace vx {

using namespace drift_detail;

std::vector<std::pair<DriftFileKind, std::string>> DriftCheck::Impl::WrittenFiles(std::int32_t requestKind, const TargetRecord& t) {
  std::vector<std::pair<DriftFileKind, std::string>> files;
  switch (requestKind) {
    case RequestKind::kWriteSystem:
      files.emplace_back(DriftFileKind::kSystem, t.localPath);
      break;
    case RequestKind::kWriteUser:
      files.emplace_back(DriftFileKind::kUser, t.localPath);
      break;
    case RequestKind::kWritePhoneBook:
      files.emplace_back(DriftFileKind::kPhoneBook, t.localPath);
      break;
    case RequestKind::kWriteCommon:
      if (const auto kind = KindOfLocalPath(t.localPath)) files.emplace_back(*kind, t.localPath);
      break;
    case RequestKind::kSchedWrite:
    case RequestKind::kRemoteLookupAnswer:  // a terminal-initiated update; its firmware is no drift file
      for (int i = 0; i < t.fileCount && i < static_cast<int>(t.localPaths.size()); ++i)
        if (const auto kind = KindOfLocalPath(t.localPaths[i])) files.emplace_back(*kind, t.localPaths[i]);
      break;
    default:
      break;
  }
  return files;
}

void DriftCheck::Impl::WriteStarted(std::int32_t requestKind, const TargetRecord& t) {
  std::vector<Written> files;
  for (const auto& [kind, path] : WrittenFiles(requestKind, t)) {
    DriftContent content;
    if (path.empty() || !FileExists(path) || !ReadDriftContent(path, kind, content)) continue;
    RedactDriftContent(content, Definition(t.machineName, kind), salt);
    files.push_back({kind, SerializeDriftContent(content), FileHash(path)});
  }
  if (!files.empty()) writes[WriteKey(requestKind, t)] = std::move(files);
}

void DriftCheck::Impl::WriteEnded(std::int32_t requestKind, const TargetRecord& t, std::int32_t outcome) {
  const auto it = writes.find(WriteKey(requestKind, t));
  if (it == writes.end()) return;
  std::vector<Written> files = std::move(it->second);
  writes.erase(it);
  if (outcome != SessionError::kSuccess) return;
  const std::int64_t at = clock();
  for (const Written& w : files) history.Put(Trimmed(t.termId), w.kind, DriftSource::kWrite, at, w.canonical, w.fileSha);
}

void DriftCheck::Impl::Compare(const Job& job) {
  const std::string termKey = Trimmed(job.target.termId);
  const std::string shadow = DriftShadowPath(folder, job.kind, job.target.termId);
  const std::string pcPath = DriftPcCopyPath(folder, job.kind, job.target.termId);
  const DriftDefinitionKeys& keys = Definition(job.target.machineName, job.kind);
  const std::vector<std::string> volatileKeys = VolatileKeys();
  DriftContent phone;
  if (!FileExists(shadow) || !ReadDriftContent(shadow, job.kind, phone)) {
    FailRead(job, SessionError::kOther);
    return;
  }
  RemoveFile(shadow);
  RedactDriftContent(phone, keys, salt);
  const std::int64_t at = clock();
  DriftResult r;
  r.phoneVersion = history.Put(termKey, job.kind, DriftSource::kRead, at, SerializeDriftContent(phone), {}).id;
  DriftContent pc;
  pc.phoneBook = job.kind == DriftFileKind::kPhoneBook;
  if (!FileExists(pcPath)) {
    r.state = DriftState::kNoPcCopy;
    r.rows = DiffDriftContent(pc, phone, keys, volatileKeys);
    Finish(job, std::move(r));
    return;
  }
  if (!ReadDriftContent(pcPath, job.kind, pc)) {
    FailRead(job, SessionError::kOther);
    return;
  }
  RedactDriftContent(pc, keys, salt);
  const std::string pcCanonical = SerializeDriftContent(pc);
  const std::string pcSha = FileHash(pcPath);
  const auto lastPc = history.Latest(termKey, job.kind, DriftSource::kPcCopy);
  if (lastPc && lastPc->blob == Sha256Hex(pcCanonical))
    r.pcVersion = lastPc->id;
  else
    r.pcVersion = history.Put(termKey, job.kind, DriftSource::kPcCopy, at, pcCanonical, pcSha).id;
  r.rows = DiffDriftContent(pc, phone, keys, volatileKeys);
  const auto written = history.Latest(termKey, job.kind, DriftSource::kWrite);
  if (written) r.writtenVersion = written->id;
  std::string writtenBytes;
  if (r.rows.empty()) {
    r.state = DriftState::kMatch;
  } else if (!written || !history.Blob(written->blob, writtenBytes)) {
    r.state = DriftState::kDifferNoHistory;
  } else {
    const DriftContent w = ParseDriftCanonical(writtenBytes, pc.phoneBook);
    const bool pcChanged = pcSha != written->fileSha256 && !DiffDriftContent(w, pc, keys, volatileKeys).empty();
    const bool phoneChanged = !DiffDriftContent(w, phone, keys, volatileKeys).empty();
    r.state = pcChanged && phoneChanged ? DriftState::kBothChanged
              : pcChanged               ? DriftState::kPcUnwritten
                                        : DriftState::kPhoneChanged;
  }
  Finish(job, std::move(r));
}

void DriftCheck::Impl::Import(DriftTarget target, DriftFileKind kind, std::int64_t phoneVersion) {
  DriftReadPort readPort;
  {
    std::lock_guard lock(mutex);
    readPort = port;
  }
  const auto fail = [this, target, kind](const std::string& message) {
    {
      std::lock_guard lock(mutex);
      importing = false;
    }
    Tell([&](DriftSink& s) { s.OnDriftImport(target, kind, false, message); });
  };
  if (!readPort) {
    fail("端末から読み込めません。");
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder + "Data/Extras/Shadow", ec);
  TargetRecord t;
  t.termId = target.termId;
  t.machineName = target.machineName;
  t.macAddress = target.mac;
  t.ipAddress = target.ipAddress;
  t.udpPort = target.udpPort;
  t.localPath = DriftShadowPath(folder, kind, target.termId);
  RemoveFile(t.localPath);
  std::vector<TargetRecord> targets;
  targets.push_back(std::move(t));
  readPort(DriftReadRequestKind(kind), std::move(targets),
           [this, relay = relay, target, kind, phoneVersion, fail](std::vector<TargetRecord> done, bool ran) {
             relay->Queue([this, target, kind, phoneVersion, fail, done = std::move(done), ran] {
               const std::int32_t outcome = !ran ? SessionError::kRemoteBusy
                                            : done.empty() ? SessionError::kOther
                                                           : static_cast<std::int32_t>(done.front().status);
               if (outcome != SessionError::kSuccess) {
                 fail("端末から読み込めませんでした " + SessionErrorText(outcome));
                 return;
               }
               const std::string pcPath = DriftPcCopyPath(folder, kind, target.termId);
               const std::string before = FileSha256(pcPath);
               const std::string message = Replace(target, kind, phoneVersion);
               RemoveFile(DriftShadowPath(folder, kind, target.termId));
               if (!message.empty()) {
                 fail(message);
                 return;
               }
               {
                 std::lock_guard lock(mutex);
                 importing = false;
               }
               if (options.imported) options.imported(target, kind, pcPath, before, FileSha256(pcPath));
               Tell([&](DriftSink& s) { s.OnDriftImport(target, kind, true, {}); });
             });
           });
}

std::string DriftCheck::Impl::Replace(const DriftTarget& target, DriftFileKind kind, std::int64_t phoneVersion) {
  const std::string termKey = Trimmed(target.termId);
  const std::string shadow = DriftShadowPath(folder, kind, target.termId);
  const std::string pcPath = DriftPcCopyPath(folder, kind, target.termId);
  const DriftDefinitionKeys& keys = Definition(target.machineName, kind);
  DriftContent phone;
  if (!FileExists(shadow) || !ReadDriftContent(shadow, kind, phone)) return "端末のファイルを読めませんでした。";
  RedactDriftContent(phone, keys, salt);
  const auto seen = history.Version(phoneVersion);
  if (!seen || seen->blob != Sha256Hex(SerializeDriftContent(phone)))
    return "端末のファイルが検査の後に変わっています。もう一度検査してください。";
  const std::int64_t at = clock();
  if (FileExists(pcPath)) {
    DriftContent pc;
    if (!ReadDriftContent(pcPath, kind, pc)) return "PC版を読めませんでした。";
    RedactDriftContent(pc, keys, salt);
    history.Put(termKey, kind, DriftSource::kImport, at, SerializeDriftContent(pc), FileHash(pcPath));
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(pcPath).parent_path(), ec);
  std::string bytes;
  if (!ReadWholeFile(shadow, bytes) || !WriteFileAtomically(pcPath, bytes)) return "PC版を置き換えられませんでした。";
  return {};
}

}  // namespace vx
