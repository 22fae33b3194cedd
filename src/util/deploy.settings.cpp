/*
 * Looks up named settings, first in the environment and then in a settings file of name=value
 * lines. The file is read on the first lookup that the environment does not answer and kept in one
 * Store, whose mutex guards both lookups and reload. Lists and the table of retired names are
 * built on top of setting, so the same precedence applies to them.
 */
#include "util/deploy.settings.h"

#include <map>
#include <mutex>
#include <sstream>

#include "platform/platform.h"
#include "util/text.h"

namespace deploy {
namespace {

// Dots and dashes both become underscores, so "a.b" and "a-b" share one variable, ending in A_B.
std::string envName(const std::string& name) {
  std::string out = "TARNIS_SETTING_";
  for (char c : name) out += (c == '.' || c == '-') ? '_' : text::upperAscii(c);
  return out;
}

struct Store {
  std::mutex mu;
  bool loaded = false;
  std::map<std::string, std::string> values;  // lower-case names

  // The caller must hold mu. A file that cannot be read leaves no values but still counts as
  // loaded, so it is not tried again until reload.
  void loadLocked() {
    values.clear();
    std::string file = platform::getEnv("TARNIS_SETTINGS_FILE").value_or("");
    if (file.empty())
      file = platform::joinPath(platform::extractFilePath(platform::executablePath()),
                                "tarnis.settings");
    std::string text;
    if (platform::readFile(file, text)) {
      // A text editor's UTF-8 mark would otherwise become part of the first name.
      if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
      std::istringstream in(text);
      std::string line;
      while (std::getline(in, line)) {
        std::string t = text::trim(line, text::kBlanksAndBreaks);
        if (t.empty() || t[0] == '#') continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first '=', so "Key = a=b" stores "a=b" under "key". A repeated name keeps
        // its last value.
        values[text::lower(text::trim(t.substr(0, eq), text::kBlanksAndBreaks))] =
            text::trim(t.substr(eq + 1), text::kBlanksAndBreaks);
      }
    }
    loaded = true;
  }
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

std::string setting(const std::string& name) {
  if (auto env = platform::getEnv(envName(name))) return *env;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.loaded) s.loadLocked();
  auto it = s.values.find(text::lower(name));
  return it == s.values.end() ? std::string() : it->second;
}

std::vector<std::string> settingList(const std::string& name) {
  std::vector<std::string> out;
  for (std::string item : text::split(setting(name), ',')) {
    item = text::trim(item, text::kBlanksAndBreaks);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// With the item "old>new", the value " OLD " becomes "new". An item without '>' or with nothing
// after it yields the kCloudHost setting. Blank or unlisted values return unchanged, and the first
// match wins.
std::string renameRetired(const std::string& value, const char* tableSetting) {
  if (text::trim(value, text::kBlanksAndBreaks).empty()) return value;
  for (const auto& item : settingList(tableSetting)) {
    size_t gt = item.find('>');
    std::string oldName = text::trim(item.substr(0, gt), text::kBlanksAndBreaks);
    if (oldName.empty() ||
        text::lower(oldName) != text::lower(text::trim(value, text::kBlanksAndBreaks)))
      continue;
    std::string newName = gt == std::string::npos
                              ? std::string()
                              : text::trim(item.substr(gt + 1), text::kBlanksAndBreaks);
    return newName.empty() ? setting(kCloudHost) : newName;
  }
  return value;
}

void reload() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  s.loadLocked();
}

}  // namespace deploy
