// The marker files a successful run leaves beside the rewritten files, and
// the switch that skips a language's pass: what the apply writes, what
// --check and --check --diff predict and what the proof of a configuration
// compares, from one place.
#pragma once

#include <string>
#include <vector>

#include "support/install_layout.h"

// The lines of application\system.ndr, without line ends: each check's
// switch, then its tolerance.
[[nodiscard]] std::vector<std::string> NdrMarkerLines();

// The exact bytes of the marker files a successful run leaves: config\StdVer
// (the standard-version text and CR LF) and each application\system.ndr.
[[nodiscard]] std::string StdVerMarkerBytes();
[[nodiscard]] std::string NdrMarkerBytes();

// Whether the language's skip switch (TARVIKEXE_SKIP_JPN for japanese) asks
// to skip its files: a positive number, read as strtol reads it. Its
// system.ndr is written all the same.
[[nodiscard]] bool PassSkipped(const Language& language);
