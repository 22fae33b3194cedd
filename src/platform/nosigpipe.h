#pragma once
// NoSigPipeScope: while it lives, a write of this thread to a socket whose peer has
// gone fails with an error instead of raising a signal that ends the process. For
// libraries that write to sockets without a no-signal flag (OpenSSL's socket BIO).
// Only the creating thread is affected; nothing process-wide changes. Scopes nest.
namespace platform {

class NoSigPipeScope {
 public:
  NoSigPipeScope();
  ~NoSigPipeScope();
  NoSigPipeScope(const NoSigPipeScope&) = delete;
  NoSigPipeScope& operator=(const NoSigPipeScope&) = delete;

 private:
  bool wasPending_ = false;
  bool wasBlocked_ = false;
};

}  // namespace platform
