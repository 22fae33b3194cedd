// The half of the processes that is the same on every system: what shellOpen accepts
// (the verbs, an empty file, a missing folder or program and the answers for them),
// whether a file is run or handed to the opener, the program's arguments and folder,
// and the pids a termination accepts. Starting and ending processes is the backends'
// (process_backend.h).
#include <string>
#include <vector>

#include "platform/errors_backend.h"
#include "platform/platform.h"
#include "platform/process_backend.h"
#include "platform/text.h"

namespace platform {

int shellOpen(const std::string& verb, const std::string& file, const std::string& params,
              const std::string& dir, bool show) {
  using namespace shellAnswer;
  const std::string v = text::upper(verb);
  if (!v.empty() && v != "OPEN" && v != "EDIT") return kNoAssociation;
  if (file.empty()) return kFileNotFound;
  if (!dir.empty() && !directoryExists(dir)) return kPathNotFound;
  const std::string program = v == "EDIT" ? file : processbackend::findProgram(file);
  if (!fileExists(program) && !directoryExists(program)) {
    // As the shell answers: a missing file in a folder that is there, or a missing folder.
    const std::string parent = excludeTrailingSep(extractFilePath(program));
    return parent.empty() || directoryExists(parent) ? kFileNotFound : kPathNotFound;
  }
  const std::string full = absolutePath(program);
  if (v == "EDIT" || directoryExists(program) || !processbackend::isProgram(program))
    return processbackend::openDocument(v, full, params, dir, show);
  std::vector<std::string> args{full};
  for (auto& a : splitCommandLine(params)) args.push_back(std::move(a));
  return processbackend::startProgram(
      args, dir.empty() ? excludeTrailingSep(extractFilePath(full)) : dir, show);
}

bool terminateProcess(int pid, Error* err) {
  if (pid <= 0) {
    if (err) *err = errorsbackend::faultError(errorsbackend::Fault::InvalidArgument);
    return false;
  }
  Error e;
  const bool ok = processbackend::terminate(pid, &e);
  if (err) *err = ok ? Error() : e;
  return ok;
}

}  // namespace platform
