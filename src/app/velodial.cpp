#include "core/startup.h"

int main() {
  auto startup = velodial::run_startup();
  if (!startup) return 1;
  return 0;
}
