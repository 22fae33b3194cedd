#include "util/deploy.settings.h"

#include <cctype>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/platform.h"

namespace deploy {
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string envName(const std::string& name) {
  std::string out = "TARNIS_SETTING_";
  for (char c : name) out += (c == '.' || c == '-') ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

struct Store {
  std::mutex mu;
  bool loaded = false;
  std::map<std::string, std::string> values;  // lower-case names

  void loadLocked() {
    values.clear();
    std::string file = platform::getEnv("TARNIS_SETTINGS_FILE").value_or("");
    if (file.empty()) file = platform::joinPath(platform::extractFilePath(platform::executablePath()), "tarnis.settings");
    std::string text;
    if (platform::readFile(file, text)) {
      std::istringstream in(text);
      std::string line;
      while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        values[lower(trim(t.substr(0, eq)))] = trim(t.substr(eq + 1));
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
  auto it = s.values.find(lower(name));
  return it == s.values.end() ? std::string() : it->second;
}

std::vector<std::string> settingList(const std::string& name) {
  std::vector<std::string> out;
  std::istringstream in(setting(name));
  std::string item;
  while (std::getline(in, item, ',')) {
    item = trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

std::string renameRetired(const std::string& value, const char* tableSetting) {
  if (trim(value).empty()) return value;
  for (const auto& item : settingList(tableSetting)) {
    size_t gt = item.find('>');
    std::string oldName = trim(item.substr(0, gt));
    if (oldName.empty() || lower(oldName) != lower(trim(value))) continue;
    std::string newName = gt == std::string::npos ? std::string() : trim(item.substr(gt + 1));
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
