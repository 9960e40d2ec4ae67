#include "frame/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "frame/log.h"

void UtiExit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void UtiFatalExit() {
  UtiLogMsg("\nFatal error, please send the line above to\n"
            "the maintainer of this Tarvik installation.\n");
  UtiExit(255);
}
