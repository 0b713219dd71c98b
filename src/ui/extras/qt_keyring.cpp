#include "ui/extras/qt_keyring.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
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

// A locked keyring (or one without its default collection) reads as "not
// found" through libsecret when no unlock prompt can be shown. Where the
// Secret Service answers on the session bus, its default collection says
// whether it can hold our secrets; an empty text: it can (or there is no
// Secret Service to ask, and the backend's answer stands).
std::string SecretServiceRefusal(int timeoutMs) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return {};
  const QString service = QStringLiteral("org.freedesktop.secrets");
  QDBusMessage alias = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/secrets"),
                                                      QStringLiteral("org.freedesktop.Secret.Service"),
                                                      QStringLiteral("ReadAlias"));
  alias << QStringLiteral("default");
  alias.setAutoStartService(false);
  const QDBusMessage path = bus.call(alias, QDBus::Block, timeoutMs);
  if (path.type() != QDBusMessage::ReplyMessage || path.arguments().isEmpty()) return {};
  const QString collection = path.arguments().at(0).value<QDBusObjectPath>().path();
  if (collection.isEmpty() || collection == QStringLiteral("/")) return "the keyring has no default collection";
  QDBusMessage get = QDBusMessage::createMethodCall(service, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  get.setAutoStartService(false);
  const QDBusMessage locked = bus.call(get, QDBus::Block, timeoutMs);
  if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty()) return {};
  return locked.arguments().at(0).value<QDBusVariant>().variant().toBool() ? "the keyring is locked" : "";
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
  if (reply.status == KeyringStatus::kNotFound) {
    const std::string refusal = SecretServiceRefusal(m_timeoutMs);
    if (!refusal.empty()) {
      reply.status = KeyringStatus::kUnavailable;
      reply.error = refusal;
    }
  }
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
