// gui_probe's "resources" command: the resources built into an executable,
// read with the system's own resource functions, one fact a line.
#include "tests/gui/resources.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

#pragma pack(push, 1)
// Packed to one byte, an entry is 4 + 4 + 4 + 2 = 14 bytes, the size it has in the resource. With
// default alignment it would be 16, and every entry after the first would be read from the wrong
// offset.
struct GroupIconEntry {  // one image of an RT_GROUP_ICON resource
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// The lambda captures nothing, since the system takes a plain function pointer; the list travels
// through the LONG_PTR argument instead. A resource that is absent leaves the list empty, so its
// line holds the label alone.
void PrintLanguages(HMODULE module, LPCSTR type, LPCSTR name, const char* label) {
  std::vector<WORD> languages;
  EnumResourceLanguagesA(
      module, type, name,
      [](HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) -> BOOL {
        reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
        // TRUE keeps the enumeration going; FALSE would end it after the first language.
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&languages));
  std::printf("language %s", label);
  for (WORD language : languages) std::printf(" 0x%04x", language);
  std::printf("\n");
}

// Returns a copy, so the bytes stay valid after the module is freed. An empty string stands for a
// resource that is missing, cannot be loaded or has no bytes. FindResourceA wants the name before
// the type, the reverse of the enumeration call above.
std::string ResourceBytes(HMODULE module, LPCSTR type, LPCSTR name) {
  HRSRC found = FindResourceA(module, name, type);
  if (found == nullptr) return std::string();
  HGLOBAL loaded = LoadResource(module, found);
  const char* data = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  return data != nullptr ? std::string(data, SizeofResource(module, found)) : std::string();
}

void PrintIconGroup(HMODULE module) {
  std::string group = ResourceBytes(module, MAKEINTRESOURCEA(14), MAKEINTRESOURCEA(128));
  // A group starts with a header of three WORDs, 6 bytes, and the image count is the third of
  // them, at offset 4.
  if (group.size() < 6) {
    std::printf("icon 128 missing\n");
    return;
  }
  WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  std::printf("icon 128 images=%u\n", count);
  // The count comes from the file, so the size bounds the loop as well: with a count of 3 and only
  // 40 bytes, entries ending at 20 and 34 are printed and the third, ending at 48, is not.
  for (WORD i = 0; i < count && 6 + (i + 1) * sizeof(GroupIconEntry) <= group.size(); ++i) {
    const GroupIconEntry* e =
        reinterpret_cast<const GroupIconEntry*>(group.data() + 6 + i * sizeof(GroupIconEntry));
    // Width and height are single bytes as stored, and the icon format writes 256 as 0, so a
    // 256-pixel image prints as 0x0.
    std::printf("icon 128 image %ux%u bits=%u colours=%u\n", e->width, e->height, e->bitCount,
                e->colours);
  }
}

// Works from the path, not from a loaded module, because the version functions open the file
// themselves.
void PrintVersion(const char* path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) {
    std::printf("version missing\n");
    return;
  }
  std::vector<char> info(size);
  if (!GetFileVersionInfoA(path, 0, size, info.data())) return;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The pointers VerQueryValueA hands out point into info, which must therefore outlive each use
  // of them.
  if (VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    // Each DWORD carries two version numbers, the high word first: 0x00020005 prints as 2.5.
    auto part = [](DWORD word, bool high) {
      return static_cast<unsigned>(high ? HIWORD(word) : LOWORD(word));
    };
    std::printf(
        "version fixed file=%u.%u.%u.%u product=%u.%u.%u.%u os=0x%lx type=0x%lx flags=0x%lx\n",
        part(fixed->dwFileVersionMS, true), part(fixed->dwFileVersionMS, false),
        part(fixed->dwFileVersionLS, true), part(fixed->dwFileVersionLS, false),
        part(fixed->dwProductVersionMS, true), part(fixed->dwProductVersionMS, false),
        part(fixed->dwProductVersionLS, true), part(fixed->dwProductVersionLS, false),
        fixed->dwFileOS, fixed->dwFileType, fixed->dwFileFlags);
  }
  WORD* translation = nullptr;
  // The value is a list of WORD pairs, language then code page. The length is in bytes, so 4 means
  // one whole pair; only the first is printed.
  if (VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                     reinterpret_cast<void**>(&translation), &length) &&
      length >= 4) {
    std::printf("version translation=%04x,%u\n", translation[0], translation[1]);
  }
  for (const char* key : {"CompanyName", "FileDescription", "FileVersion", "InternalName",
                          "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"}) {
    // The table name is fixed: language 0411, code page 03A4 (932 in decimal). Strings filed under
    // another pair print as missing, whatever the translation line says.
    std::string query = std::string("\\StringFileInfo\\041103A4\\") + key;
    char* value = nullptr;
    if (VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) &&
        value != nullptr) {
      std::printf("version %s=\"%s\"\n", key, value);
    } else {
      std::printf("version %s missing\n", key);
    }
  }
}

}  // namespace

// Mapping as a data file runs none of the executable's code. Only a failed load returns 1; a
// missing resource is printed as a fact and still ends in 0.
int PrintResources(const char* path) {
  HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    std::fprintf(stderr, "gui_probe: cannot load %s\n", path);
    return 1;
  }
  // String 101 as the program itself loads it: in the ANSI code page.
  char text[256] = {};
  int length = LoadStringA(module, 101, text, sizeof text);
  std::printf("string 101 length=%d text=\"%s\"\n", length, text);

  PrintLanguages(module, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(100), "dialog-100");
  PrintLanguages(module, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(102), "dialog-102");
  PrintLanguages(module, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(103), "dialog-103");
  // Strings are stored in blocks of 16, numbered from 1: 101 / 16 + 1 = 7, the block of strings 96
  // to 111. The languages printed are those of the whole block.
  PrintLanguages(module, MAKEINTRESOURCEA(6), MAKEINTRESOURCEA(101 / 16 + 1), "strings-101");
  PrintLanguages(module, MAKEINTRESOURCEA(14), MAKEINTRESOURCEA(128), "icon-128");
  PrintLanguages(module, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), "version");
  PrintLanguages(module, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1), "manifest");
  PrintIconGroup(module);

  std::string manifest = ResourceBytes(module, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1));
  std::printf("manifest begin\n%s\nmanifest end\n", manifest.c_str());
  FreeLibrary(module);

  PrintVersion(path);
  return 0;
}
