// setup: the installation medium's launcher. Takes no options.
#include <cstdio>

#include "launcher/launcher.h"

int main() {
  return vx::RunSetup(stderr);
}
