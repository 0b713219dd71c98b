#pragma once
// The lock keys' states as far as the system lets us read them: the keyboard
// LEDs that the kernel exposes. A lock whose state cannot be read is unknown.
#include <optional>
#include <string>

namespace vx {

enum class LockKey { Kana, Caps, Num, Scroll };

class KeyboardLocks {
 public:
  // `ledFolder` is where the kernel lists its LEDs; tests point it elsewhere.
  explicit KeyboardLocks(std::string ledFolder = "/sys/class/leds");
  // On when any keyboard shows the LED lit, off when one shows it dark,
  // nullopt when no keyboard has that LED.
  std::optional<bool> State(LockKey key) const;

 private:
  std::string m_folder;
};

}  // namespace vx
