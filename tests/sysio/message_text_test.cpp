// Text shown in a message line: what would drive a terminal is escaped, readable text is kept.
#include <string>

#include <gtest/gtest.h>

#include "sysio/message_text.h"

namespace {

struct Case {
    const char *what;
    // Held as std::string, not a C string, because the NUL case has four bytes (a, NUL, b, DEL)
    // and a plain literal would end after the first.
    std::string raw, shown;
};

// Each refused byte becomes a backslash, x and two uppercase hex digits, so U+202E (E2 80 AE)
// gives three escapes. Literals such as "\x9b" "2J" are split because a hex escape would take the
// 2 as a further digit.
const Case kCases[] = {
    {"plain ASCII", "block.txt: not a settings block", "block.txt: not a settings block"},
    {"terminal title", "\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
    {"clear screen", "a\x1b[2Jb", "a\\x1B[2Jb"},
    {"forged second line", "x\nhalorim: wrote y", "x\\x0Ahalorim: wrote y"},
    {"carriage return and tab", "a\rb\tc", "a\\x0Db\\x09c"},
    {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
    {"UTF-8 names kept", "r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82",
     "r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82"},
    {"C1 control in UTF-8 (CSI)",
     "\xc2\x9b"
     "2J",
     "\\xC2\\x9B2J"},
    {"C1 control as a lone byte",
     "\x9b"
     "2J",
     "\\x9B2J"},
    {"right-to-left override", "abc\xe2\x80\xaex", "abc\\xE2\\x80\\xAEx"},
    {"overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
    {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
    {"cut sequence keeps what follows",
     "\xe6\x97"
     "ok",
     "\\xE6\\x97ok"},
    {"Windows path keeps its backslashes", "C:\\scenes\\a.lwo", "C:\\scenes\\a.lwo"},
};

TEST(MessageText, EscapesWhatDrivesATerminalAndKeepsText) {
    for (const Case &c : kCases)
        EXPECT_EQ(sysio::messageText(c.raw), c.shown) << c.what;
}

// This holds because a backslash is kept as it is: \x1B from the first pass is plain ASCII to the
// second.
TEST(MessageText, EscapingTwiceChangesNothingMore) {
    for (const Case &c : kCases)
        EXPECT_EQ(sysio::messageText(sysio::messageText(c.raw)), c.shown) << c.what;
}

} // namespace
