#include "win32/Resources.h"

#include <windows.h>

#include <string_view>

#include "base/Exception.h"
#include "win32/HandleStream.h"

namespace tessel::win32 {

namespace {

// The resource's bytes in place, inside the program's loaded image; taking the pointer reads
// none of them.
std::optional<std::string_view> RcDataInImage(const char* name) {
  HRSRC resource = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return std::nullopt;
  return std::string_view(static_cast<const char*>(data), SizeofResource(nullptr, resource));
}

// The file offset of the image bytes [rva, rva + size): the section that holds them all must
// have them among the bytes it stores in the file.
std::optional<int64_t> FileOffsetOfImageRange(const char* image, uint64_t rva, uint64_t size) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD index = 0; index < nt->FileHeader.NumberOfSections; ++index, ++section) {
    const uint64_t start = section->VirtualAddress;
    const uint64_t stored = section->SizeOfRawData;
    if (rva >= start && rva - start <= stored && size <= stored - (rva - start)) {
      return static_cast<int64_t>(rva - start + section->PointerToRawData);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadRcData(const char* name) {
  std::optional<std::string_view> bytes = RcDataInImage(name);
  if (!bytes) return std::nullopt;
  return std::string(*bytes);
}

std::optional<FileRange> RcDataFileRange(const char* name) {
  std::optional<std::string_view> bytes = RcDataInImage(name);
  if (!bytes) return std::nullopt;
  const auto* image = reinterpret_cast<const char*>(GetModuleHandleW(nullptr));
  const uint64_t rva = static_cast<uint64_t>(bytes->data() - image);
  const std::optional<int64_t> offset = FileOffsetOfImageRange(image, rva, bytes->size());
  if (!offset)
    throw Exception("Resource " + std::string(name) + " is not stored in the program file");
  return FileRange{*offset, static_cast<int64_t>(bytes->size())};
}

std::unique_ptr<Stream> OpenRcData(const char* name) {
  const std::optional<FileRange> range = RcDataFileRange(name);
  if (!range) return nullptr;
  return std::make_unique<StreamWindow>(HandleStream::OpenRead(ProgramFilePath()), range->offset,
                                        range->size);
}

}  // namespace tessel::win32
