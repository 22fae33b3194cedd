#pragma once
// The text output of a windowed program started from a console. A Windows program of
// the GUI subsystem starts without standard streams, and what it prints is lost; the
// modes that answer on the command line (usage, version, unattended install) call this
// first so that their lines reach the console of the program that started them.
namespace platform {

// When standard output or standard error leads nowhere and the starting process has a
// console, joins that console and points those streams (the C runtime's and the
// system's, which started programs inherit) at it; the console reads UTF-8 for the
// length of the run, from those streams and from streams that were on a console
// already. Streams redirected to a file or a pipe stay as they are. True when a stream
// writes to a console now; false with nothing changed when there is no console to join
// or nothing to do. Main thread, before anything is printed. POSIX
// programs always have their streams: there it does nothing and answers false.
bool useParentConsole();

}  // namespace platform
