// What identifies each folder this process holds (its volume and file
// index), taken once, when it is held, and the one test of whether a name
// still reaches a file or folder of a known identity. The run asks before every change
// whether the install folder's path still names the folder it holds;
// asking Windows for the held folder's identity each time costs a query of
// its volume (under Wine a round trip to the mount manager, most of a
// check's time), and the identity of an open handle never changes.
#pragma once

#include <windows.h>

#include <string>

// Remembers the identity of the folder open as `held` (or, without memory
// for it, nothing: HeldIdentity is then false). Never throws.
void RememberHeldIdentity(HANDLE held, const BY_HANDLE_FILE_INFORMATION& information);
// The identity remembered for `held`; false when none is (then the caller
// asks Windows).
[[nodiscard]] bool HeldIdentity(HANDLE held, BY_HANDLE_FILE_INFORMATION* information);
// Forgets `held` before it is closed: a handle's value is reused for
// whatever is opened next. Never throws.
void ForgetHeldIdentity(HANDLE held);

// The identity of the open `handle`: the one remembered for a held folder,
// else Windows' own answer; false when neither can be had.
[[nodiscard]] bool IdentityOfHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION* information);
// Whether `path` names, now, the file or folder whose identity is `open`
// (the same volume and file index). The name is opened for its attributes
// alone, so that no share mode of another program's stands in the way and
// a folder opens too; `asItself` opens a link as the link, not as what it
// points to. The narrow path is taken in the ANSI code page, as every
// other narrow call takes it.
[[nodiscard]] bool PathHasIdentity(const std::string& path, bool asItself,
                                   const BY_HANDLE_FILE_INFORMATION& open);
[[nodiscard]] bool PathHasIdentity(const std::wstring& path, bool asItself,
                                   const BY_HANDLE_FILE_INFORMATION& open);
