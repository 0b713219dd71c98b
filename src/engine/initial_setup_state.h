#pragma once
// The state of the initial-setup mode, in which every unconfigured terminal
// ("ERROR") that asks for its files gets the next free number of a range as
// its SIP address. The dialog fills it when the mode starts and empties it when
// the mode ends; the communication manager takes numbers from it while the
// mode lasts. One mutex guards it, as both threads use it; the mode flag itself
// is `AppState::initialSetupMode`.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vx {

class InitialSetupState {
 public:
  static constexpr int kMaxRange = 1000;
  static constexpr long kMaxRegisterRows = 1000;
  static constexpr std::size_t kNumberTable = 65535;

  // The start number (digits) and the range text; they give the address
  // prefix (all but the last four characters, right-aligned in 60) and the
  // number part (the last four, right-aligned in 4).
  void SetStart(const std::string& startNo, const std::string& rangeText);
  std::string StartNo() const;
  std::string RangeText() const;
  std::string Prefix() const;
  std::string NumberPart() const;
  // Whether the number part plus the range reaches 10000 (the range would
  // leave the four digits of the number part).
  static bool RangeOverflows(const std::string& startNo, long range);

  // "実行": fills the tables from the register's terminal-ID numbers (`rows`
  // rows were read, `numbers` holds their numbers, -1 where an ID has none).
  // Each number of the range found in the register counts as used once, however
  // often it occurs. True when the mode may start: fewer than 1000 rows and at
  // least one free number.
  bool Begin(std::span<const std::int32_t> numbers, long rows);
  // "終了" and the automatic end: the tables are emptied.
  void End();

  // The next free SIP address (prefix and number, leading blanks and zeros
  // removed), marked as used; nullopt when none is free or 1000 terminals are
  // counted.
  std::optional<std::string> Assign();
  // Gives an address handed out by `Assign` back when its session failed, so
  // that the next unconfigured terminal gets it. Only while the tables are
  // still those of `generation` (a mode begun or ended since then owns them).
  bool Release(const std::string& address, std::uint64_t generation);
  // Counts every `Begin` and `End`.
  std::uint64_t Generation() const;

  int FreeCount() const;
  long ExistingCount() const;

 private:
  struct Pair {
    std::int32_t number = -1;
    std::int32_t used = -1;
  };

  mutable std::mutex m_mutex;
  std::string m_startNo;
  std::string m_rangeText;
  std::string m_prefix;      // "%60s"
  std::string m_numberPart;  // "%4s"
  long m_existing = 0;
  int m_free = 0;
  std::vector<Pair> m_pairs;
  std::uint64_t m_generation = 0;
};

// A start number as the dialog keeps it: leading zeros removed ("0" for zeros only).
std::string StripLeadingZeros(const std::string& digits);
// The SIP address of a number of the range: prefix + "%04d", leading blanks
// and then leading zeros removed ("0" when nothing is left).
std::string SipAddress(const std::string& prefix, int number);

}  // namespace vx
