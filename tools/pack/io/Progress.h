// Progress of a long packing run: the builder reports bytes done, a front end shows them. The
// terminal bar draws only when standard error is a terminal, so logs and pipes stay quiet; the
// silent sink shows nothing (--quiet, and callers that want no bar).
#pragma once

#include <cstdint>

namespace tessel::pack {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void Start(uint64_t totalBytes) = 0;
  virtual void Advance(uint64_t bytes) = 0;
  virtual void Finish() = 0;
};

class SilentProgress final : public ProgressSink {
 public:
  void Start(uint64_t) override {}
  void Advance(uint64_t) override {}
  void Finish() override {}
};

class TerminalProgress final : public ProgressSink {
 public:
  TerminalProgress();
  void Start(uint64_t totalBytes) override;
  void Advance(uint64_t bytes) override;
  void Finish() override;

 private:
  void Draw();
  bool enabled_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  int lastPercent_ = -1;
};

}  // namespace tessel::pack
