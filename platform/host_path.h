// The browsers' paths are in the old DOS form (drive, backslashes, any letter
// case). This turns one into a path the host can open.
#pragma once

#include <string>

// The path as it stands if it names an existing file; otherwise its host form
// (a leading "X:" or ":" dropped, backslashes made slashes, each component
// matched regardless of letter case where the exact name is missing) if that
// names an existing file; otherwise the path as it stands.
std::string resolve_host_path(const std::string& path);
