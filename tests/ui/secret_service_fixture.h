#pragma once
// A real Secret Service for one test: a D-Bus session bus of its own
// (dbus-daemon on a unix socket in a temporary folder, no service activation)
// and gnome-keyring-daemon on a throw-away keyring, unlocked with a known
// password given on its standard input. This process is pointed at that bus
// and at a throw-away data folder; everything stops with the fixture.
// Missing programs make Start fail with the package to install.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "support/temp_folder.h"
#include "ui/extras/qt_keyring.h"

extern char** environ;

namespace vx::test {

class ScopedEnvironment {
 public:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (m_saved.count(name) == 0) {
      const char* old = std::getenv(name.c_str());
      m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

// The program's full path on PATH, or empty.
inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  dirs += ":/usr/bin:/usr/sbin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

class PrivateSecretService {
 public:
  static constexpr const char* kKeyringPassword = "throw-away keyring";

  PrivateSecretService() : m_root(false) {}
  ~PrivateSecretService() { Stop(); }

  const std::string& Root() const { return m_root.Path(); }
  std::string DataHome() const { return Root() + "data"; }
  std::string LogText() const {
    std::ifstream in(Root() + "daemons.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Starts both daemons and waits (bounded) until the keyring answers.
  bool Start(std::string& error) {
    const std::string bus = FindProgram("dbus-daemon");
    const std::string keyring = FindProgram("gnome-keyring-daemon");
    if (bus.empty() || keyring.empty()) {
      error = std::string(bus.empty() ? "dbus-daemon" : "gnome-keyring-daemon") +
              " is not installed: the keyring tests need the Debian packages dbus-daemon, gnome-keyring and "
              "libsecret-1-0 (scripts/install-deps.sh)";
      return false;
    }
    for (const char* sub : {"run", "home", "data"}) mkdir((Root() + sub).c_str(), 0700);
    const std::string config = Root() + "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << Root() << "run</listen><auth>EXTERNAL</auth>"
                          << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    int addressPipe[2];
    if (pipe2(addressPipe, O_CLOEXEC) != 0) return Fail(error, "pipe");
    m_bus = Spawn({bus, "--nofork", "--nosyslog", "--config-file=" + config, "--print-address=3"}, {}, -1,
                  addressPipe[1]);
    close(addressPipe[1]);
    std::string address = ReadLine(addressPipe[0], std::chrono::seconds(20));
    close(addressPipe[0]);
    if (m_bus < 0 || address.empty()) return Fail(error, "dbus-daemon gave no address");

    // This process: the private bus, a throw-away data folder, no desktop
    // that would choose another keyring.
    m_env.Set("DBUS_SESSION_BUS_ADDRESS", address);
    m_env.Set("XDG_DATA_HOME", DataHome());
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION"})
      m_env.Set(name, std::nullopt);

    m_address = address;
    m_program = keyring;
    if (!StartKeyring(true, error)) return false;
    // Ready when the keyring answers a question about a secret it lacks.
    QtSecretStore store(5000);
    for (int i = 0; i < 400; ++i) {
      const KeyringReply reply = store.Read("probe");
      if (reply.status == KeyringStatus::kNotFound) return true;
      error = reply.error;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return Fail(error, "the keyring never answered");
  }

  // Ends the keyring daemon and starts it again without the password: the
  // keyring it made is locked then.
  bool RestartLocked(std::string& error) {
    StopPid(m_keyring);
    return StartKeyring(false, error);
  }

  void Stop() {
    StopPid(m_keyring);
    StopPid(m_bus);
  }

 private:
  // Starts gnome-keyring-daemon (unlocking with the known password, or not)
  // and waits (bounded) until it owns the Secret Service's name on the bus.
  bool StartKeyring(bool unlock, std::string& error) {
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) return Fail(error, "pipe");
    std::vector<std::string> argv = {m_program, "--foreground", "--components=secrets"};
    if (unlock) argv.push_back("--unlock");
    m_keyring = Spawn(argv,
                      {"HOME=" + Root() + "home", "XDG_DATA_HOME=" + DataHome(), "XDG_RUNTIME_DIR=" + Root() + "run",
                       "DBUS_SESSION_BUS_ADDRESS=" + m_address},
                      input[0], -1);
    close(input[0]);
    const std::string password = unlock ? kKeyringPassword : "";
    const bool written = write(input[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
    close(input[1]);
    if (m_keyring < 0 || !written) return Fail(error, "gnome-keyring-daemon did not start");
    const QString name = QStringLiteral("vextor-test-bus-%1").arg(++m_connections);
    bool owned = false;
    {
      QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(m_address), name);
      for (int i = 0; i < 800 && !owned; ++i) {
        owned = bus.isConnected() &&
                bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
        int status = 0;
        if (!owned && waitpid(m_keyring, &status, WNOHANG) == m_keyring) {
          m_keyring = -1;
          break;
        }
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
    QDBusConnection::disconnectFromBus(name);
    return owned || Fail(error, "gnome-keyring-daemon never took the Secret Service's name");
  }

  static void StopPid(pid_t& target) {
    pid_t* pid = &target;
    {
      if (*pid <= 0) return;
      kill(*pid, SIGTERM);
      int status = 0;
      bool gone = false;
      for (int i = 0; i < 500 && !gone; ++i) {
        gone = waitpid(*pid, &status, WNOHANG) == *pid;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!gone) {
        kill(*pid, SIGKILL);
        waitpid(*pid, &status, 0);
      }
      *pid = -1;
    }
  }

  bool Fail(std::string& error, const std::string& what) {
    error = what + (error.empty() ? "" : ": " + error) + "\n" + LogText();
    Stop();
    return false;
  }

  // Starts a daemon with its output in daemons.log; `extraEnv` replaces
  // variables of this process's environment.
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int stdinFd,
              int fd3) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string& x : extraEnv) replaced = replaced || entry.rfind(x.substr(0, x.find('=') + 1), 0) == 0;
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string log = Root() + "daemons.log";
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = stdinFd >= 0 ? stdinFd : open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (fd3 == 3) fcntl(3, F_SETFD, 0);
    if (fd3 >= 0 && fd3 != 3) dup2(fd3, 3);
    setpgid(0, 0);  // a terminal's ^C is the test's, not the daemons'
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }

  static std::string ReadLine(int fd, std::chrono::milliseconds limit) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (text.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return {};
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find('\n'));
  }

  TempProgramFolder m_root;
  ScopedEnvironment m_env;
  pid_t m_bus = -1;
  pid_t m_keyring = -1;
  std::string m_address;
  std::string m_program;
  int m_connections = 0;
};

}  // namespace vx::test
