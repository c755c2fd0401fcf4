// A per-process scratch directory for the fuzz targets, on tmpfs when the
// machine has one, so that writing the input as files each run stays cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The directory, created on first use; it ends without a '/'.
const std::string& scratch_dir();

// Writes bytes to a file, replacing it; aborts on failure (a broken harness
// must not look like a clean run).
void write_scratch_file(const std::string& path, const uint8_t* data, size_t size);
void write_scratch_file(const std::string& path, const std::string& bytes);
