// Walks the wizard of an arbitrary installer on the in-memory machine, as `tessel-pack check`
// does: the input is the settings package, one zero byte, then the payload package (no zero
// byte: the payload is empty). Whatever the packages hold, the walk ends with a report; a report
// without error boxes has reached the finish page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pack/commands/DryRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string settings(input.substr(0, split));
  const std::string payload(split == std::string_view::npos ? std::string_view()
                                                            : input.substr(split + 1));
  const tessel::pack::DryRunReport report = tessel::pack::DryRunPackages(settings, payload);
  if (report.Succeeded() && (report.pages.empty() || report.pages.back().name != "finish")) {
    std::abort();
  }
  return 0;
}
