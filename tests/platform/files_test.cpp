// File operations of the platform layer: moves that never overwrite, replacements
// that never lose the target (also when the process dies in the middle), copies,
// and the failure value with a meaningful error on missing, unreadable or
// read-only paths (the permission part runs as an unprivileged user).
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {
using platform::Error;

// Adds nothing to the sandbox fixture. It gives the tests below their group name and is the base
// that ReplaceUnderKill extends with a parameter.
class Files : public testsupport::SandboxTest {};

// Gives the permission bits together with setuid, setgid and sticky (mask 07777). A failed stat
// gives -1, which no mode can equal, so a missing file fails the comparison instead of passing as
// mode 0.
int modeOf(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_F(Files, MoveNoReplaceNeverOverwrites) {
  testsupport::writeFile(path("a"), "A");
  testsupport::writeFile(path("b"), "B");
  Error err;
  // Both names exist here. Source and target are both read back afterwards, because a refused move
  // must leave each of them as it was.
  EXPECT_FALSE(platform::moveNoReplace(path("a"), path("b"), &err));
  EXPECT_TRUE(err.isExists()) << err.message();
  EXPECT_EQ(testsupport::readFile(path("a")), "A");
  EXPECT_EQ(testsupport::readFile(path("b")), "B");

  ASSERT_TRUE(platform::moveNoReplace(path("a"), path("c"), &err)) << err.message();
  EXPECT_FALSE(testsupport::exists(path("a")));
  EXPECT_EQ(testsupport::readFile(path("c")), "A");
}

TEST_F(Files, MoveReplaceDurableReplaces) {
  testsupport::writeFile(path("new"), "NEW");
  testsupport::writeFile(path("old"), "OLD");
  Error err;
  ASSERT_TRUE(platform::moveReplaceDurable(path("new"), path("old"), &err)) << err.message();
  EXPECT_EQ(testsupport::readFile(path("old")), "NEW");
  EXPECT_FALSE(testsupport::exists(path("new")));
}

TEST_F(Files, ReplaceFileWithAndWithoutBackup) {
  Error err;
  testsupport::writeFile(path("t"), "v1");
  testsupport::writeFile(path("r"), "v2");
  // A backup left from an earlier run must not block the call. After it, t.bak holds "v1", the
  // content the target had just before, and r is gone because the replacement was moved into
  // place.
  testsupport::writeFile(path("t.bak"), "stale backup");
  ASSERT_TRUE(platform::replaceFile(path("t"), path("r"), path("t.bak"), &err)) << err.message();
  EXPECT_EQ(testsupport::readFile(path("t")), "v2");
  EXPECT_EQ(testsupport::readFile(path("t.bak")), "v1");
  EXPECT_FALSE(testsupport::exists(path("r")));

  testsupport::writeFile(path("r"), "v3");
  // An empty backup path asks for no backup. That t.bak still says "v1" and not "v2" shows the
  // call left the earlier backup alone.
  ASSERT_TRUE(platform::replaceFile(path("t"), path("r"), "", &err)) << err.message();
  EXPECT_EQ(testsupport::readFile(path("t")), "v3");
  EXPECT_EQ(testsupport::readFile(path("t.bak")), "v1");

  // A missing replacement fails and leaves the target alone.
  EXPECT_FALSE(platform::replaceFile(path("t"), path("gone"), path("t.bak"), &err));
  EXPECT_TRUE(err.isNotFound());
  EXPECT_EQ(testsupport::readFile(path("t")), "v3");
}

// A child replaces the target over and over while this process reads it, and is
// killed at some point in the middle: the target must be readable and whole at
// every moment and after the kill.
class ReplaceUnderKill : public Files, public ::testing::WithParamInterface<bool> {};

// One letter repeated 4096 times, chosen by n modulo 26: n = 0 gives all 'a', n = 27 gives all
// 'b'. A read that mixes two neighbouring versions therefore holds two different letters, which
// whole() detects.
std::string version(int n) { return std::string(4096, static_cast<char>('a' + n % 26)); }

// True for exactly 4096 equal characters. The size is tested first, so an empty or cut-off read is
// rejected before its first character is looked at.
bool whole(const std::string& s) {
  return s.size() == 4096 && s.find_first_not_of(s[0]) == std::string::npos;
}

TEST_P(ReplaceUnderKill, TargetNeverDisappears) {
  const bool withBackup = GetParam();
  const std::string target = path("target"), repl = path("repl"),
                    backup = withBackup ? path("backup") : "";
  // Written before the fork, so the target exists from the parent's first read and any failed read
  // counts as a real disappearance.
  testsupport::writeFile(target, version(0));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child loops until it is killed. It writes repl anew in each round because a successful
    // replaceFile uses the file up. On a failure it leaves through _exit, which skips the exit
    // handlers and destructors inherited from the test process, so the sandbox is not torn down
    // under the parent.
    for (int n = 1;; ++n) {
      if (!platform::writeFile(repl, version(n)) || !platform::replaceFile(target, repl, backup))
        ::_exit(3);
    }
  }
  // A failed read for whatever reason counts as missing; a read that succeeds with mixed or short
  // content counts as torn. They are only counted inside the loop and judged after the child is
  // gone, so no early return can leave it running.
  int reads = 0, missing = 0, torn = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < end) {
    std::string s;
    if (!platform::readFile(target, s))
      ++missing;
    else if (!whole(s))
      ++torn;
    ++reads;
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // True only if the signal ended the child. Had a write or replacement failed, the child would
  // have exited with 3, and the raw status printed here would be 768 (3 shifted left by 8) on
  // Linux.
  EXPECT_TRUE(WIFSIGNALED(status)) << "the replacing child stopped by itself: " << status;
  // Guards against an empty success: with hardly any reads, zero missing and zero torn would prove
  // nothing.
  EXPECT_GT(reads, 100);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(torn, 0);
  std::string s;
  // Reads once more after the kill, since the child may have died between any two steps of a
  // replacement.
  ASSERT_TRUE(platform::readFile(target, s));
  EXPECT_TRUE(whole(s));
  // The backup is refreshed by unlink + link, so the kill may catch it missing, never torn.
  if (withBackup && platform::readFile(backup, s)) {
    EXPECT_TRUE(whole(s));
  }
}

// Runs the test once with a backup path and once with an empty one, and names the two runs so that
// a failure tells which it was.
INSTANTIATE_TEST_SUITE_P(Backup, ReplaceUnderKill, ::testing::Bool(), [](const auto& info) {
  return info.param ? "WithBackup" : "WithoutBackup";
});

TEST_F(Files, CopiesKeepDataModeAndTime) {
  Error err;
  testsupport::writeFile(path("src/prog"), "#!/bin/sh\n");
  ::chmod(path("src/prog").c_str(), 0750);
  // The first entry is the access time, the second the modification time. A fixed moment in the
  // past tells a preserved time from the current time a plain new file would get.
  struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ::utimensat(AT_FDCWD, path("src/prog").c_str(), times, 0);

  // Neither deep nor deep/er exists yet, so the copy also has to create the parent folders of its
  // target.
  ASSERT_TRUE(platform::shellCopy(path("src/prog"), path("deep/er/prog"), &err)) << err.message();
  EXPECT_EQ(testsupport::readFile(path("deep/er/prog")), "#!/bin/sh\n");
  EXPECT_EQ(modeOf(path("deep/er/prog")), 0750);
  EXPECT_EQ(platform::fileModifiedTime(path("deep/er/prog")), 1600000000);

  // The third argument is what decides about an existing target: true refuses with an "exists"
  // error, false overwrites, as the call below does.
  EXPECT_FALSE(platform::copyFile(path("src/prog"), path("deep/er/prog"), true, &err));
  EXPECT_TRUE(err.isExists());
  testsupport::writeFile(path("other"), "x");
  ASSERT_TRUE(platform::copyFile(path("other"), path("deep/er/prog"), false, &err))
      << err.message();
  EXPECT_EQ(testsupport::readFile(path("deep/er/prog")), "x");

  // A copy onto itself (or a hard link of itself) must not truncate the source.
  ASSERT_EQ(::link(path("other").c_str(), path("other.link").c_str()), 0);
  // The hard link has another name but is the same file, so comparing path strings would catch
  // "other" and miss "other.link". Opening such a target with truncation would empty the source
  // before a byte was read.
  for (const char* self : {"other", "other.link"}) {
    EXPECT_FALSE(platform::copyFile(path("other"), path(self), false, &err)) << self;
    EXPECT_TRUE(err.isBusy()) << self << ": " << err.message();
    EXPECT_FALSE(platform::shellCopy(path("other"), path(self), &err)) << self;
  }
  EXPECT_EQ(testsupport::readFile(path("other")), "x");
}

// A shared file gets the bytes and the mode of its source without a copy; an existing
// target, a folder or a missing source make nothing and leave the target as it was.
TEST_F(Files, ShareFileDataGivesTheBytesWithoutACopyOrFails) {
  Error err;
  testsupport::writeFile(path("a/quillet.exe"), std::string(300000, 'q'));
  ::chmod(path("a/quillet.exe").c_str(), 0755);
  ASSERT_TRUE(platform::shareFileData(path("a/quillet.exe"), path("quillet.exe.tmp"), &err))
      << err.message();
  EXPECT_EQ(testsupport::readFile(path("quillet.exe.tmp")), std::string(300000, 'q'));
  EXPECT_EQ(modeOf(path("quillet.exe.tmp")), 0755);
  struct stat a, b;
  ASSERT_EQ(::stat(path("a/quillet.exe").c_str(), &a), 0);
  ASSERT_EQ(::stat(path("quillet.exe.tmp").c_str(), &b), 0);
  // Where this file system clones data the result is a file of its own; elsewhere it
  // is the same file under a second name (not a copy).
  bool clona = false;
  {
    testsupport::writeFile(path("sonda.a"), "x");
    const int fa = ::open(path("sonda.a").c_str(), O_RDONLY);
    const int fb = ::open(path("sonda.b").c_str(), O_WRONLY | O_CREAT, 0600);
    clona = fa >= 0 && fb >= 0 && ::ioctl(fb, FICLONE, fa) == 0;
    ::close(fa);
    ::close(fb);
  }
  if (clona) {
    EXPECT_NE(a.st_ino, b.st_ino);
  } else {
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(b.st_nlink, 2u);
  }

  testsupport::writeFile(path("existe"), "antes");
  platform::createDirectories(path("pasta"));
  struct Caso {
    const char* from;
    const char* to;
  } casos[] = {{"a/quillet.exe", "existe"}, {"pasta", "novo1"}, {"falta", "novo2"}};
  for (const auto& c : casos) {
    EXPECT_FALSE(platform::shareFileData(path(c.from), path(c.to), &err)) << c.from;
    EXPECT_FALSE(err.ok()) << c.from;
  }
  EXPECT_EQ(testsupport::readFile(path("existe")), "antes");
  EXPECT_FALSE(platform::pathExists(path("novo1")));
  EXPECT_FALSE(platform::pathExists(path("novo2")));
}

TEST_F(Files, ShellCopyCopiesAFolderButNeverIntoItself) {
  Error err;
  testsupport::writeFile(path("tree/a/one"), "1");
  testsupport::writeFile(path("tree/two"), "2");
  ASSERT_TRUE(platform::shellCopy(path("tree"), path("copy/tree"), &err)) << err.message();
  EXPECT_EQ(testsupport::readFile(path("copy/tree/a/one")), "1");
  EXPECT_EQ(testsupport::readFile(path("copy/tree/two")), "2");
  // The target lies inside the source, so a naive recursive copy would meet its own output and
  // keep descending. The refusal must also come before anything is created, hence the check that
  // inner does not exist.
  EXPECT_FALSE(platform::shellCopy(path("tree"), path("tree/a/inner"), &err));
  EXPECT_FALSE(testsupport::exists(path("tree/a/inner")));
}

// The shell's copy overwrites a read-only target, as it does on Windows; the user's
// own read-only file is no exception (the part runs as nobody, for whom the mark holds).
TEST_F(Files, ShellCopyOverwritesAReadOnlyTarget) {
  ::chmod(root().c_str(), 0755);
  testsupport::writeFile(path("tmp/new"), "new");
  ::chmod(path("tmp").c_str(), 0777);
  ::chmod(path("tmp/new").c_str(), 0644);
  const std::string failures = testsupport::asNobody([&] {
    std::string out;
    if (!platform::writeFile(path("tmp/target"), "old")) return std::string("no target");
    platform::setReadOnly(path("tmp/target"), true);
    Error err;
    if (!platform::shellCopy(path("tmp/new"), path("tmp/target"), &err))
      out += "shellCopy: " + std::to_string(err.code()) + " " + err.message() + "\n";
    std::string data;
    platform::readFile(path("tmp/target"), data);
    if (data != "new") out += "target holds " + data + "\n";
    return out;
  });
  EXPECT_EQ(failures, "");
}

TEST_F(Files, EveryoneFullControlKeepsProgramsRunnable) {
  testsupport::writeFile(path("doc"), "d");
  testsupport::writeFile(path("prog"), "p");
  ::chmod(path("doc").c_str(), 0600);
  ::chmod(path("prog").c_str(), 0700);
  platform::createDirectories(path("dir"));
  ::chmod(path("dir").c_str(), 0700);
  for (const char* p : {"doc", "prog", "dir"})
    EXPECT_TRUE(platform::grantEveryoneFullControl(path(p))) << p;
  // Read and write are given to all, but execute only where it already was: 0600 becomes 0666,
  // while 0700 becomes 0777. The folder needs its execute bits, without which others could not
  // enter it.
  EXPECT_EQ(modeOf(path("doc")), 0666);
  EXPECT_EQ(modeOf(path("prog")), 0777);
  EXPECT_EQ(modeOf(path("dir")), 0777);
}

// The names granted sit in folders every user may write: one that is a symbolic link
// (to a file or a folder) is refused and what it points at keeps its mode.
TEST_F(Files, EveryoneFullControlNeverFollowsALink) {
  testsupport::writeFile(path("alvo/segredo"), "s");
  ::chmod(path("alvo/segredo").c_str(), 0600);
  ::chmod(path("alvo").c_str(), 0700);
  ASSERT_EQ(::symlink(path("alvo/segredo").c_str(), path("tn.json").c_str()), 0);
  ASSERT_EQ(::symlink(path("alvo").c_str(), path("12-Matriz").c_str()), 0);
  for (const char* p : {"tn.json", "12-Matriz"}) {
    Error e;
    EXPECT_FALSE(platform::grantEveryoneFullControl(path(p), &e)) << p;
    EXPECT_FALSE(e.ok()) << p;
  }
  EXPECT_EQ(modeOf(path("alvo/segredo")), 0600);
  EXPECT_EQ(modeOf(path("alvo")), 0700);
}

TEST_F(Files, MissingPathsFailWithNotFound) {
  // The parent folder is missing too. Otherwise the operations that create files, such as
  // writeFile, CreateNew and the lock, would simply succeed.
  const std::string m = path("missing/x");
  std::string data;
  std::vector<platform::DirEntry> entries;
  platform::File f;
  platform::LockFile lock;
  // Wraps calls of different shapes in one signature, so that a single loop can check them all.
  // Results that are optionals are reduced to has_value().
  struct Case {
    const char* name;
    std::function<bool(Error*)> op;
  } cases[] = {
      {"readFile", [&](Error* e) { return platform::readFile(m, data, e); }},
      {"writeFile", [&](Error* e) { return platform::writeFile(m, "x", e); }},
      {"fileSize", [&](Error* e) { return platform::fileSize(m, e).has_value(); }},
      {"removeFile", [&](Error* e) { return platform::removeFile(m, e); }},
      {"removeDirectory", [&](Error* e) { return platform::removeDirectory(m, e); }},
      {"removeTree", [&](Error* e) { return platform::removeTree(m, e); }},
      {"listDirectory", [&](Error* e) { return platform::listDirectory(m, entries, e); }},
      {"File::open", [&](Error* e) { return f.open(m, platform::File::Mode::Read, e); }},
      {"File::open new", [&](Error* e) { return f.open(m, platform::File::Mode::CreateNew, e); }},
      {"moveNoReplace", [&](Error* e) { return platform::moveNoReplace(m, path("y"), e); }},
      {"moveReplaceDurable",
       [&](Error* e) { return platform::moveReplaceDurable(m, path("y"), e); }},
      {"replaceFile target", [&](Error* e) { return platform::replaceFile(m, path("y"), "", e); }},
      {"copyFile", [&](Error* e) { return platform::copyFile(m, path("y"), false, e); }},
      {"shellCopy", [&](Error* e) { return platform::shellCopy(m, path("y"), e); }},
      {"grantEveryoneFullControl",
       [&](Error* e) { return platform::grantEveryoneFullControl(m, e); }},
      {"setReadOnly", [&](Error* e) { return platform::setReadOnly(m, true, e); }},
      {"canOpenForWrite", [&](Error* e) { return platform::canOpenForWrite(m, e); }},
      {"LockFile", [&](Error* e) { return lock.tryLock(m, e); }},
  };
  // With y present, the missing path is the only thing wrong in each case. moveNoReplace must
  // report the missing source and not the existing target, and the replaceFile case has a valid
  // replacement. The read after the loop shows that no failed call touched y.
  testsupport::writeFile(path("y"), "y");
  for (const auto& c : cases) {
    // A fresh Error for each case, so that one operation's error cannot stand in for another that
    // failed to set its own.
    Error err;
    EXPECT_FALSE(c.op(&err)) << c.name;
    EXPECT_TRUE(err.isNotFound()) << c.name << ": " << err.code() << " " << err.message();
    EXPECT_FALSE(err.message().empty()) << c.name;
  }
  EXPECT_EQ(testsupport::readFile(path("y")), "y");
  EXPECT_FALSE(platform::fileExists(m));
  EXPECT_FALSE(platform::pathExists(m));
  EXPECT_FALSE(platform::fileModifiedTime(m).has_value());
}

// Runs fn in a child process as an unprivileged user (nobody when we are root);
// fn returns the failures it saw, one per line.
std::string runUnprivileged(const std::function<std::string()>& fn) {
  return testsupport::asNobody(fn);
}

TEST_F(Files, UnreadableAndReadOnlyPathsFailWithAccessDenied) {
  ::chmod(root().c_str(), 0755);
  testsupport::writeFile(path("secret"), "s");
  ::chmod(path("secret").c_str(), 0000);
  testsupport::writeFile(path("ro"), "r");
  ::chmod(path("ro").c_str(), 0444);
  // The file itself is writable by everyone and only its folder is closed. Removing or renaming an
  // entry depends on the folder's permission, so the refusals below must come from rodir and not
  // from the file's mode.
  testsupport::writeFile(path("rodir/inside"), "i");
  ::chmod(path("rodir/inside").c_str(), 0666);
  ::chmod(path("rodir").c_str(), 0555);
  ::chmod(path("tmp").c_str(), 0777);
  testsupport::writeFile(path("tmp/mine"), "m");
  ::chmod(path("tmp/mine").c_str(), 0666);

  // Read here in the parent, because inside the child the user is already the unprivileged one.
  const bool ranAsRoot = ::geteuid() == 0;
  // The checks run in another process, where a failed EXPECT would be recorded in the child's
  // memory and lost. The lambda therefore collects failures as text, and an empty string means
  // that every case behaved.
  std::string failures = runUnprivileged([&] {
    std::string out, data;
    std::vector<platform::DirEntry> entries;
    platform::File f;
    platform::LockFile lock;
    struct Case {
      const char* name;
      std::function<bool(Error*)> op;
    } cases[] = {
        {"readFile unreadable",
         [&](Error* e) { return platform::readFile(path("secret"), data, e); }},
        {"copyFile unreadable",
         [&](Error* e) { return platform::copyFile(path("secret"), path("tmp/c"), false, e); }},
        {"shellCopy unreadable",
         [&](Error* e) { return platform::shellCopy(path("secret"), path("tmp/c"), e); }},
        {"writeFile read-only", [&](Error* e) { return platform::writeFile(path("ro"), "x", e); }},
        {"File::open read-only",
         [&](Error* e) { return f.open(path("ro"), platform::File::Mode::ReadWrite, e); }},
        {"canOpenForWrite read-only",
         [&](Error* e) { return platform::canOpenForWrite(path("ro"), e); }},
        {"writeFile in read-only folder",
         [&](Error* e) { return platform::writeFile(path("rodir/new"), "x", e); }},
        {"createDirectories in read-only folder",
         [&](Error* e) { return platform::createDirectories(path("rodir/sub/deeper"), e); }},
        {"removeFile in read-only folder",
         [&](Error* e) { return platform::removeFile(path("rodir/inside"), e); }},
        {"moveNoReplace out of read-only folder",
         [&](Error* e) {
           // Source side closed, target side open. The next case turns this round, so both
           // folders' permissions are covered.
           return platform::moveNoReplace(path("rodir/inside"), path("tmp/moved"), e);
         }},
        {"moveNoReplace into read-only folder",
         [&](Error* e) {
           return platform::moveNoReplace(path("tmp/mine"), path("rodir/moved"), e);
         }},
        {"moveReplaceDurable into read-only folder",
         [&](Error* e) {
           return platform::moveReplaceDurable(path("tmp/mine"), path("rodir/inside"), e);
         }},
        {"replaceFile in read-only folder",
         [&](Error* e) {
           return platform::replaceFile(path("rodir/inside"), path("tmp/mine"), "", e);
         }},
        {"replaceFile backup in read-only folder",
         [&](Error* e) {
           // Here the target's folder is writable and only the backup's is not. The call must fail
           // without replacing the target, which the final read of tmp/mine as "m" confirms.
           return platform::replaceFile(path("tmp/mine"), path("rodir/inside"), path("rodir/bak"),
                                        e);
         }},
        {"LockFile in read-only folder",
         [&](Error* e) { return lock.tryLock(path("rodir/x.lock"), e); }},
        {"removeTree read-only folder",
         [&](Error* e) { return platform::removeTree(path("rodir"), e); }},
    };
    // Changing the permissions of another user's file (only when the files are root's).
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // An owner may change the mode of their own files even when these are read-only. Without root
    // the child owns them and both calls would succeed, so the cases are added only when root
    // created the files.
    if (ranAsRoot) {
      all.push_back({"setReadOnly not owner",
                     [&](Error* e) { return platform::setReadOnly(path("ro"), false, e); }});
      all.push_back({"grant not owner",
                     [&](Error* e) { return platform::grantEveryoneFullControl(path("ro"), e); }});
    }
    for (const auto& c : all) {
      Error err;
      if (c.op(&err)) {
        out += std::string(c.name) + ": succeeded\n";
      } else if (!err.isAccessDenied() || err.isBusy() || err.message().empty()) {
        out += std::string(c.name) + ": " + std::to_string(err.code()) + " " + err.message() + "\n";
      }
    }
    if (!platform::isReadOnly(path("ro"))) out += "isReadOnly false\n";
    if (platform::isAdmin()) out += "isAdmin true\n";
    return out;
  });
  EXPECT_EQ(failures, "");
  // Of all the refused moves, replacements and removals, none may have changed either file,
  // including removeTree, which could have emptied the folder before failing.
  EXPECT_EQ(testsupport::readFile(path("rodir/inside")), "i");
  EXPECT_EQ(testsupport::readFile(path("tmp/mine")), "m");
}

}  // namespace
