#pragma once
// Tells whether the mount table has changed since it was last read, for the
// price of one poll(): the kernel flags /proc/self/mountinfo when a mount comes
// or goes.
namespace tarvole {

class MountWatch {
 public:
  MountWatch();
  ~MountWatch();
  MountWatch(const MountWatch&) = delete;
  MountWatch& operator=(const MountWatch&) = delete;

  // True once after each change. Never when the table cannot be opened: the
  // map then keeps the mounts it started with.
  bool Changed();
  // The table the watch holds open, to be read through it (-1: none): one
  // open of the table, not two.
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace tarvole
