// Names Windows does not keep as written: a device's name reaches the
// device, and a trailing dot or blank is dropped, so a path through either
// reaches something other than what was named.
#pragma once

#include <string>

// CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case and with any
// extension ("nul.txt", "Nul .dat").
[[nodiscard]] bool IsDeviceName(const std::string& name);
// A name ending in a dot or a blank ("." and ".." are steps, not names).
[[nodiscard]] bool EndsInDotOrSpace(const std::string& name);
// Either of them.
[[nodiscard]] bool IsNameNotKept(const std::string& name);
