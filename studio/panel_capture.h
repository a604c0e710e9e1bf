// The options panel as the module made it, captured after a replay of panel actions, and a
// replay as JSON between the server and its panel worker (every field, exactly).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostkit/session.h"
#include "standin/raster.h"
#include "standin/streams.h"
#include "standin/widgets.h"

namespace tool {

// One control as the module made it, with its value and state at the end of the replay.
struct ControlView {
    std::string name; // how a script finds it: its label, "Label#n" when the label repeats, "#n" unlabelled
    std::string type, label;
    int32_t kind = 0; // ValueKind
    int32_t min = 0, max = 0, span = 0; // a range's limits and track width
    int32_t areaWidth = 0, areaHeight = 0;
    std::vector<std::string> items;
    standin::Box box; // where the stand-in panel draws it, label included
    int32_t x = 0, y = 0;
    bool ghosted = false;
    int32_t integer = 0;
    std::array<double, 3> vector{};
};

struct PanelCapture {
    std::string title;
    int32_t width = 0, height = 0;
    std::vector<ControlView> controls;
    standin::Raster raster; // the panel as painted at the end
    standin::Box drawn; // the part the module's draw hook painted (the band diagram)

    const ControlView *find(const std::string &name) const;
    nlohmann::json json() const;
};

// What a probe found the last action open: a sub-panel, or the colour dialog with its colour.
struct Opened {
    std::optional<PanelCapture> panel;
    std::optional<uint32_t> color; // 0x00BBGGRR the dialog opened on
};

// What one opening of the panel left: the panel after the actions, the innermost panel when that
// is not the main one, the colour dialog's colour when the last action opened it, and what the
// module stored on OK.
struct Replay {
    PanelCapture main;
    std::optional<PanelCapture> inner;
    std::optional<uint32_t> dialogColor;
    standin::MemoryStream stored;
    std::vector<std::string> errors, notes;
    bool closedEarly = false; // the main panel closed before the end of the script
};

// Opens the panel of an instance that loaded `loaded`, runs `script` unpainted and `extra`
// painted, then looks and (unless `probe`) presses OK. The module's code runs in this process.
Replay replayPanel(hostkit::Session &session, const standin::MemoryStream &loaded, const std::string &script,
                   const std::string &extra, bool probe);

// A replay as sent between processes, and back; nullopt for a message that is not one.
nlohmann::json replayJson(const Replay &replay);
std::optional<Replay> replayFromJson(const nlohmann::json &j);
nlohmann::json streamJson(const standin::MemoryStream &stream);
std::optional<standin::MemoryStream> streamFromJson(const nlohmann::json &j);

} // namespace tool
