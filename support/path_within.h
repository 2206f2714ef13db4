// Whether a file lies inside a folder, however the two are written.
#pragma once

#include <string>

// True when the file `path` (which need not exist yet) would be in
// `folder` or in a folder below it: the comparison is of the folders the
// system finds, so a relative path, another spelling of the same name
// (case, "..", short names) and links or junctions on the way all count.
// False when `folder` or the folder `path` would be in does not exist
// (nothing can be written there then).
[[nodiscard]] bool FileIsWithin(const std::string& path, const std::string& folder);
