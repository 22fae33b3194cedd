#include "util/deploy.settings.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/central.h"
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

constexpr std::uint64_t kMaxFileBytes = 1 << 20;

struct Store {
  std::mutex mu;
  bool loaded = false;
  std::map<std::string, std::string> values;  // lower-case names

  // One settings file read into the values; a later file wins over an earlier one.
  void readFileLocked(const std::string& file) {
    if (file.empty()) return;
    // Settings files are a few lines: a file past the bound is not ours to read.
    auto size = platform::fileSize(file);
    if (!size) return;
    if (*size > kMaxFileBytes) {
      platform::debugOutput("tarnis.settings: " + file + " is larger than " +
                            std::to_string(kMaxFileBytes) + " bytes and was not read");
      return;
    }
    std::string text;
    if (!platform::readFile(file, text) || text.size() > kMaxFileBytes) return;
    // A text editor's UTF-8 mark would otherwise become part of the first name.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      std::string t = text::trim(line, text::kBlanksAndBreaks);
      if (t.empty() || t[0] == '#') continue;
      size_t eq = t.find('=');
      if (eq == std::string::npos) continue;
      values[text::lower(text::trim(t.substr(0, eq), text::kBlanksAndBreaks))] =
          text::trim(t.substr(eq + 1), text::kBlanksAndBreaks);
    }
  }

  // The layers from the lowest: the machine's policy values and central file, then the
  // file beside the program (or TARNIS_SETTINGS_FILE); the environment is asked first
  // by setting() and so wins over all of them.
  void loadLocked() {
    values.clear();
    for (const auto& [name, value] : platform::policySettings())
      values[text::lower(text::trim(name, text::kBlanksAndBreaks))] =
          text::trim(value, text::kBlanksAndBreaks);
    readFileLocked(platform::centralSettingsFile());
    std::string file = platform::getEnv("TARNIS_SETTINGS_FILE").value_or("");
    if (file.empty())
      file = platform::joinPath(platform::extractFilePath(platform::executablePath()),
                                "tarnis.settings");
    readFileLocked(file);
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

bool settingFlag(const std::string& name, bool pbolPadrao) {
  const std::string v = text::lower(text::trim(setting(name), text::kBlanksAndBreaks));
  for (const char* no : {"0", "off", "false", "no", "nao", "n\xC3\xA3o", "n\xC3\x83o"})
    if (v == no) return false;
  for (const char* yes : {"1", "on", "true", "yes", "sim"})
    if (v == yes) return true;
  return pbolPadrao;
}

void reload() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  s.loadLocked();
}

}  // namespace deploy
