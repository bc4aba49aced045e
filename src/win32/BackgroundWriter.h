// One thread, kept for as long as its owner lives, that writes one piece of a file at a time
// while the thread that handed it over goes on: decoding the next piece, or answering a window
// while the disk catches up. The owner waits for each write on DoneEvent before it starts the
// next one or closes the file.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string_view>

#include "win32/UniqueHandle.h"

namespace tessel::win32 {

// Writes all of `bytes` to `file` at its current position; ERROR_SUCCESS, or the system's error.
DWORD WriteWhole(HANDLE file, std::string_view bytes);

class BackgroundWriter {
 public:
  BackgroundWriter() = default;
  // Waits for a write under way, then ends the thread.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Starts writing all of `bytes` to `file` at its current position; `bytes` and `file` must stay
  // as they are until DoneEvent is signalled. False when the thread cannot be started: nothing
  // is then written. One write at a time: the last one must be done.
  bool Start(HANDLE file, std::string_view bytes);
  // Signalled once the write started last is done; a wait on it resets it.
  HANDLE DoneEvent() const { return done_.Get(); }
  // ERROR_SUCCESS, or the system's error of the write that is done.
  DWORD Result() const { return result_; }

 private:
  static DWORD WINAPI Run(void* self);
  bool StartThread();

  UniqueHandle thread_;
  UniqueHandle ready_;  // a piece waits (auto-reset)
  UniqueHandle done_;   // the piece is written (auto-reset)
  HANDLE file_ = nullptr;
  std::string_view bytes_;
  bool ending_ = false;
  DWORD result_ = ERROR_SUCCESS;
};

}  // namespace tessel::win32
