// The floor a Windows copy tool sets for a run, timed inside its own process
// so that Wine's start-up is not part of it:
//
//   copyfile_walker <threads> <from> <to> <folder>...
//
// copies each <folder> (a path below <from>, backslash-separated) to the
// same path below <to>, as a durable copy made by hand would: the folders
// first, one after another and parents before children (a file needs its
// folder), then every file with CopyFileA and its copy flushed
// (FlushFileBuffers) before it counts as copied, by <threads> threads that
// take runs of files off one shared list (robocopy /MT's model). Prints
// "walker <seconds> s <files> files <threads> threads".
//
// Windows API and the standard library only, like the product.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Work {
  std::vector<std::string> folders;  // relative, in the order they are made
  std::vector<std::string> files;    // relative
};

// Lists `relative` below `from` into `work`, depth first; false when a
// folder cannot be listed.
bool Walk(const std::string& from, const std::string& relative, Work* work) {
  work->folders.push_back(relative);
  WIN32_FIND_DATAA found;
  const HANDLE find = FindFirstFileA((from + "\\" + relative + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  std::vector<std::string> inner;
  bool ok = true;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string child = relative + "\\" + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      inner.push_back(child);
    } else {
      work->files.push_back(child);
    }
  } while (FindNextFileA(find, &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) ok = false;
  FindClose(find);
  for (const std::string& folder : inner) ok = Walk(from, folder, work) && ok;
  return ok;
}

// CopyFileA, then the copy flushed through its own handle.
bool CopyDurably(const std::string& from, const std::string& to) {
  if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) return false;
  const HANDLE copy = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (copy == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(copy) != 0;
  return CloseHandle(copy) != 0 && flushed;
}

// `relative` made below `root`, its parents first (the destination's
// language folders need not exist beforehand).
bool MakeFolder(const std::string& root, const std::string& relative) {
  for (std::size_t at = relative.find('\\'); at != std::string::npos;
       at = relative.find('\\', at + 1)) {
    CreateDirectoryA((root + "\\" + relative.substr(0, at)).c_str(), nullptr);
  }
  return CreateDirectoryA((root + "\\" + relative).c_str(), nullptr) != 0 ||
         GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 4 ? std::atoi(argv[1]) : 0;
  if (threads < 1 || threads > 64) {
    std::fprintf(stderr, "usage: copyfile_walker <threads 1-64> <from> <to> <folder>...\n");
    return 2;
  }
  const std::string from = argv[2];
  const std::string to = argv[3];

  const auto start = std::chrono::steady_clock::now();
  Work work;
  for (int i = 4; i < argc; ++i) {
    if (!Walk(from, argv[i], &work)) {
      std::fprintf(stderr, "cannot list %s\\%s\n", from.c_str(), argv[i]);
      return 1;
    }
  }
  CreateDirectoryA(to.c_str(), nullptr);
  for (const std::string& folder : work.folders) {
    if (!MakeFolder(to, folder)) {
      std::fprintf(stderr, "cannot make %s\\%s\n", to.c_str(), folder.c_str());
      return 1;
    }
  }

  // Runs of files, so that the threads seldom meet at the counter; small
  // enough that the last runs still spread over every thread.
  constexpr std::size_t kRun = 64;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto copier = [&] {
    for (;;) {
      const std::size_t begin = next.fetch_add(kRun);
      if (begin >= work.files.size() || failed) return;
      const std::size_t end = begin + kRun < work.files.size() ? begin + kRun : work.files.size();
      for (std::size_t i = begin; i < end; ++i) {
        if (!CopyDurably(from + "\\" + work.files[i], to + "\\" + work.files[i])) {
          std::fprintf(stderr, "cannot copy %s (error %lu)\n", work.files[i].c_str(),
                       GetLastError());
          failed = true;
          return;
        }
      }
    }
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(copier);
  copier();
  for (std::thread& thread : pool) thread.join();
  if (failed) return 1;

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("walker %.3f s %zu files %d threads\n", seconds, work.files.size(), threads);
  return 0;
}
