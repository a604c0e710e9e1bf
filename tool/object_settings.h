// Halorim blocks as the host stores them in an object file's surfaces (the binary form, its
// 4-byte numbers back to back), through the loaded module's load and save; and the tool's safe
// rewrite of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/shader.h"
#include "hostkit/block.h"
#include "hostkit/settings.h"
#include "sysio/file_io.h"
#include "standin/streams.h"

namespace tool {

// A stored binary block as the load stream hands it over: one 4-byte read per number.
standin::MemoryStream binaryStream(const std::vector<uint8_t> &data);
// The numbers a new instance holds after loading `data` (saved again in the binary form).
std::vector<double> loadedNumbers(const HandlerTable &table, const std::vector<uint8_t> &data);
// What layout the block's first number selects, in words.
std::string blockLayout(const std::vector<uint8_t> &data);
// What the module's save writes, in the binary form, for an instance that loaded `settings`.
std::vector<uint8_t> savedBlock(const HandlerTable &table, const hostkit::SettingsNumbers &settings);
// A block file's settings as the module loads them; throws a Failure for a file it cannot use.
hostkit::SettingsNumbers settingsFromBlockFile(const HandlerTable &table, const std::string &path);

// An object file's bytes, its size checked before it is read; a Failure with one line otherwise.
std::vector<uint8_t> readObjectBytes(const std::string &path);
// The same, opened and locked for an in-place rewrite (sysio::FileEdit).
sysio::FileEdit editObjectFile(const std::string &path);

// sysio::writeFileSafely, or a Failure with its line.
void writeFileOrFail(const std::string &path, const std::vector<uint8_t> &bytes);

} // namespace tool
