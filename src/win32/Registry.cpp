/*
 * Reads a text value with two queries, one for its type and size and one for its bytes, and closes
 * the key whatever they return.
 */
#include "win32/Registry.h"

#include <vector>

namespace tessel::win32 {

std::string ReadRegistryText(HKEY root, const char* keyName, const char* valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  std::string value;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    // Stored text may lack its terminating zero; the extra byte supplies one, so "abc" stored as 3
    // bytes still ends.
    std::vector<char> buffer(size + 1, '\0');
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) == ERROR_SUCCESS) {
      value.assign(buffer.data());  // stops at the terminating zero, stored or not
    }
  }
  RegCloseKey(key);
  return value;
}

}  // namespace tessel::win32
