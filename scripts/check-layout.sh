#!/usr/bin/env bash
# Fails when a file of src/ outside a posix/ or win32/ folder includes a system header
# or tests for the system (docs/layout.md).
set -euo pipefail
cd "$(dirname "$0")/.."
pattern='#\s*if(def|ndef)?\s*\(?\s*(!\s*)?(defined\s*\(?)?\s*_WIN(32|64)|#\s*include\s*<(unistd|fcntl|windows|winsock2|ws2tcpip|winhttp|shlobj|dirent|poll|pwd|grp|dlfcn|signal|spawn|netdb|ifaddrs|bcrypt)\.h>|#\s*include\s*<(sys|arpa|netinet|net)/'
bad=$(git grep -lE "$pattern" -- src | grep -vE '(^|/)(posix|win32)/' || true)
if [ -n "$bad" ]; then
  echo "check-layout: system code outside a posix/ or win32/ folder:"
  for f in $bad; do git grep -nE "$pattern" -- "$f" | sed 's/^/  /'; done
  exit 1
fi
echo "check-layout: system code only in posix/ and win32/ folders"
