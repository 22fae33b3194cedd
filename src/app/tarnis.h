#pragma once
// The process entry of the installer: self-placement and restart, the self-update
// thread, the silent hand-off to Quillet, the window, the end.
#include <functional>
#include <string>
#include <vector>

// Runs the whole entry sequence once; args are the command-line parameters (without
// the program path). Returns the process exit code.
int tarnisExecuta(const std::vector<std::string>& args);

// The window step: the Qt view installs it (the hand-off path never loads the
// toolkit). Without one, the window step only logs.
void setPassoJanela(std::function<int()> pfnJanela);

// Whether the window step could show its window (false with the reason); the Qt view
// installs it. The launcher asks it before handing over to the placed copy, which
// would otherwise end unseen; without one the launcher does not ask.
void setVerificaJanela(std::function<bool(std::string&)> pfnVerifica);

// The parameters given to Quillet at the hand-off, built from the joined parameters.
std::string parametrosQuillet(const std::string& pstrParametros);
