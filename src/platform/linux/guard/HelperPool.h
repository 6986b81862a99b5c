#pragma once
// The helpers that serve one board: started when questions wait for one,
// found out when they die, and let go when more of them stand idle than a pass
// uses. A helper busy with a question that does not come back stays with it;
// the pool never waits for any of them.
#include <sys/types.h>

#include <vector>

#include "platform/linux/guard/HelperBoard.h"
#include "platform/linux/guard/HelperProcess.h"

namespace tarvole {

class HelperPool {
 public:
  explicit HelperPool(HelperBoard& board) : board_(board) {}

  // One more helper for work of `place`; false when the system gives none
  // (LastError() says why) or every seat is taken (LastError() is 0).
  bool Start(WorkPlace place);
  // Whether a helper that holds no question could take work of `place`.
  bool HasIdle(WorkPlace place) const;
  // Whether any helper, busy or not, may run work of `place`.
  bool AnyMayRun(WorkPlace place) const;

  // Looks for helpers that have ended (killed from outside, or by their own
  // work): each question one had claimed is answered as a failure, and its
  // seat is free again.
  void FindEnded();
  // Lets go of the idle helpers beyond `perKind` of each kind, keeping those
  // that claimed a question last: a helper stopped, or long unused, goes first.
  void KeepIdle(int perKind);

  // Kills every helper; true when all have already ended (none can still be
  // writing to the board).
  bool EndAll();
  // Lets go of every helper without killing it, for the program's end.
  void LeaveAllToExit();

  // The process that holds the question in `slot`, or -1.
  pid_t HolderOf(int slot) const;

  int Started() const { return started_; }
  int LastError() const { return error_; }

 private:
  bool HoldsAQuestion(int seat) const;
  bool SeatFree(int seat) const;
  void Retire(std::size_t index);

  HelperBoard& board_;
  std::vector<HelperProcess> helpers_;
  // Killed, not yet seen to end: their seats stay taken until then.
  std::vector<HelperProcess> ending_;
  int started_ = 0;
  int error_ = 0;
};

}  // namespace tarvole
