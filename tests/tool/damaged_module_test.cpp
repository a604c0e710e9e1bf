// Damaged copies of the real module through the tool: validate always finishes its report (each
// check a line, the totals, the JSON), whatever the damage does to the loader or the module, and
// the other commands say in one line why the module would not load.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/run_tool.h"

namespace {

using tooltest::runTool;
using tooltest::temp;

std::vector<unsigned char> readModule() {
    std::ifstream in(HALORIM_MODULE_FILE, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string &path, const std::vector<unsigned char> &b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string readText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint64_t get(const std::vector<unsigned char> &b, size_t at, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// The 64-bit ELF dynamic segment's file range.
std::pair<size_t, size_t> dynamicEntries(const std::vector<unsigned char> &b) {
    const size_t ph = static_cast<size_t>(get(b, 32, 8));
    for (size_t i = 0; i < get(b, 56, 2); ++i)
        if (get(b, ph + i * 56, 4) == 2)
            return {static_cast<size_t>(get(b, ph + i * 56 + 8, 8)), static_cast<size_t>(get(b, ph + i * 56 + 32, 8))};
    return {0, 0};
}

// What a whole report holds: a line per check, run or not, and totals that add up, in the text
// and in the JSON alike.
void expectWholeReport(const tooltest::ToolRun &run, const std::string &json, const std::string &what) {
    ASSERT_TRUE(run.status == 0 || run.status == 1) << what << ": status " << run.status << "\n" << run.output;
    // The last line: "N passed, M failed".
    const std::string &out = run.output;
    const size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    int passed = -1, failed = -1;
    ASSERT_TRUE(!out.empty() && out.back() == '\n' && last != std::string::npos &&
                std::sscanf(out.c_str() + last + 1, "%d passed, %d failed\n", &passed, &failed) == 2)
        << what << "\n"
        << out;
    int lines = 0, notRun = 0;
    for (const char *kind : {"\nPASS ", "\nFAIL ", "\nSKIP "})
        for (size_t at = out.find(kind); at != std::string::npos; at = out.find(kind, at + 1))
            ++lines;
    if (const size_t at = out.find("\nnot run: "); at != std::string::npos)
        std::sscanf(out.c_str() + at + 10, out.compare(at + 10, 10, "the other ") == 0 ? "the other %d" : "%d",
                    &notRun);
    EXPECT_EQ(lines + notRun, 10) << what << "\n" << out;
    EXPECT_GE(lines, passed + failed) << what;
    EXPECT_NE(json.find("\"passed\": " + std::to_string(passed) + ",\n  \"failed\": " + std::to_string(failed)),
              std::string::npos)
        << what << ": the JSON report disagrees or is missing\n"
        << json;
}

TEST(DamagedModule, ADamagedDynamicSectionIsOneVerdictAndOneLine) {
    const std::vector<unsigned char> good = readModule();
    ASSERT_GT(good.size(), 4096u);
    const auto [at, size] = dynamicEntries(good);
    ASSERT_GT(size, 0u);
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        const char *says;
    };
    std::vector<Case> cases;
    {
        std::vector<unsigned char> b = good;
        for (size_t e = at; e < at + size; e += 16)
            if (get(b, e, 8) == 7) // DT_RELA
                for (int k = 0; k < 8; ++k)
                    b[e + 8 + static_cast<size_t>(k)] = static_cast<unsigned char>(uint64_t(0x10000000) >> (8 * k));
        cases.push_back({"DT_RELA at 0x10000000", b, "relocation table (0x10000000"});
    }
    {
        std::vector<unsigned char> b = good;
        std::fill(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + size), 0);
        cases.push_back({"zeroed .dynamic", b, "no string table, symbol table or hash table"});
    }
    const std::string path = temp("damaged_dynamic.p"), json = temp("damaged_dynamic.json"),
                      block = temp("damaged_dynamic.blk");
    for (const Case &c : cases) {
        writeFile(path, c.bytes);
        std::remove(json.c_str());
        const auto v = runTool("validate --level 1 --seed 5 --json " + json + " " + path);
        expectWholeReport(v, readText(json), c.what);
        EXPECT_EQ(v.status, 1) << c.what;
        EXPECT_NE(v.output.find("\nFAIL file: " + path + ": not a module file ("), std::string::npos) << v.output;
        EXPECT_NE(v.output.find(c.says), std::string::npos) << c.what << "\n" << v.output;
        EXPECT_NE(v.output.find("\nnot run: the other 9 check(s)"), std::string::npos) << v.output;

        const auto other = runTool("--module " + path + " block new " + block);
        EXPECT_EQ(other.status, 1) << c.what << "\n" << other.output;
        EXPECT_EQ(other.output.rfind("halorim: " + path + ": not a module file (", 0), 0u) << other.output;
        EXPECT_NE(other.output.find(c.says), std::string::npos) << other.output;
        EXPECT_EQ(other.output.find('\n'), other.output.size() - 1) << other.output;
    }
    std::remove(path.c_str());
    std::remove(json.c_str());
}

// Single-bit flips anywhere in the file, from a fixed seed: many are refused, some load and
// crash in a check (code and data are not checked before loading), none may end the report.
TEST(DamagedModule, SingleBitFlipsNeverEndValidateEarly) {
    const std::vector<unsigned char> good = readModule();
    ASSERT_GT(good.size(), 4096u);
    const std::string path = temp("flipped.p"), json = temp("flipped.json");
    uint64_t state = 2026;
    auto next = [&state] {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    for (int i = 0; i < 24; ++i) {
        std::vector<unsigned char> b = good;
        const size_t at = static_cast<size_t>(next() % b.size());
        const int bit = static_cast<int>(next() % 8);
        b[at] ^= static_cast<unsigned char>(1u << bit);
        writeFile(path, b);
        std::remove(json.c_str());
        const auto v = runTool("validate --level 1 --seed 9 --json " + json + " " + path);
        expectWholeReport(v, readText(json), "bit " + std::to_string(bit) + " of byte " + std::to_string(at));
    }
    std::remove(path.c_str());
    std::remove(json.c_str());
}

} // namespace
