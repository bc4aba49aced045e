#include "win32/QuietTerminate.h"

#include <cstdlib>
#include <exception>

// The library's default terminate handler, under the name the library looks for.
void __gnu_cxx::__verbose_terminate_handler() {
  std::abort();
}
