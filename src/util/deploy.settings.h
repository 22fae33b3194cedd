#pragma once
// Deployment settings: the values of the maker's deployment that are not part of the
// program (cloud host names, signing keys, echo URLs, address lists) and the
// administrator's choices (self-update, the common folder's group). They come, each
// layer over the one before: from the machine's central settings (the policy key on
// Windows, /etc/tarnis/tarnis.settings on POSIX; platform/central.h), from the file
// "tarnis.settings" beside the executable (or the file named by the environment
// variable TARNIS_SETTINGS_FILE), and from the environment variable
// TARNIS_SETTING_<NAME> (name upper-cased, '.' and '-' as '_'). Files: one
// "name=value" per line, '#' starts a comment line, blanks around name and value are
// dropped, names compared without case. Every built-in default is empty. See
// docs/settings.md.
#include <string>
#include <vector>

namespace deploy {

// The value of a setting, "" when it is not set. Thread-safe; the file is read once
// per process (reload() reads it again, for tests).
std::string setting(const std::string& name);
// A list setting: the value split at ',' with blanks trimmed and empty items dropped.
std::vector<std::string> settingList(const std::string& name);
void reload();
// A yes/no setting: "0", "off", "false", "no", "nao", "não" are no, "1", "on", "true",
// "yes", "sim" are yes (case ignored); anything else, and unset, gives pbolPadrao.
bool settingFlag(const std::string& name, bool pbolPadrao);

// Names of the settings (docs/settings.md gives their roles and forms).
// The host of the maker's cloud communication services (also the host of its cloud
// services: contract directory and update service).
inline constexpr const char* kCloudHost = "cloud.host";
// Retired names of that host: a list of "old" or "old>new" items (new defaults to
// kCloudHost). kCloudHostRetired applies to stored addresses ("ip" keys),
// kCloudHostRetiredDns to stored host names (the old dynamic-DNS name).
inline constexpr const char* kCloudHostRetired = "cloud.host.retired";
inline constexpr const char* kCloudHostRetiredDns = "cloud.host.retired.dns";
// The database mirror's file-transfer host, and the mirror's former host name.
inline constexpr const char* kMirrorFtpHost = "mirror.ftp.host";
inline constexpr const char* kMirrorHostRetired = "mirror.host.retired";
// Built-in signing keys (64 hexadecimal digits each): contract directory service,
// update service, remote-execution service; the default JWT signing key of the HTTP
// layer; the token HMAC key.
inline constexpr const char* kWsKeyJWT = "wsKeyJWT";
inline constexpr const char* kSawKeyJWT = "sawKeyJWT";
inline constexpr const char* kHttpKeyJWT = "httpKeyJWT";
inline constexpr const char* kJwtKeyDefault = "jwtKeyDefault";
inline constexpr const char* kTokenHmacKey = "tokenHmacKey";
// The background self-update of the installer (a yes/no setting, default yes). The
// Debian package turns it off: there the package manager replaces the program.
inline constexpr const char* kAutoUpdate = "autoupdate";
// A group of the machine (POSIX also a group id): when set, the common folder and
// what the program makes in it belong to that group and only its members may change
// them, instead of the everyone-rights.
inline constexpr const char* kCommonFolderGroup = "common.folder.group";
// Public-address echo service URLs (a list, asked in order).
inline constexpr const char* kIpEchoUrls = "ip.externo.urls";
// The maker's public addresses (lists): second network, new servers, old servers.
// The combined list is the three together.
inline constexpr const char* kVorkelIpsNetwork2 = "vorkel.ips.network2";
inline constexpr const char* kVorkelIpsNew = "vorkel.ips.novos";
inline constexpr const char* kVorkelIpsOld = "vorkel.ips.antigos";

// The current name for `value` by a retired-names table setting: the table's new
// name when `value` equals one of its old names (case ignored), else `value`
// unchanged. An item without ">new" maps to setting(kCloudHost).
std::string renameRetired(const std::string& value, const char* tableSetting);

}  // namespace deploy
