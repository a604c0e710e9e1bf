// The case of the names a user types: only A-Z pair with a-z; bytes past ASCII (a UTF-8 label,
// a Latin-1 file name) stay as they are and never match another byte.
#include <gtest/gtest.h>

#include "sysio/ascii_case.h"

namespace {

TEST(AsciiCase, LowersOnlyAToZ) {
    EXPECT_EQ(sysio::asciiLower("Line Level @[`{ 09"), "line level @[`{ 09");
    EXPECT_EQ(sysio::asciiLower("\xC3\x84\xC4\xD6"), "\xC3\x84\xC4\xD6"); // Ä in UTF-8, Ä Ö in Latin-1
    EXPECT_EQ(sysio::asciiLower(""), "");
}

TEST(AsciiCase, SameIgnoringCase) {
    struct Case {
        const char *a, *b;
        bool same;
    };
    const Case kCases[] = {
        {"Width", "width", true},      {"LINESIZE.X", "lineSize.x", true}, {"", "", true},
        {"Width", "Widt", false},      {"Widt", "Width", false},           {"\xC4", "\xE4", false}, // Latin-1 Ä ä
        {"\xC4", "\xC4", true},        {"[", "{", false},                  {"@", "`", false},
    };
    for (const Case &c : kCases)
        EXPECT_EQ(sysio::sameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(AsciiCase, LowerExtensionOfTheFileNameOnly) {
    struct Case {
        const char *path, *extension;
    };
    const Case kCases[] = {
        {"out.PNG", ".png"}, {"a/b.JpEg", ".jpeg"}, {"noext", ""}, {"dir.D/file", ""},
        {".hidden", ""},     {"x.tar.GZ", ".gz"},   {"", ""},
    };
    for (const Case &c : kCases)
        EXPECT_EQ(sysio::lowerExtension(c.path), c.extension) << c.path;
}

} // namespace
