#include "win32/Resources.h"

#include <windows.h>

namespace tessel::win32 {

std::optional<std::string_view> RcDataView(const char* name) {
  HRSRC resource = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return std::nullopt;
  return std::string_view(static_cast<const char*>(data), SizeofResource(nullptr, resource));
}

std::optional<std::string> ReadRcData(const char* name) {
  std::optional<std::string_view> bytes = RcDataView(name);
  if (!bytes) return std::nullopt;
  return std::string(*bytes);
}

}  // namespace tessel::win32
