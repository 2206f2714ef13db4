// gui_probe: reads what Tarvik.exe shows on the screen, for the GUI tests.
// Run under the same Wine prefix; it attaches to the virtual desktop the
// program was started in and looks at the windows there from outside, as
// a screen reader would. It never sends input: the tests drive the program
// with real key and mouse events.
//
//   gui_probe [--desktop NAME] wait KIND MS      wait until KIND is shown
//   gui_probe [--desktop NAME] gone KIND MS      wait until KIND has gone
//   gui_probe [--desktop NAME] dump KIND         window and controls
//   gui_probe [--desktop NAME] text KIND ID      text of one control
//   gui_probe [--desktop NAME] rect KIND [ID]    screen rectangle l t r b
//   gui_probe [--desktop NAME] focus KIND        ID of the focused control
//   gui_probe [--desktop NAME] enabled KIND      1 or 0
//   gui_probe [--desktop NAME] foreground KIND   1 when it is the active window
//   gui_probe [--desktop NAME] closebox KIND     point x y on the close box
//   gui_probe [--desktop NAME] menu KIND         the system menu's items
//   gui_probe [--desktop NAME] bar KIND ID       a progress bar: pos range
//   gui_probe [--desktop NAME] watch MS          a run, seen from outside
//   gui_probe processes NAME                     count of processes NAME
//   gui_probe exited NAME MS                     wait until none runs
//   gui_probe resources EXE                      the resources built in
//   gui_probe clipboard FILE                     puts FILE's text (UTF-8) on the
//                                                clipboard, for a person's paste
//
// Before the command, --exe TEXT keeps to the windows of the processes
// whose executable's path contains TEXT.
//
// KIND: main (the main dialog), about (the About box), msgbox (the outcome
// message box), browser (the folder browser), progress (the progress window
// of a long run). Texts are printed in the
// ANSI code page (CP932). Exit code 0 on success, 1 when the window or
// control is not there or a wait timed out, 2 on a usage error.
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/gui/resources.h"

namespace {

const char kMainCaption[] = "Tarvik Configuration";
const char kAboutCaption[] = "バージョン情報 TarvikExeDialog";
const char kBrowserTitle[] = "Select Polyvance for NX Install Directory";
const char kDialogClass[] = "#32770";
const char kProgressCaption[] = "Tarvik";
constexpr int kProgressTextId = 1003;
constexpr int kProgressBarId = 1004;
constexpr int kMessageTextId = 0xFFFF;  // a message box's text control
constexpr int kEditId = 1002;

// The window's current text, asked of the window itself: GetWindowText
// would give only the text an edit box was created with when the window
// belongs to another process.
std::string WindowText(HWND hwnd) {
  char text[4096] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 2000, &copied);
  text[sizeof text - 1] = '\0';
  return text;
}

std::string ClassOf(HWND hwnd) {
  char name[256] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

bool HasChild(HWND parent, int id, const char* text) {
  for (HWND child : Children(parent)) {
    if (id != 0 && GetDlgCtrlID(child) != id) continue;
    if (text != nullptr && WindowText(child) != text) continue;
    return true;
  }
  return false;
}

// With --exe: only windows of processes whose executable's path holds this
// text (two copies of the program on one screen, told apart by folder).
std::string g_exeFilter;

bool OfFilteredProcess(HWND hwnd) {
  if (g_exeFilter.empty()) return true;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  char path[MAX_PATH] = {};
  DWORD size = sizeof path;
  const bool named = QueryFullProcessImageNameA(process, 0, path, &size) != 0;
  CloseHandle(process);
  return named && std::string(path).find(g_exeFilter) != std::string::npos;
}

bool Matches(HWND hwnd, const std::string& kind) {
  if (!IsWindowVisible(hwnd) || ClassOf(hwnd) != kDialogClass) return false;
  if (!OfFilteredProcess(hwnd)) return false;
  std::string caption = WindowText(hwnd);
  if (kind == "main") return caption == kMainCaption && HasChild(hwnd, kEditId, nullptr);
  if (kind == "msgbox") {
    return caption == kMainCaption && !HasChild(hwnd, kEditId, nullptr) &&
           HasChild(hwnd, kMessageTextId, nullptr);
  }
  if (kind == "about") return caption == kAboutCaption;
  if (kind == "browser") return HasChild(hwnd, 0, kBrowserTitle);
  if (kind == "progress")
    return caption == kProgressCaption && HasChild(hwnd, kProgressBarId, nullptr);
  return false;
}

bool KnownKind(const std::string& kind) {
  return kind == "main" || kind == "msgbox" || kind == "about" || kind == "browser" ||
         kind == "progress";
}

HWND Find(const std::string& kind) {
  struct Search {
    const std::string* kind;
    HWND found;
  } search{&kind, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        Search* s = reinterpret_cast<Search*>(data);
        if (Matches(hwnd, *s->kind)) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitFor(const std::string& kind, DWORD ms, bool present) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND hwnd = Find(kind);
    if ((hwnd != nullptr) == present) return present ? hwnd : reinterpret_cast<HWND>(1);
    if (GetTickCount() - start >= ms) return nullptr;
    Sleep(50);
  }
}

// Dialog units of the templates' font ("MS UI Gothic", 9 points), taken
// from a hidden dialog of our own: the dialog manager's own conversion, so
// no arithmetic of ours stands between the template and the screen.
class DialogUnits {
 public:
  DialogUnits() {
    // DLGTEMPLATE, no menu, default class, empty title, then the font.
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    DLGTEMPLATE* header = reinterpret_cast<DLGTEMPLATE*>(words.data());
    header->style = WS_POPUP | DS_SETFONT;
    header->cx = 10;
    header->cy = 10;
    words.push_back(0);  // menu
    words.push_back(0);  // class
    words.push_back(0);  // title
    words.push_back(9);  // point size
    for (const char* c = "MS UI Gothic"; *c != '\0'; ++c) words.push_back(static_cast<WORD>(*c));
    words.push_back(0);
    hwnd_ = CreateDialogIndirectParamA(
        GetModuleHandleA(nullptr), reinterpret_cast<DLGTEMPLATE*>(words.data()), nullptr,
        [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  }
  ~DialogUnits() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  bool ok() const { return hwnd_ != nullptr; }
  // The dialog-unit value that the dialog manager maps to `pixels`, -1
  // when there is none.
  int Horizontal(int pixels) const { return Inverse(pixels, true); }
  int Vertical(int pixels) const { return Inverse(pixels, false); }

 private:
  int Inverse(int pixels, bool horizontal) const {
    for (int units = 0; units <= 4000; ++units) {
      RECT r{horizontal ? units : 0, horizontal ? 0 : units, 0, 0};
      MapDialogRect(hwnd_, &r);
      int mapped = horizontal ? r.left : r.top;
      if (mapped == pixels) return units;
      if (mapped > pixels) break;
    }
    return -1;
  }
  HWND hwnd_ = nullptr;
};

// The text as CP932 characters; any other byte (an icon control's
// resource ordinal, say) as \xNN, so the output always converts cleanly.
std::string Printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsDBCSLeadByteEx(932, c) && i + 1 < text.size()) {
      out += text.substr(i, 2);
      ++i;
    } else if ((c >= 0x20 && c < 0x7F) || (c >= 0xA1 && c <= 0xDF)) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

void PrintQuoted(const char* label, const std::string& text) {
  std::printf(" %s=\"%s\"", label, Printable(text).c_str());
}

int Dump(HWND hwnd) {
  DialogUnits units;
  if (!units.ok()) {
    std::fprintf(stderr, "gui_probe: cannot measure dialog units\n");
    return 1;
  }
  RECT client;
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  std::printf("window class=%s", ClassOf(hwnd).c_str());
  PrintQuoted("text", WindowText(hwnd));
  std::printf(" style=0x%08lx exstyle=0x%08lx enabled=%d client=%dx%d owned=%d\n",
              static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_STYLE)),
              static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_EXSTYLE)),
              IsWindowEnabled(hwnd) ? 1 : 0, units.Horizontal(client.right),
              units.Vertical(client.bottom), GetWindow(hwnd, GW_OWNER) != nullptr ? 1 : 0);
  for (HWND child : Children(hwnd)) {
    if (GetParent(child) != hwnd) continue;  // e.g. the parts of a combo box
    RECT r;
    GetWindowRect(child, &r);
    int x = r.left - origin.x, y = r.top - origin.y;
    std::printf("control id=%d class=%s", GetDlgCtrlID(child), ClassOf(child).c_str());
    PrintQuoted("text", WindowText(child));
    std::printf(" at=%d,%d size=%dx%d style=0x%08lx exstyle=0x%08lx\n", units.Horizontal(x),
                units.Vertical(y), units.Horizontal(r.right - r.left),
                units.Vertical(r.bottom - r.top),
                static_cast<unsigned long>(GetWindowLongA(child, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongA(child, GWL_EXSTYLE)));
  }
  return 0;
}

HWND Control(HWND dialog, const char* idText) {
  int id = static_cast<int>(std::strtol(idText, nullptr, 0));
  return GetDlgItem(dialog, id);
}

int Focus(HWND hwnd) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
  if (!GetGUIThreadInfo(thread, &info) || info.hwndFocus == nullptr) {
    std::printf("none\n");
    return 1;
  }
  std::printf("%d\n", GetDlgCtrlID(info.hwndFocus));
  return 0;
}

int CloseBox(HWND hwnd) {
  // Along the caption's middle line, from the right edge inwards, the
  // first point the window itself calls its close box.
  RECT r;
  GetWindowRect(hwnd, &r);
  int frame = GetSystemMetrics(SM_CYFIXEDFRAME);
  int y = r.top + frame + GetSystemMetrics(SM_CYCAPTION) / 2;
  for (int x = r.right - 1; x > r.left; --x) {
    LRESULT hit = SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y));
    if (hit == HTCLOSE) {
      std::printf("%d %d\n", x - 4, y);  // a little inside its right edge
      return 0;
    }
  }
  return 1;
}

int Menu(HWND hwnd) {
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  int count = menu != nullptr ? GetMenuItemCount(menu) : -1;
  if (count < 0) {
    std::fprintf(stderr, "gui_probe: the system menu cannot be read from here\n");
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOA item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_ID;
    GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &item);
    if ((item.fType & MFT_SEPARATOR) != 0) {
      std::printf("separator\n");
      continue;
    }
    char text[512] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    std::printf("item id=%u text=\"%s\"\n", item.wID, text);
  }
  return 0;
}

// A progress bar's position and range, asked of the bar itself.
bool BarState(HWND bar, int* position, int* range) {
  DWORD_PTR pos = 0;
  DWORD_PTR high = 0;
  if (SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &pos) == 0 ||
      SendMessageTimeoutA(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 2000, &high) == 0) {
    return false;
  }
  *position = static_cast<int>(pos);
  *range = static_cast<int>(high);
  return true;
}

// Follows one run from "Apply" to its message box, polling the screen
// every 20 ms, and prints each change as it happens, with the time in ms
// since the watch began:
//   main t=T                               the main dialog is there
//   main-gone t=T last=L                   the main dialog has closed; L is
//                                          the last look that found it
//                                          (it closed after L, for sure)
//   progress t=T text="..." pos=P range=R  the progress window, shown or
//                                          changed
//   progress-gone t=T
//   msgbox t=T progress=0|1                the message box, and whether
//                                          the progress window is still up
// Exit code 0 when the message box came within `ms`, 1 otherwise.
int Watch(DWORD ms) {
  const DWORD start = GetTickCount();
  bool mainSeen = false, mainGone = false, progressShown = false;
  DWORD mainLastSeen = 0;
  std::string lastText;
  int lastPos = -1, lastRange = -1;
  for (;;) {
    const DWORD t = GetTickCount() - start;
    const bool mainShown = Find("main") != nullptr;
    if (mainShown) mainLastSeen = t;
    if (!mainSeen && mainShown) {
      mainSeen = true;
      std::printf("main t=%lu\n", static_cast<unsigned long>(t));
    }
    if (mainSeen && !mainGone && !mainShown) {
      mainGone = true;
      std::printf("main-gone t=%lu last=%lu\n", static_cast<unsigned long>(t),
                  static_cast<unsigned long>(mainLastSeen));
    }
    HWND progress = Find("progress");
    if (progress != nullptr) {
      std::string text = WindowText(GetDlgItem(progress, kProgressTextId));
      int pos = -1, range = -1;
      BarState(GetDlgItem(progress, kProgressBarId), &pos, &range);
      if (!progressShown || text != lastText || pos != lastPos || range != lastRange) {
        std::printf("progress t=%lu", static_cast<unsigned long>(t));
        PrintQuoted("text", text);
        std::printf(" pos=%d range=%d\n", pos, range);
        lastText = text;
        lastPos = pos;
        lastRange = range;
      }
      progressShown = true;
    } else if (progressShown) {
      progressShown = false;
      std::printf("progress-gone t=%lu\n", static_cast<unsigned long>(t));
    }
    if (Find("msgbox") != nullptr) {
      std::printf("msgbox t=%lu progress=%d\n", static_cast<unsigned long>(t),
                  Find("progress") != nullptr ? 1 : 0);
      return 0;
    }
    if (t >= ms) return 1;
    Sleep(20);
  }
}

int CountProcesses(const char* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, name) == 0) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

bool AttachToDesktop(const char* name) {
  HDESK desktop = OpenDesktopA(name, 0, FALSE, GENERIC_ALL);
  return desktop != nullptr && SetThreadDesktop(desktop);
}

// A name as a person copies it from elsewhere: any character, outside the
// ANSI code page too (the command line could not carry it here unchanged).
int PutOnClipboard(const char* file) {
  std::FILE* in = std::fopen(file, "rb");
  if (in == nullptr) return 1;
  std::string utf8;
  char buffer[512];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    utf8.append(buffer, got);
  }
  std::fclose(in);
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.pop_back();
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return 1;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (static_cast<SIZE_T>(length) + 1) * sizeof(wchar_t));
  if (memory == nullptr) return 1;
  auto* text = static_cast<wchar_t*>(GlobalLock(memory));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text, length);
  text[length] = L'\0';
  GlobalUnlock(memory);
  if (!OpenClipboard(nullptr)) {
    GlobalFree(memory);
    return 1;
  }
  EmptyClipboard();
  const bool put = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  if (!put) GlobalFree(memory);
  return put ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr, "usage: gui_probe [--desktop NAME] COMMAND KIND [ARG]  (see the source)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Plain LF line ends and no buffering: the shell script reads each line.
  _setmode(_fileno(stdout), _O_BINARY);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string desktop = "tarvik";
  for (;;) {
    if (args.size() >= 2 && args[0] == "--desktop") {
      desktop = args[1];
    } else if (args.size() >= 2 && args[0] == "--exe") {
      g_exeFilter = args[1];
    } else {
      break;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage();
  const std::string command = args[0];

  if (command == "processes" && args.size() == 2) {
    int count = CountProcesses(args[1].c_str());
    std::printf("%d\n", count);
    return count >= 0 ? 0 : 1;
  }
  if (command == "resources" && args.size() == 2) return PrintResources(args[1].c_str());
  if (command == "exited" && args.size() == 3) {
    DWORD ms = static_cast<DWORD>(std::strtoul(args[2].c_str(), nullptr, 10));
    DWORD start = GetTickCount();
    while (CountProcesses(args[1].c_str()) != 0) {
      if (GetTickCount() - start >= ms) return 1;
      Sleep(100);
    }
    return 0;
  }

  if (command == "clipboard" && args.size() == 2) {
    AttachToDesktop(desktop.c_str());
    return PutOnClipboard(args[1].c_str());
  }
  if (command == "watch" && args.size() == 2) {
    if (!AttachToDesktop(desktop.c_str())) {
      std::fprintf(stderr, "gui_probe: cannot attach to the desktop \"%s\"\n", desktop.c_str());
      return 1;
    }
    return Watch(static_cast<DWORD>(std::strtoul(args[1].c_str(), nullptr, 10)));
  }
  if (args.size() < 2 || !KnownKind(args[1])) return Usage();
  const std::string kind = args[1];
  // The desktop exists once the program has been started in it; a wait
  // may begin before that.
  bool waiting = command == "wait" || command == "gone";
  DWORD attachStart = GetTickCount();
  bool attached = AttachToDesktop(desktop.c_str());
  while (!attached && waiting && GetTickCount() - attachStart < 30000) {
    Sleep(100);
    attached = AttachToDesktop(desktop.c_str());
  }
  if (!attached) {
    std::fprintf(stderr, "gui_probe: cannot attach to the desktop \"%s\"\n", desktop.c_str());
    return 1;
  }

  if ((command == "wait" || command == "gone") && args.size() == 3) {
    DWORD ms = static_cast<DWORD>(std::strtoul(args[2].c_str(), nullptr, 10));
    return WaitFor(kind, ms, command == "wait") != nullptr ? 0 : 1;
  }

  HWND hwnd = Find(kind);
  if (hwnd == nullptr) {
    std::fprintf(stderr, "gui_probe: no %s window\n", kind.c_str());
    return 1;
  }
  if (command == "dump" && args.size() == 2) return Dump(hwnd);
  if (command == "focus" && args.size() == 2) return Focus(hwnd);
  if (command == "closebox" && args.size() == 2) return CloseBox(hwnd);
  if (command == "menu" && args.size() == 2) return Menu(hwnd);
  if (command == "foreground" && args.size() == 2) {
    std::printf("%d\n", GetForegroundWindow() == hwnd ? 1 : 0);
    return 0;
  }
  if (command == "enabled" && args.size() == 2) {
    std::printf("%d\n", IsWindowEnabled(hwnd) ? 1 : 0);
    return 0;
  }
  if (command == "text" && args.size() == 3) {
    HWND control = Control(hwnd, args[2].c_str());
    if (control == nullptr) return 1;
    std::printf("%s\n", Printable(WindowText(control)).c_str());
    return 0;
  }
  if (command == "bar" && args.size() == 3) {
    HWND bar = Control(hwnd, args[2].c_str());
    int position = 0, range = 0;
    if (bar == nullptr || !BarState(bar, &position, &range)) return 1;
    std::printf("%d %d\n", position, range);
    return 0;
  }
  if (command == "rect" && (args.size() == 2 || args.size() == 3)) {
    HWND target = args.size() == 3 ? Control(hwnd, args[2].c_str()) : hwnd;
    if (target == nullptr) return 1;
    RECT r;
    GetWindowRect(target, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  return Usage();
}
