#include "platform/files/file_name.h"

#include <cctype>

namespace kuvo::table {
namespace {

std::size_t lastComponentStart(const std::string& name) {
  auto slash = name.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::string withDefaultExtension(const std::string& name, const std::string& ext) {
  if (name.empty()) return name;
  std::size_t start = lastComponentStart(name);
  if (name.find('.', start) != std::string::npos) return name;
  if (start == name.size()) return name;  // a folder name: leave it to fail
  return name + ext;
}

std::string withExtension(const std::string& name, const std::string& ext) {
  std::size_t start = lastComponentStart(name);
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot < start) return name + ext;
  return name.substr(0, dot) + ext;
}

std::string folderOf(const std::string& path) {
  std::size_t start = lastComponentStart(path);
  if (start == 0) return ".";
  if (start == 1) return "/";
  return path.substr(0, start - 1);
}

std::string baseNameOf(const std::string& path) {
  std::string name = path.substr(lastComponentStart(path));
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

bool sameNameIgnoringCase(system::Environment& env, const std::string& a, const std::string& b) {
  if (!sameIgnoringCase(a.substr(lastComponentStart(a)), b.substr(lastComponentStart(b)))) return false;
  const std::string fa = folderOf(a), fb = folderOf(b);
  if (fa == fb) return true;
  auto ia = env.infoAt(fa), ib = env.infoAt(fb);
  return ia && ib && ia->sameFileAs(*ib);
}

std::string resolveExisting(system::Environment& env, const std::string& name) {
  if (name.empty() || env.infoAt(name)) return name;
  std::size_t start = lastComponentStart(name);
  std::string base = name.substr(start);
  std::string folder = folderOf(name);
  std::string match;
  int matches = 0;
  for (const std::string& entry : env.listFolder(folder)) {
    if (sameIgnoringCase(entry, base)) {
      match = entry;
      ++matches;
    }
  }
  if (matches != 1) return name;
  return name.substr(0, start) + match;
}

}  // namespace kuvo::table
