// Halorim blocks as the host stores them in an object file's surfaces (the binary form, its
// 4-byte numbers back to back), through the loaded module's load and save; block files read as
// a command reads them; object files read with their size checked.
//
// Errors: a function that can fail takes `std::string &error` and returns nullopt with one line
// in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/shader.h"
#include "hostkit/block_numbers.h"
#include "hostkit/settings_names.h"
#include "sysio/file_io.h"
#include "standin/streams.h"

namespace pictures {

// A stored binary block as the load stream hands it over: one 4-byte read per number.
standin::MemoryStream binaryStream(const std::vector<uint8_t> &data);
// The numbers a new instance holds after loading `data` (saved again in the binary form).
std::optional<std::vector<double>> loadedNumbers(const HandlerTable &table, const std::vector<uint8_t> &data,
                                                 std::string &error);
// What layout the block's first number selects, in words.
std::string blockLayout(const std::vector<uint8_t> &data);
// What the module's save writes, in the binary form, for an instance that loaded `settings`.
std::optional<std::vector<uint8_t>> savedBlock(const HandlerTable &table, const hostkit::SettingsNumbers &settings,
                                               std::string &error);

// Reads a settings block file; each problem the module would pass over in silence
// (hostkit::blockProblems) is added to `warnings` as "PATH: problem". With `mustLoad`, a block
// whose layout number the module does not recognise is refused, as loading it would silently
// give the defaults.
std::optional<standin::MemoryStream> readSettingsBlock(const std::string &path, bool mustLoad, std::string &error,
                                                       std::vector<std::string> &warnings);
// A block file's settings as the module loads them.
std::optional<hostkit::SettingsNumbers> settingsFromBlockFile(const HandlerTable &table, const std::string &path,
                                                              std::string &error, std::vector<std::string> &warnings);

// An object file's bytes, its size checked before it is read.
std::optional<std::vector<uint8_t>> readObjectBytes(const std::string &path, std::string &error);
// The same, opened and locked for an in-place rewrite (sysio::FileEdit).
std::optional<sysio::FileEdit> editObjectFile(const std::string &path, std::string &error);

} // namespace pictures
