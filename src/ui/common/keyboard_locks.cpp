#include "ui/common/keyboard_locks.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace vx {

KeyboardLocks::KeyboardLocks(std::string ledFolder) : m_folder(std::move(ledFolder)) {}

std::optional<bool> KeyboardLocks::State(LockKey key) const {
  const char* suffix = "";
  switch (key) {
    case LockKey::Kana: suffix = "::kana"; break;
    case LockKey::Caps: suffix = "::capslock"; break;
    case LockKey::Num: suffix = "::numlock"; break;
    case LockKey::Scroll: suffix = "::scrolllock"; break;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  std::optional<bool> state;
  for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < std::char_traits<char>::length(suffix) || !name.ends_with(suffix)) continue;
    std::ifstream in(it->path() / "brightness");
    int brightness = 0;
    if (!(in >> brightness)) continue;
    if (brightness > 0) return true;
    state = false;
  }
  return state;
}

}  // namespace vx
