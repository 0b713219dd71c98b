#include "engine/initial_setup_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vx {

namespace {

constexpr std::size_t kPrefixWidth = 60;
constexpr std::size_t kNumberWidth = 4;
constexpr std::int64_t kBlock = 10000;

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The decimal value of a text of blanks and digits, as the system reads it.
std::int64_t Number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

std::string NumberPartOf(const std::string& startNo) {
  // "1230100" gives "0100" and "42" gives two blanks and "42"; strtoll skips leading blanks, so
  // both still read as numbers.
  return RightAligned(startNo.size() > kNumberWidth ? startNo.substr(startNo.size() - kNumberWidth) : startNo,
                      kNumberWidth);
}

}  // namespace

std::string StripLeadingZeros(const std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return digits.empty() ? digits : "0";
  return digits.substr(first);
}

std::string SipAddress(const std::string& prefix, int number) {
  char digits[16];
  // Prefix "12" and number 7 give "120007"; with a prefix of blanks only, "0007" ends as "7".
  std::snprintf(digits, sizeof digits, "%04d", number);
  std::string address = prefix + digits;
  const std::size_t first = address.find_first_not_of(' ');
  address = first == std::string::npos ? std::string() : address.substr(first);
  address = StripLeadingZeros(address);
  return address.empty() ? "0" : address;
}

void InitialSetupState::SetStart(const std::string& startNo, const std::string& rangeText) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_startNo = startNo;
  m_rangeText = rangeText;
  m_prefix = RightAligned(startNo.size() > kNumberWidth ? startNo.substr(0, startNo.size() - kNumberWidth) : "",
                          kPrefixWidth);
  m_numberPart = NumberPartOf(startNo);
}

std::string InitialSetupState::StartNo() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_startNo;
}
std::string InitialSetupState::RangeText() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rangeText;
}
std::string InitialSetupState::Prefix() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_prefix;
}
std::string InitialSetupState::NumberPart() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_numberPart;
}

bool InitialSetupState::RangeOverflows(const std::string& startNo, long range) {
  // Number part 9899 with a range of 100 gives 9999 and passes; 9900 gives 10000 and is reported.
  return Number(NumberPartOf(startNo)) + range >= kBlock;
}

bool InitialSetupState::Begin(std::span<const std::int32_t> numbers, long rows) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string prefixDigits = m_prefix.size() > 5 ? m_prefix.substr(m_prefix.size() - 5) : m_prefix;
  const std::int64_t range = Number(m_rangeText);
  const std::int64_t start = Number(prefixDigits) * kBlock + Number(m_numberPart);
  const std::int64_t last = start + range - 1;
  ++m_generation;
  m_pairs.clear();
  m_existing = rows;
  m_free = static_cast<int>(range > 0 ? range : 0);

  // A number that several rows carry is one used number: each counts once.
  std::vector<bool> used(kBlock, false);
  const std::size_t counted = std::min(numbers.size(), static_cast<std::size_t>(rows > 0 ? rows : 0));
  for (std::size_t i = 0; i < counted; ++i) {
    const std::int64_t n = numbers[i];
    if (n < start || n > last || used[static_cast<std::size_t>(n % kBlock)]) continue;
    used[static_cast<std::size_t>(n % kBlock)] = true;
    --m_free;
  }
  if (range > 0 && range <= kMaxRange) {
    for (std::int64_t v = start % kBlock; v <= last % kBlock && v < kBlock; ++v)
      m_pairs.push_back(Pair{static_cast<std::int32_t>(v), used[static_cast<std::size_t>(v)] ? 1 : 0});
  }
  return m_existing < kMaxRegisterRows && m_free > 0;
}

void InitialSetupState::End() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_generation;
  m_pairs.clear();
  m_existing = 0;
  m_free = 0;
}

std::optional<std::string> InitialSetupState::Assign() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Each assignment raises the existing count, so the limit covers register rows and new terminals
  // together: with 998 rows, two more addresses can be given.
  if (m_free <= 0 || m_existing >= kMaxRegisterRows) return std::nullopt;
  for (Pair& pair : m_pairs) {
    if (pair.used != 0) continue;
    pair.used = 1;
    --m_free;
    ++m_existing;
    return SipAddress(m_prefix, pair.number);
  }
  return std::nullopt;
}

bool InitialSetupState::Release(const std::string& address, std::uint64_t generation) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (generation != m_generation) return false;
  for (Pair& pair : m_pairs) {
    if (pair.used != 1 || SipAddress(m_prefix, pair.number) != address) continue;
    pair.used = 0;
    ++m_free;
    --m_existing;
    return true;
  }
  return false;
}

std::uint64_t InitialSetupState::Generation() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_generation;
}

int InitialSetupState::FreeCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_free;
}

long InitialSetupState::ExistingCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_existing;
}

}  // namespace vx
