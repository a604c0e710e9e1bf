// The progress line of the picture commands on a terminal (nothing when stderr is not one): a
// bar for phases with steps, a note for those without, and the import's own phases while a
// mesh loads.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "renderer/mesh.h"
#include "renderer/scene.h"
#include "sysio/message_text.h"

namespace tool {

class ProgressBar {
public:
    void operator()(double fraction) {
        if (!terminal_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - started_ < std::chrono::milliseconds(400) ||
            (fraction < 1.0 && now - last_ < std::chrono::milliseconds(100)))
            return;
        last_ = now;
        const int filled = static_cast<int>(fraction * 40.0);
        std::fprintf(stderr, "\r%s [%-40.*s] %3d%%", label_.c_str(), filled, "########################################",
                     static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
        shown_ = true;
    }
    void start(const std::string &label) {
        label_ = sysio::messageText(label);
        started_ = last_ = std::chrono::steady_clock::now();
    }
    // A line shown at once while a phase without steps runs (loading, writing).
    void note(const std::string &text) {
        if (!terminal_)
            return;
        clear();
        label_ = sysio::messageText(text);
        std::fprintf(stderr, "\r%s ...", label_.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    // What a mesh import reports, as notes: "loading FILE: reading 45 % of 176 MB"; the end of
    // the import (an empty phase) clears the line.
    renderer::ImportProgress loading(const std::string &mesh) {
        if (!terminal_ || mesh.empty())
            return {};
        std::error_code ec;
        const double megabytes = static_cast<double>(std::filesystem::file_size(mesh, ec)) / 1e6;
        return [this, mesh, megabytes](const std::string &phase, double fraction) {
            if (phase.empty())
                return clear();
            char read[48];
            std::snprintf(read, sizeof read, " %d %% of %.0f MB", static_cast<int>(fraction * 100.0), megabytes);
            note("loading " + mesh + ": " + phase + (phase == "reading" ? read : ""));
        };
    }
    void clear() {
        if (shown_)
            std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + 48, "");
        shown_ = false;
    }

private:
    bool terminal_ = isatty(STDERR_FILENO) != 0;
    bool shown_ = false;
    std::string label_;
    std::chrono::steady_clock::time_point started_, last_;
};

inline size_t triangleCount(const renderer::Scene &scene) {
    size_t n = 0;
    for (const renderer::Object &o : scene.objects)
        n += o.mesh.triangles.size();
    return n;
}

} // namespace tool
