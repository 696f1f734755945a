#include "utils/check.h"

#include <cstdio>

namespace utils {

void reportFailedCondition(const char* expr, const char* path, int line, const char* function) {
  std::fprintf(stderr, "Failed condition \"(%s)\" [%s:%d][%s]\n\n", expr ? expr : "", path ? path : "",
               line, function ? function : "");
  std::fflush(stderr);
}

}  // namespace utils
