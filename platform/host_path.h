// The browsers' paths are in the old DOS form (drive, backslashes, any letter
// case). This turns one into a path the host can open.
#pragma once

#include <string>

#include "platform/file_status.h"

// The path as it stands if it names an existing file; otherwise its host form
// (a leading "X:" or ":" dropped, backslashes made slashes, each component
// matched regardless of letter case where the exact name is missing) if that
// names an existing file; otherwise the path as it stands.
std::string resolve_host_path(const std::string& path);

// The host form of a path without looking at the disk: a leading "X:" or ":"
// dropped and backslashes made slashes.
std::string host_path_text(const std::string& path);

// file_status of resolve_host_path(path), with as few look-ups as the path
// allows.
bool host_file_status(const std::string& path, FileStatus& status);
