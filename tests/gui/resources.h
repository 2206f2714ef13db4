// gui_probe's "resources" command.
#pragma once

// Prints the resources of the executable at `path` (a Windows path): string
// 101, the languages of the dialogs, strings, icon, version and manifest,
// the icon's images, the manifest text and the version block. 0 on success.
int PrintResources(const char* path);
