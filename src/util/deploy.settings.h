#pragma once
// Deployment settings: the values of the maker's deployment that are not part of the
// program (cloud host names, signing keys, echo URLs, address lists). They come from
// the file "tarnis.settings" beside the executable (or the file named by the
// environment variable TARNIS_SETTINGS_FILE): one "name=value" per line, '#' starts a
// comment line, blanks around name and value are dropped, names compared without case.
// The environment variable TARNIS_SETTING_<NAME> (name upper-cased, '.' and '-' as
// '_') overrides a single value. Every built-in default is empty. See docs/settings.md.
#include <string>
#include <vector>

namespace deploy {

// The value of a setting, "" when it is not set. Thread-safe; the file is read once
// per process (reload() reads it again, for tests).
std::string setting(const std::string& name);
// A list setting: the value split at ',' with blanks trimmed and empty items dropped.
std::vector<std::string> settingList(const std::string& name);
void reload();

}  // namespace deploy
