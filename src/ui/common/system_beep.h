#pragma once
// The four system sounds the tool's dialogs play. Linux has one bell; the kind
// is kept so that an observer (tests, a sound theme) can tell them apart.
#include <functional>

namespace vx {

enum class BeepKind { Stop, Question, Exclamation, Asterisk };

// Sounds the bell for the kind and tells the observer, if one is set.
void SystemBeep(BeepKind kind);

// Replaces the observer; returns the previous one. An empty function removes it.
std::function<void(BeepKind)> SetBeepObserver(std::function<void(BeepKind)> observer);

}  // namespace vx
