// The id of one start of the tool: 16 lower-case hex digits from the
// system's random source. It binds what a start writes about a folder (its
// journal, the backup manifest, its --log lines) to that start, so that a
// record another start wrote, or one copied or planted, can be told apart
// from this start's own.
#pragma once

#include <string>

// A new id at every call; "" when the system's random source fails (the
// caller then refuses to write a record it could not bind).
[[nodiscard]] std::string NewRunId();

// This process's id: made by NewRunId once, on first use, and the same for
// the rest of the process (one start of a program is one run). "" as
// NewRunId.
[[nodiscard]] const std::string& StartId();

// True for what NewRunId makes: exactly 16 lower-case hex digits.
[[nodiscard]] bool IsRunId(const std::string& text);
