/*
 * Answers a module's requests for services by name. The free function hostGlobal passes each name
 * to the current Host's lookup, which returns a caller's record or a built-in table. The functions
 * in those tables have no context argument either, so they reach a Host through gCurrent at the
 * time of the call, not of the lookup. Each Host remembers the one before it and its destructor
 * puts that one back, so nested Hosts must be destroyed in reverse order of construction.
 */
#include "standin/host.h"
#include "sysio/message_text.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace standin {

namespace {

Host *gCurrent = nullptr;

void *HALORIM_ABI hostGlobal(const char *name, int32_t) { return gCurrent && name ? gCurrent->lookup(name) : nullptr; }

// Null lines become empty strings, since a std::string may not be built from null; without a
// current Host the message is dropped.
void addMessage(Message::Kind kind, const char *line1, const char *line2) {
    if (gCurrent)
        gCurrent->record({kind, line1 ? line1 : "", line2 ? line2 : ""});
}
void HALORIM_ABI infoMessage(const char *a, const char *b) { addMessage(Message::Info, a, b); }
void HALORIM_ABI errorMessage(const char *a, const char *b) { addMessage(Message::Error, a, b); }
void HALORIM_ABI warningMessage(const char *a, const char *b) { addMessage(Message::Warning, a, b); }

MessageServices gMessages = {infoMessage, errorMessage, warningMessage};

int32_t HALORIM_ABI chooseColorService(ColorDialogRecord *record) {
    return gCurrent && record ? gCurrent->chooseColor(*record) : 0;
}
ColorDialogServices gColorDialog = {chooseColorService};

// Stand-ins for the handles of a host's user interface; never dereferenced on this side (on
// Windows there are real ones).
int gFakeInstance, gFakeWindow;

} // namespace

Host::Host() : previous_(gCurrent) {
    display_.instance = &gFakeInstance;
    display_.window = &gFakeWindow;
#if defined(_WIN32)
    // Windows dialogs need a real owner: a hidden top-level window of this program.
    display_.instance = GetModuleHandleA(nullptr);
    display_.window = CreateWindowExA(0, "STATIC", "Halorim stand-in host", WS_OVERLAPPED, 0, 0, 320, 200, nullptr,
                                      nullptr, GetModuleHandleA(nullptr), nullptr);
#endif
    gCurrent = this;
}

Host::~Host() {
#if defined(_WIN32)
    if (display_.window)
        DestroyWindow(static_cast<HWND>(display_.window));
#endif
    gCurrent = previous_;
}

Host *Host::current() { return gCurrent; }

HostGlobal Host::global() const { return hostGlobal; }

// The name is logged before any test, so requests that end in null are listed too. The missing
// mark is tested first and hides even a provided record; provided records come before the built-in
// ones and so can replace them.
void *Host::lookup(const std::string &name) const {
    lookups_.push_back(name);
    if (auto m = missing_.find(name); m != missing_.end() && m->second)
        return nullptr;
    if (auto p = provided_.find(name); p != provided_.end())
        return p->second;
    if (name == HOST_SERVICE_MESSAGES)
        return &gMessages;
    if (name == HOST_SERVICE_DISPLAY_INFO)
        return const_cast<HostDisplayInfo *>(&display_);
    if (name == COLOR_DIALOG_SERVICE_NAME && chooser_)
        return &gColorDialog;
    return nullptr;
}

void Host::provide(const std::string &name, void *record) { provided_[name] = record; }

// Clearing a mark leaves an entry holding false, which is why lookup tests the value and not just
// the presence of the name.
void Host::setMissing(const std::string &name, bool missing) { missing_[name] = missing; }

void Host::record(Message m) {
    if (echo_) {
        // Indexed by Message::Kind, so the order must follow that enum.
        static const char *const kKinds[] = {"info", "error", "warning"};
        // The module's words, which may carry a block's or a scene's bytes: shown, not obeyed.
        std::fprintf(stderr, "[%s] %s%s%s\n", kKinds[m.kind], sysio::messageText(m.line1).c_str(),
                     m.line2.empty() ? "" : " / ", sysio::messageText(m.line2).c_str());
    }
    // Moved from only here, after the echo above has read both lines.
    messages_.push_back(std::move(m));
}

int32_t Host::chooseColor(ColorDialogRecord &record) { return chooser_ ? chooser_(record) : 0; }

} // namespace standin
