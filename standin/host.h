// The stand-in host's services: what a module finds through HostGlobal.
//
// HostGlobal carries no context pointer, so one Host at a time is the process's current host:
// the one constructed last and not yet destroyed. It provides "Info Messages" (recorded, and
// printed when echo is on), "Host Display Info", the non-Windows "Color Dialog" when a chooser
// is set, and any record a caller provides (the panel services, say). Unknown names give null;
// a name marked missing gives null too, so tests can exercise a host that lacks a service.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/color_dialog.h"
#include "host/module.h"
#include "host/services.h"

namespace standin {

struct Message {
    enum Kind { Info, Error, Warning } kind;
    std::string line1, line2;
    bool operator==(const Message &) const = default;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    static Host *current();
    HostGlobal global() const;

    void *lookup(const std::string &name) const;
    void provide(const std::string &name, void *record);
    void setMissing(const std::string &name, bool missing = true);

    const std::vector<Message> &messages() const { return messages_; }
    void clearMessages() { messages_.clear(); }
    void setEcho(bool echo) { echo_ = echo; }
    void record(Message m);

    HostDisplayInfo &displayInfo() { return display_; }

    // The "Color Dialog" service answers with this chooser; without one the service is absent.
    using ColorChooser = std::function<int32_t(ColorDialogRecord &)>;
    void setColorChooser(ColorChooser chooser) { chooser_ = std::move(chooser); }
    int32_t chooseColor(ColorDialogRecord &record);

    // Every name a module asked for, in order.
    const std::vector<std::string> &lookups() const { return lookups_; }

private:
    Host *previous_ = nullptr;
    std::map<std::string, void *> provided_;
    std::map<std::string, bool> missing_;
    std::vector<Message> messages_;
    mutable std::vector<std::string> lookups_;
    bool echo_ = false;
    HostDisplayInfo display_{};
    ColorChooser chooser_;
};

} // namespace standin
