// What identifies each folder this process holds (its volume and file
// index), taken once, when it is held. The run asks before every change
// whether the install folder's path still names the folder it holds;
// asking Windows for the held folder's identity each time costs a query of
// its volume (under Wine a round trip to the mount manager, most of a
// check's time), and the identity of an open handle never changes.
#pragma once

#include <windows.h>

// Remembers the identity of the folder open as `held` (or, without memory
// for it, nothing: HeldIdentity is then false). Never throws.
void RememberHeldIdentity(HANDLE held, const BY_HANDLE_FILE_INFORMATION& information);
// The identity remembered for `held`; false when none is (then the caller
// asks Windows).
[[nodiscard]] bool HeldIdentity(HANDLE held, BY_HANDLE_FILE_INFORMATION* information);
// Forgets `held` before it is closed: a handle's value is reused for
// whatever is opened next. Never throws.
void ForgetHeldIdentity(HANDLE held);
