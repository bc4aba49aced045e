// A lock held on the machine for as long as the object lives (a named mutex on Windows): the
// installer holds one for its run, the uninstaller for its removal.
#pragma once

namespace tessel {

class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

}  // namespace tessel
