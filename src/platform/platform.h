#pragma once
// The platform layer: everything the rest of the program needs from the operating
// system, in platform-neutral terms. Paths and texts are UTF-8 std::string.
// Backends: posix/ (Linux) and win32/ (Windows, mingw-w64). Nothing above this folder includes a
// system header. Functions never throw; failures come back as platform::Error.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// ---------------------------------------------------------------- errors

// An operating-system error: the platform's own number (errno on POSIX,
// GetLastError() on Windows) and the system's message for it. Built in one place.
class Error {
 public:
  Error() = default;
  explicit Error(int code);  // message filled from the system
  Error(int code, std::string message) : code_(code), message_(std::move(message)) {}
  static Error last();  // from errno / GetLastError()
  static Error fromCode(int code) { return Error(code); }

  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  const std::string& message() const { return message_; }

  bool isBusy() const;          // sharing / lock violation (EWOULDBLOCK, EAGAIN; 32/33)
  bool isNotFound() const;      // ENOENT, ENOTDIR (2/3)
  bool isExists() const;        // EEXIST (80/183)
  bool isAccessDenied() const;  // EACCES, EPERM, EROFS (5)
  // A rename between two file systems (EXDEV; ERROR_NOT_SAME_DEVICE 17).
  bool isCrossDevice() const;
  bool isTimeout() const;  // a wait of a socket ran out (ETIMEDOUT; 10060)
  // The peer reset the connection, or it is gone under a write (ECONNRESET, EPIPE;
  // 10054, 10053).
  bool isConnectionReset() const;
  // Nothing listens at the destination (ECONNREFUSED; 10061).
  bool isConnectionRefused() const;

 private:
  int code_ = 0;
  std::string message_;
};

// The system's message for error number `code` (a placeholder text with the number
// when the system has none).
std::string systemMessage(int code);
// Whether the system has a message of its own for error number `code`.
bool hasSystemMessage(int code);
// The number of the calling thread's last system error (errno / GetLastError()).
// Read it right after the failing call: any later call may change it.
int lastSystemError();

// ---------------------------------------------------------------- paths

extern const char kPathSep;             // '/' on POSIX, '\\' on Windows
extern const char* const kShortcutExt;  // ".desktop" on POSIX, ".lnk" on Windows

// Joins two parts with exactly one separator between them.
std::string joinPath(const std::string& a, const std::string& b);
// The folder of a path, with its trailing separator ("/a/b/c" -> "/a/b/"); "" when none.
std::string extractFilePath(const std::string& path);
// The last component ("/a/b/c.txt" -> "c.txt").
std::string extractFileName(const std::string& path);
// The extension with its dot ("c.tar.gz" -> ".gz"), "" when none.
std::string extractFileExt(const std::string& path);
std::string changeFileExt(const std::string& path, const std::string& ext);
std::string includeTrailingSep(const std::string& path);
std::string excludeTrailingSep(const std::string& path);
// The random part of a temporary name beside its target: eight characters, ".", three
// characters, each a digit, an upper-case or a lower-case ASCII letter
// ("ab12CD34.x9Z"). Any thread.
std::string temporaryNameSuffix();
// Case folding "as the platform compares file names": identity on POSIX.
std::string foldPathCase(const std::string& path);
bool samePath(const std::string& a, const std::string& b);
// True when the folder is the system's root "vorkel" folder ("/vorkel" on POSIX,
// "x:\vorkel" on Windows; the name compared without case). Trailing separator allowed.
bool isRootVorkelDir(const std::string& dir);
// Absolute, normalised form of a path (no symlink resolution).
std::string absolutePath(const std::string& path);

// ---------------------------------------------------------------- folders

enum class Folder { CommonAppData, LocalAppData, Desktop, CommonDesktop, Temp };
// The folder without trailing separator: the account acted for (actForUser) has its own
// local application data and desktop; otherwise environment overrides, the same on
// every system: TARNIS_COMMON_APPDATA, TARNIS_LOCAL_APPDATA or XDG_DATA_HOME,
// TARNIS_DESKTOP, TARNIS_COMMON_DESKTOP, TMPDIR (a variable that is empty does not
// count); else the system's folder. Read each time (tests change the environment);
// callers cache where they must.
std::string folder(Folder which);

// ---------------------------------------------------------------- process facts

std::string executablePath();  // full path of the running executable
// For test programs: executablePath answers this path from now on (empty: the real
// one again), so that what the code keeps beside its program goes into a folder of
// the test's own instead of the build's programs folder. Call before any thread.
void setExecutablePath(const std::string& path);
// The path set by setExecutablePath (empty when none).
const std::string& executablePathSet();
// The program's arguments after its own name, in UTF-8: POSIX gives argv as it is;
// Windows splits the wide command line (argv there is in the ANSI code page, which
// cannot hold every name).
std::vector<std::string> programArguments(int argc, char** argv);
int currentProcessId();
std::string userName();  // TARNIS_USER_NAME overrides
std::string computerName();
std::optional<std::string> getEnv(const std::string& name);
bool isAdmin();  // geteuid() == 0 on POSIX

struct OsVersion {
  int major = 10;
  int minor = 0;
  int build = 0;
  bool olderThanWindows10 = false;
  bool isWindows11 = false;
  bool server = false;      // a server edition (Windows: the product type is not workstation)
  std::string productName;  // the system's own name for itself ("" when it has none)
};
OsVersion osVersion();

// One line to the debugger output (standard error, "tarnis: " prefix, on POSIX).
void debugOutput(const std::string& text);
// Tests install a sink that receives every line instead; nullptr restores the default.
void setDebugSink(std::function<void(const std::string&)> sink);

// ---------------------------------------------------------------- text codecs

// The ANSI code page: Windows-1252 on every platform (the five undefined bytes map
// to U+0081, U+008D, U+008F, U+0090, U+009D and back). Characters that 1252 cannot
// hold become '?'. Invalid UTF-8 input bytes become '?'.
std::string ansiToUtf8(const std::string& ansi);
std::string utf8ToAnsi(const std::string& utf8);
// Appends code point cp (up to U+10FFFF) to out as UTF-8. Surrogate values are
// written as their three bytes; callers that must not keep them check first.
void appendUtf8(std::string& out, std::uint32_t cp);

// ---------------------------------------------------------------- files

bool fileExists(const std::string& path);  // a regular file (or link to one)
bool directoryExists(const std::string& path);
bool pathExists(const std::string& path);  // anything
std::optional<std::uint64_t> fileSize(const std::string& path, Error* err = nullptr);
// Seconds since the Unix epoch of the last write; nullopt when missing.
std::optional<std::int64_t> fileModifiedTime(const std::string& path);

bool createDirectories(const std::string& path, Error* err = nullptr);  // like mkdir -p
bool removeFile(const std::string& path, Error* err = nullptr);
bool removeDirectory(const std::string& path, Error* err = nullptr);  // empty folder only
bool removeTree(const std::string& path, Error* err = nullptr);       // folder and contents

struct DirEntry {
  std::string name;
  bool isDir = false;
  // The Windows attribute word of the entry (FILE_ATTRIBUTE_*: 16 a folder, 32 archive,
  // 1 read-only, 2 hidden, 4 system...). POSIX: 16 for a folder, 32 for anything else.
  std::uint32_t attributes = 0;
};
// Entries of a folder, without "." and "..". false when it cannot be listed.
bool listDirectory(const std::string& path, std::vector<DirEntry>& out, Error* err = nullptr);

bool readFile(const std::string& path, std::string& out, Error* err = nullptr);
// Creates or truncates and writes the whole content.
bool writeFile(const std::string& path, const std::string& data, Error* err = nullptr);
bool isReadOnly(const std::string& path);
bool setReadOnly(const std::string& path, bool readOnly, Error* err = nullptr);
// True when the file can be opened for writing by this process: not read-only (even
// for the superuser), not held by a lock file (isBusy()), and writable for this user.
bool canOpenForWrite(const std::string& path, Error* err = nullptr);

// An open file (RAII). Read, write, seek; sync writes the data to the disk.
class File {
 public:
  enum class Mode {
    Read,         // existing file, read only
    ReadWrite,    // existing file
    CreateTrunc,  // create or truncate, write
    CreateNew,    // fails with isExists() when the file is there
    Append,       // create if missing, writes go to the end
  };
  // What other openers may do while this one holds the file (Windows share modes). POSIX
  // opens have no such modes: there the value is not used.
  enum class Share {
    All,        // read, write and delete
    DenyWrite,  // others may read
    DenyRead,   // others may write
    None,       // no other open at all
  };
  File() = default;
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // A refused share (another process holds the file in a way `share` excludes, or its
  // own share mode excludes this open) fails with isBusy().
  bool open(const std::string& path, Mode mode, Error* err = nullptr, Share share = Share::All);
  bool isOpen() const { return handle_ >= 0; }
  void close();
  // Bytes read (0 at end), or -1 on error.
  std::int64_t read(void* buf, std::size_t n, Error* err = nullptr);
  // Reads at an offset without using or moving the file position, so several threads
  // may read one open file at once. Bytes read (0 at end), or -1 on error.
  std::int64_t readAt(std::uint64_t offset, void* buf, std::size_t n, Error* err = nullptr) const;
  bool writeAll(const void* buf, std::size_t n, Error* err = nullptr);
  // Moves up to n bytes from src's position to this file's position (both advance),
  // inside the system where it can (no trip through this process), else through a
  // buffer. Bytes moved (0 when src has ended), or -1 on error.
  std::int64_t copyFrom(File& src, std::size_t n, Error* err = nullptr);
  bool seek(std::int64_t offset, Error* err = nullptr);  // from the start
  std::optional<std::uint64_t> size(Error* err = nullptr) const;
  bool truncate(std::uint64_t size, Error* err = nullptr);
  bool sync(Error* err = nullptr);
  // Writes the data (and what is needed to read it back, such as the size) to the disk;
  // timestamps may wait.
  bool syncData(Error* err = nullptr);
  // Asks the system to start writing the given range to the disk and returns at once
  // (a hint; nothing where the system has no such call). sync() is still what makes
  // the data durable.
  void startWriteback(std::uint64_t offset, std::uint64_t length);
  // Hint that the file is read from start to end (posix_fadvise SEQUENTIAL).
  void adviseSequential();
  std::intptr_t nativeHandle() const { return handle_; }

 private:
  std::intptr_t handle_ = -1;  // the backend's open file; -1 when closed
};

// Moves a file; fails (isExists()) when the target exists. Never overwrites.
bool moveNoReplace(const std::string& from, const std::string& to, Error* err = nullptr);
// Moves a file over the target, durably (data and folder entry on disk when it returns).
// A rewrite keeps what the target had: its permissions (with any execute permission
// the new file carries added) and, where the process may set them, its owner and group.
bool moveReplaceDurable(const std::string& from, const std::string& to, Error* err = nullptr);
// Puts `replacement` in the place of `target`; when `backup` is not empty the old
// target stays reachable under that name. The target never disappears. The new file
// keeps the target's permissions and owner as moveReplaceDurable does.
bool replaceFile(const std::string& target, const std::string& replacement,
                 const std::string& backup, Error* err = nullptr);
// Gives `to` (which must not exist) the bytes of `from` without copying them where the
// file system allows: a clone of its data (a reflink, with from's mode and times), else
// a second name for the same file (a hard link: the two then share mode and owner, and
// a later write through either name shows in both, so only files that are replaced,
// never rewritten, may be shared so). False with nothing made where neither works
// (another file system, no support, Windows for now); the caller copies then.
bool shareFileData(const std::string& from, const std::string& to, Error* err = nullptr);
// Copies a file with its mode and modification time; with failIfExists an existing
// target is an error (isExists()). A copy onto the source itself fails with isBusy().
bool copyFile(const std::string& from, const std::string& to, bool failIfExists,
              Error* err = nullptr);
// The shell's copy: creates the destination's folder, copies data and mode (a folder
// with its contents, never into itself); an existing target is overwritten.
bool shellCopy(const std::string& from, const std::string& to, Error* err = nullptr);

// Everyone full control on a file or folder (POSIX: 0777 for folders and files that
// were executable, 0666 for other files; Windows: an access list with one entry for
// Everyone, GENERIC_ALL, inherited by sub-folders and files). On failure *failedStep
// (when given) tells which step failed; POSIX has only the last one.
enum class GrantStep {
  None,
  EveryoneSid,        // the identity of the group Everyone could not be built
  CreateAcl,          // the access list could not be made (err has the code)
  AllocDescriptor,    // the security descriptor could not be allocated
  InitDescriptor,     // ... initialised
  SetDescriptorDacl,  // ... given the access list
  Apply,              // the access list could not be set on the path (err has the code)
};
bool grantEveryoneFullControl(const std::string& path, Error* err = nullptr,
                              GrantStep* failedStep = nullptr);

// An exclusive lock file: created if missing, never shared; released (and the file
// deleted) by the destructor. A crash leaves a file that holds no lock.
class LockFile {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(LockFile&& o) noexcept;
  LockFile& operator=(LockFile&& o) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Non-blocking. A lock held elsewhere (another process, or another LockFile of
  // this one) fails with err->isBusy(); other failures keep their own meaning.
  bool tryLock(const std::string& path, Error* err = nullptr);
  bool locked() const { return handle_ >= 0; }
  void release();

 private:
  std::intptr_t handle_ = -1;  // the backend's open lock file; -1 when not held
  std::string path_;
};

// ---------------------------------------------------------------- dynamic libraries

// Loads a shared library (dlopen / LoadLibraryW); nullptr on failure with the text.
void* loadLibrary(const std::string& path, std::string* errText = nullptr);
void freeLibrary(void* handle);
// The address of an exported symbol (dlsym / GetProcAddress); nullptr when missing.
void* librarySymbol(void* handle, const std::string& name);

// ---------------------------------------------------------------- processes

// ShellExecuteW: verb "" or "OPEN" (or "EDIT"; case-insensitive), file, parameters as
// one text (split by the Windows command-line rules), working folder ("" = the file's).
// Returns the ShellExecute answer: above 32 means success; 2 file not found, 3 path
// (or working folder) not found, 5 access denied, 11 not a runnable program, 31 no
// association (an unknown verb, or no opener for documents). Does not wait; the
// started program runs detached and is never left as a zombie of this process.
// POSIX: executable files run directly; documents, and "EDIT", go to xdg-open.
int shellOpen(const std::string& verb, const std::string& file, const std::string& params,
              const std::string& dir, bool show = true);
// The answers shellOpen gives, the same on every backend.
namespace shellAnswer {
constexpr int kOk = 42;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kOutOfMemory = 8;
constexpr int kBadFormat = 11;
constexpr int kNoAssociation = 31;
}  // namespace shellAnswer
// The Windows command-line split ("a \"b c\" d\\\"e" -> a, b c, d"e).
std::vector<std::string> splitCommandLine(const std::string& params);
// One argument written so that splitCommandLine (and a Windows program's own parser)
// reads it back as it is: quoted when it is empty or holds a blank or a quote;
// backslashes doubled only before a quote.
std::string quoteCommandLineArgument(const std::string& arg);

struct ProcessInfo {
  int pid = 0;
  std::string name;   // file name of the executable
  std::string path;   // full path ("" when unknown)
  int parentPid = 0;  // the process that started it (0 when unknown)
};
enum class ProcessSource { Snapshot, Wmi };  // POSIX: /proc/*/exe and /proc/*/cmdline
std::vector<ProcessInfo> listProcesses(ProcessSource source = ProcessSource::Snapshot);
bool terminateProcess(int pid, Error* err = nullptr);

// ---------------------------------------------------------------- networking facts

// IPv4 addresses of this machine's interfaces (loopback excluded), dotted text.
std::vector<std::string> localIPv4Addresses();
// The directed broadcast addresses of the interfaces that are up and can broadcast
// (loopback excluded), dotted text, each once.
std::vector<std::string> broadcastIPv4Addresses();
// The one name resolver: a host name or dotted IPv4 text to IPv4 addresses in
// dotted text, the system's preferred one first. Dotted text answers at once. A name
// is looked up on a worker thread and waited for at most timeoutMs (negative = as
// long as the system takes); a lookup still running then fails with isTimeout().
// On the main thread the wait processes window messages every few milliseconds, so
// the window stays responsive. A name the resolver cannot find fails with its own
// error (a number of 0 or below and the resolver's text on POSIX).
bool resolveIPv4(const std::string& host, std::vector<std::string>& out, int timeoutMs = -1,
                 Error* err = nullptr);

// ---------------------------------------------------------------- the main thread

// The main-thread dispatcher: work posted from any thread runs on the main thread
// when it processes messages (the GUI kit calls processMessages from its loop).
class MainThread {
 public:
  // Marks the calling thread as the main thread. By default it is the thread that
  // loaded the program (marked during static initialisation).
  static void setCurrentAsMain();
  static bool isMainThread();
  // Queues fn for the main thread; safe from any thread.
  static void post(std::function<void()> fn);
  // Runs everything queued so far (main thread only; elsewhere does nothing),
  // then the GUI kit's own events through the hook.
  static void processMessages();
  // The GUI kit installs a hook that processes its own events, and a waker that it
  // calls when something is posted (so its loop wakes up). nullptr removes them.
  static void setEventHook(std::function<void()> hook);
  static void setWakeHook(std::function<void()> wake);
  static std::size_t pendingCount();
};

// ---------------------------------------------------------------- events

// A manual- or auto-reset event (Windows event semantics) on standard C++.
class Event {
 public:
  explicit Event(bool manualReset = true, bool initialState = false);
  void set();
  void reset();
  // true when signalled within timeoutMs (negative = forever).
  bool wait(int timeoutMs = -1);
  bool isSet() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
