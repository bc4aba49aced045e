/*
 * Keeps a running count of bytes and redraws one line on standard error, returning to its start
 * each time. Start resets the count, Advance adds to it, and Finish ends the line if a bar was
 * drawn.
 */
#include "pack/io/Progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define TESSEL_ISATTY _isatty
#define TESSEL_FILENO _fileno
#else
#include <unistd.h>
#define TESSEL_ISATTY isatty
#define TESSEL_FILENO fileno
#endif

namespace tessel::pack {

TerminalProgress::TerminalProgress() : enabled_(TESSEL_ISATTY(TESSEL_FILENO(stderr)) != 0) {}

void TerminalProgress::Start(uint64_t totalBytes) {
  total_ = totalBytes;
  done_ = 0;
  lastPercent_ = -1;
  Draw();
}

void TerminalProgress::Advance(uint64_t bytes) {
  done_ += bytes;
  Draw();
}

void TerminalProgress::Finish() {
  if (enabled_ && lastPercent_ >= 0) std::fputc('\n', stderr);
  lastPercent_ = -1;
}

void TerminalProgress::Draw() {
  if (!enabled_) return;
  // An empty run counts as complete. Repeats of a percentage are skipped below; 37% fills 37 * 40
  // / 100 = 14 places.
  const int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 40;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < percent * kWidth / 100 ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\rpacking [%s] %3d%%  %.1f MB", bar, percent,
               static_cast<double>(done_) / (1024.0 * 1024.0));
  std::fflush(stderr);
}

}  // namespace tessel::pack
