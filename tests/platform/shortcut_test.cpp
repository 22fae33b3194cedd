// The POSIX backend's launcher command line (the window's shortcut tests check the
// written launchers themselves).
#include <gtest/gtest.h>

#include "platform/posix/shortcut_posix.h"

namespace {

TEST(LauncherExec, QuotesReservedCharactersAsDesktopEntriesNeedIt) {
  EXPECT_EQ(platform::posix::desktopExecLine("/opt/my app/t.exe", "-f"),
            "\"/opt/my app/t.exe\" -f");
  EXPECT_EQ(platform::posix::desktopExecLine("/t", "c:\\x\\ $HOME `a` it's"),
            "/t \"c:\\\\x\\\\\" \"\\$HOME\" \"\\`a\\`\" \"it's\"");
  EXPECT_EQ(platform::posix::desktopExecLine("/t", "\"a\\\"b\""), "/t \"a\\\"b\"");
}

}  // namespace
