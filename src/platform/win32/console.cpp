// Win32 backend: a windowed program joins the console of the process that started it
// (AttachConsole) for the streams that lead nowhere; the C runtime is msvcrt's.
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

enum class Destination { None, Console, Other };

// Where the standard handle leads: nowhere, a console, or elsewhere (a file, a pipe).
Destination destination(DWORD id) {
  const HANDLE h = ::GetStdHandle(id);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return Destination::None;
  ::SetLastError(NO_ERROR);
  const DWORD type = ::GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return Destination::None;
  DWORD mode = 0;
  return type == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode) ? Destination::Console
                                                              : Destination::Other;
}

// Written in whole pieces of bytes as they are (a line flushed, or the rest at the end):
// the console reads them as UTF-8, and a sequence cut between two writes would reach it
// as two wrong characters. A text-mode descriptor is recoded from the ANSI code page by
// wine's runtime.
void writeWhole(int fd, std::FILE* stream) {
  std::fflush(stream);
  ::_setmode(fd, _O_BINARY);
  std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
}

UINT previousCodePage = 0;

// At exit, before the runtime's own flush of the streams: what they still hold is
// written while the console reads UTF-8.
void restoreCodePage() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (previousCodePage != 0) ::SetConsoleOutputCP(previousCodePage);
}

// Descriptor fd (1 or 2) and stream write to the console's output from now on; the
// system's standard handle becomes that descriptor's handle, so that a program started
// with inherited handles writes there too.
bool pointAtConsole(DWORD id, int fd, std::FILE* stream) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  const HANDLE h =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &sa, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const int opened = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (opened < 0) {
    ::CloseHandle(h);
    return false;
  }
  const bool ok = opened == fd || ::_dup2(opened, fd) == 0;
  if (opened != fd) ::_close(opened);
  if (!ok) return false;
  ::SetStdHandle(id, reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
#ifdef _UCRT
  if (!std::freopen("CONOUT$", "wb", stream)) return false;
#else
  // A windowed program's standard streams may have no descriptor at all (wine's runtime
  // gives them -2, and its freopen then refuses them): the stream takes fd.
  if (::_fileno(stream) != fd) stream->_file = fd;
#endif
  writeWhole(fd, stream);
  return true;
}

}  // namespace

bool useParentConsole() {
  const Destination out = destination(STD_OUTPUT_HANDLE);
  const Destination err = destination(STD_ERROR_HANDLE);
  bool any = false;
  // A stream on a console already (a copy started with this one's handles) is written
  // the same way.
  if (out == Destination::Console) {
    writeWhole(1, stdout);
    any = true;
  }
  if (err == Destination::Console) {
    writeWhole(2, stderr);
    any = true;
  }
  // Access denied: this process has a console already (wine hands one to a windowed
  // program started by a console program); its streams go there.
  if ((out == Destination::None || err == Destination::None) &&
      (::AttachConsole(ATTACH_PARENT_PROCESS) || ::GetLastError() == ERROR_ACCESS_DENIED)) {
    if (out == Destination::None && pointAtConsole(STD_OUTPUT_HANDLE, 1, stdout)) any = true;
    if (err == Destination::None && pointAtConsole(STD_ERROR_HANDLE, 2, stderr)) any = true;
  }
  if (any && previousCodePage == 0) {
    // The texts are UTF-8; the console gets its own code page back when the program ends.
    previousCodePage = ::GetConsoleOutputCP();
    if (previousCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
      std::atexit(restoreCodePage);
    else
      previousCodePage = 0;
  }
  return any;
}

}  // namespace platform
