// certutil -hashfile <file> SHA256: a stand-in for Windows' certutil, whose
// Wine build hashes nothing, put first on the PATH of the install command's
// tests. It prints what Windows 10's prints: a line naming the file, the
// digest (lower-case hex), and a line of the tool's.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/common/sha256.h"
#include "tests/common/test_util.h"

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "-hashfile") != 0 || std::strcmp(argv[3], "SHA256") != 0) {
    std::fputs("usage: certutil -hashfile <file> SHA256\n", stderr);
    return 1;
  }
  if (!PathExists(argv[2])) {
    std::fprintf(stderr, "CertUtil: -hashfile command FAILED: %s\n", argv[2]);
    return 2;
  }
  std::printf("SHA256 hash of %s:\n%s\nCertUtil: -hashfile command completed successfully.\n",
              argv[2], Sha256Hex(ReadFileBytes(argv[2])).c_str());
  return 0;
}
