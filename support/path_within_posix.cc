#include <climits>
#include <cstdlib>
#include <string>

#include "support/characters.h"
#include "support/path_within.h"
#include "support/platform.h"

namespace {

// The tool's path (backslash separators) as a host path, as the platform
// maps it: only a backslash that is a character of its own.
std::string HostForm(const std::string& path) {
  std::string host = path;
  Platform& platform = TheRealPlatform();
  for (std::size_t i = 0; i < host.size(); i = CharacterEnd(platform, host, i)) {
    if (host[i] == '\\') host[i] = '/';
  }
  return host;
}

// The real path of an existing folder, links resolved; "" when there is
// none.
std::string RealFolderPath(const std::string& host) {
  char buffer[PATH_MAX];
  if (realpath(host.c_str(), buffer) == nullptr) return std::string();
  std::string path = buffer;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool FileIsWithin(const std::string& path, const std::string& folder) {
  const std::string host = HostForm(path);
  const std::size_t slash = host.rfind('/');
  // Every '/' of the host form is a separator of its own.
  const std::string parent = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : host.substr(0, slash);
  const std::string inner = RealFolderPath(parent + "/");
  const std::string outer = RealFolderPath(HostForm(folder) + "/");
  if (inner.empty() || outer.empty()) return false;
  if (outer == "/") return true;
  return inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || inner[outer.size()] == '/');
}
