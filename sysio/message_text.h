// Text that reaches the terminal from outside the program — a file's name or bytes, a script, a
// module's message, an argument — shown rather than obeyed. Every message line the tool prints
// goes through messageText(): an escape sequence in a script would otherwise retitle or clear
// the user's terminal (ESC ]0;...) and a newline would forge a second message line.
#pragma once

#include <string>
#include <string_view>

namespace sysio {

// `raw` with every byte a terminal would act on written as \xHH: C0 controls (newline and tab
// too: a message is one line), DEL, the C1 controls in their UTF-8 form, the bidirectional
// overrides and isolates (U+202A..U+202E, U+2066..U+2069), and bytes that are no valid UTF-8.
// Printable ASCII and valid UTF-8 text are kept, so names in any script stay readable; a
// backslash is kept too (Windows paths), so escaping twice changes nothing more.
std::string messageText(std::string_view raw);

} // namespace sysio
