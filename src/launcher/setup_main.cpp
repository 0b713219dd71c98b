// setup: the installation medium's launcher. Takes no options.
#include <clocale>
#include <cstdio>

#include "launcher/launcher.h"

int main() {
  // Error texts in the user's language.
  std::setlocale(LC_ALL, "");
  return vx::RunSetup(stderr);
}
