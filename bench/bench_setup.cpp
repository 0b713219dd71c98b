// The medium's launcher `setup` against a fake installer: the same program
// linked into a temporary PATH as "apt-get", which records its start and end
// (CLOCK_MONOTONIC) and, as the second installer, the launcher's CPU time so
// far (/proc/<parent>/schedstat, nanoseconds).
//  - gap: from the first installer's end to the second one's start, for
//    `setup` and, alternating with it, for the floor: a bare posix_spawnp +
//    waitpid loop in this program doing the same two runs;
//  - CPU: `setup`'s CPU time with an installer that lasts 0 s and 2 s each.
// Usage: bench_setup <path of setup> [runs]
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int FakeInstaller(int argc, char** argv) {
  const long long start = NowNs();
  const char* sleepMs = std::getenv("VXB_SLEEP_MS");
  if (sleepMs && std::atoi(sleepMs) > 0) {
    const long ms = std::atol(sleepMs);
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
  long long parentCpu = -1;
  std::ifstream stat("/proc/" + std::to_string(getppid()) + "/schedstat");
  stat >> parentCpu;
  const long long end = NowNs();
  if (const char* record = std::getenv("VXB_RECORD")) {
    if (FILE* f = std::fopen(record, "a")) {
      std::fprintf(f, "%s %lld %lld %lld\n", argc > 1 ? argv[argc - 1] : "-", start, end, parentCpu);
      std::fclose(f);
    }
  }
  return 0;
}

struct Record {
  long long start, end, cpu;
};

std::vector<Record> ReadRecords(const std::string& path) {
  std::vector<Record> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The package path may hold blanks: the three numbers are the last words.
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() < 3) continue;
    out.push_back({std::stoll(w[w.size() - 3]), std::stoll(w[w.size() - 2]), std::stoll(w[w.size() - 1])});
  }
  return out;
}

int Spawn(const std::vector<std::string>& argv, const std::string& cwd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string old = fs::current_path();
  fs::current_path(cwd);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  fs::current_path(old);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

void Summary(const char* what, const std::vector<double>& v, const char* unit) {
  std::printf("%-44s n=%zu min %.3f  median %.3f  p99 %.3f  max %.3f %s\n", what, v.size(), Percentile(v, 0),
              Percentile(v, 0.5), Percentile(v, 0.99), Percentile(v, 1), unit);
}

}  // namespace

int main(int argc, char** argv) {
  if (fs::path(argv[0]).filename() == "apt-get") return FakeInstaller(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <setup> [runs]\n", argv[0]);
    return 2;
  }
  const std::string setup = fs::absolute(argv[1]);
  const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 200;
  char tmpl[] = "/tmp/vextor-bench-setup-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  fs::create_directories(dir + "/bin");
  fs::create_symlink(fs::canonical("/proc/self/exe"), dir + "/bin/apt-get");
  const std::string record = dir + "/record";
  setenv("PATH", (dir + "/bin:" + std::getenv("PATH")).c_str(), 1);
  setenv("VXB_RECORD", record.c_str(), 1);

  auto gapOf = [&](const std::vector<std::string>& first, const std::vector<std::string>* second) {
    fs::remove(record);
    if (second) {
      Spawn(first, dir);
      Spawn(*second, dir);
    } else {
      Spawn(first, dir);
    }
    const auto r = ReadRecords(record);
    return r.size() == 2 ? (r[1].start - r[0].end) / 1e6 : -1.0;
  };
  // Warm-up, then setup and the floor in alternating order.
  setenv("VXB_SLEEP_MS", "0", 1);
  gapOf({setup}, nullptr);
  std::vector<double> setupGap, floorGap;
  const std::vector<std::string> a = {"apt-get", "install", "--yes", dir + "/Data/Lumo/tool.deb"};
  const std::vector<std::string> b = {"apt-get", "install", "--yes", dir + "/Data/libxml2/libxml2.deb"};
  for (int i = 0; i < runs; ++i) {
    setupGap.push_back(gapOf({setup}, nullptr));
    floorGap.push_back(gapOf(a, &b));
  }
  Summary("gap, setup (first end -> second start)", setupGap, "ms");
  Summary("gap, floor: spawn + wait loop", floorGap, "ms");

  for (const char* ms : {"0", "2000"}) {
    std::vector<double> cpu;
    setenv("VXB_SLEEP_MS", ms, 1);
    for (int i = 0; i < 3; ++i) {
      fs::remove(record);
      Spawn({setup}, dir);
      const auto r = ReadRecords(record);
      if (r.size() == 2) cpu.push_back(r[1].cpu / 1e6);
    }
    const std::string what = std::string("setup CPU time, installers of ") + ms + " ms each";
    Summary(what.c_str(), cpu, "ms");
  }
  fs::remove_all(dir);
  return 0;
}
