/*
 * Hands one write at a time to a thread that the first Start creates. Start fills file_ and bytes_
 * and signals ready_; Run wakes, writes the piece through WriteWhole, stores result_ and signals
 * done_. No lock guards these fields: the two events order the access, so the owner waits on
 * DoneEvent before it reads Result or calls Start again.
 */
#include "win32/BackgroundWriter.h"

#include <algorithm>

namespace tessel::win32 {

DWORD WriteWhole(HANDLE file, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    // WriteFile counts in a DWORD, so a call gets at most 1 GiB: 2.5 GiB goes out as 1, 1 and 0.5
    // GiB if no call stops short.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD done = 0;
    if (!WriteFile(file, bytes.data() + written, chunk, &done, nullptr)) return GetLastError();
    // Success with no byte written would otherwise repeat this loop for ever.
    if (done == 0) return ERROR_WRITE_FAULT;
    written += done;
  }
  return ERROR_SUCCESS;
}

BackgroundWriter::~BackgroundWriter() {
  if (!thread_.Valid()) return;
  ending_ = true;  // read by the thread only after the event below
  SetEvent(ready_.Get());
  WaitForSingleObject(thread_.Get(), INFINITE);
}

bool BackgroundWriter::StartThread() {
  ready_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  done_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!ready_.Valid() || !done_.Valid()) return false;
  thread_.Reset(CreateThread(nullptr, 0, Run, this, 0, nullptr));
  return thread_.Valid();
}

bool BackgroundWriter::Start(HANDLE file, std::string_view bytes) {
  if (!thread_.Valid() && !StartThread()) return false;
  file_ = file;
  bytes_ = bytes;
  return SetEvent(ready_.Get()) != 0;
}

DWORD WINAPI BackgroundWriter::Run(void* self) {
  auto& writer = *static_cast<BackgroundWriter*>(self);
  while (WaitForSingleObject(writer.ready_.Get(), INFINITE) == WAIT_OBJECT_0 && !writer.ending_) {
    writer.result_ = WriteWhole(writer.file_, writer.bytes_);
    SetEvent(writer.done_.Get());
  }
  return 0;
}

}  // namespace tessel::win32
