#include "ui/extras/qt_keyring.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace vx {

namespace {

// Runs the job and waits for its end. A job that outlives the wait stays with
// QtKeychain, which deletes it when it ends; this side no longer listens.
KeyringReply Run(QKeychain::Job* job, int timeoutMs, QByteArray* secret) {
  job->setAutoDelete(true);
  job->setInsecureFallback(false);  // never a plain-text file instead of the keyring
  KeyringReply reply;
  bool done = false;
  QEventLoop loop;
  QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* ended) {
    done = true;
    switch (ended->error()) {
      case QKeychain::NoError: reply.status = KeyringStatus::kOk; break;
      case QKeychain::EntryNotFound: reply.status = KeyringStatus::kNotFound; break;
      default:
        reply.status = KeyringStatus::kUnavailable;
        reply.error = ended->errorString().toStdString();
        break;
    }
    if (secret != nullptr && reply.status == KeyringStatus::kOk) {
      *secret = static_cast<QKeychain::ReadPasswordJob*>(ended)->binaryData();
    }
    loop.quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  job->start();
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!done) {
    QObject::disconnect(job, nullptr, &loop, nullptr);
    reply.status = KeyringStatus::kUnavailable;
    reply.error = "the keyring did not answer within " + std::to_string(timeoutMs / 1000) + " s";
  }
  return reply;
}

QString KeyText(const std::string& key) { return QString::fromLatin1(key.data(), static_cast<int>(key.size())); }

}  // namespace

const char* QtSecretStore::Service() { return "Vextor FTP"; }

KeyringReply QtSecretStore::Read(const std::string& key) {
  auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(Service()));
  job->setKey(KeyText(key));
  QByteArray secret;
  KeyringReply reply = Run(job, m_timeoutMs, &secret);
  if (reply.status == KeyringStatus::kOk) reply.secret.assign(secret.constData(), static_cast<std::size_t>(secret.size()));
  secret.fill('\0');
  return reply;
}

KeyringReply QtSecretStore::Write(const std::string& key, const std::string& secret) {
  auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(Service()));
  job->setKey(KeyText(key));
  job->setBinaryData(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())));
  return Run(job, m_timeoutMs, nullptr);
}

KeyringReply QtSecretStore::Remove(const std::string& key) {
  auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(Service()));
  job->setKey(KeyText(key));
  KeyringReply reply = Run(job, m_timeoutMs, nullptr);
  if (reply.status == KeyringStatus::kNotFound) reply.status = KeyringStatus::kOk;
  return reply;
}

}  // namespace vx
