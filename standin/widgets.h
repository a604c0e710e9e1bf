// How the stand-in panels draw each kind of control: a recognisable widget with its label and
// value, greyed when ghosted. Shared by the painting and by the hit boxes of the tests.
#pragma once

#include "standin/font.h"
#include "standin/panels.h"
#include "standin/raster.h"

namespace standin {

struct Box {
    int64_t x = 0, y = 0, w = 0, h = 0;
};

inline constexpr Rgb kPanelGrey{200, 200, 200};

// Where the control is drawn (label included).
Box controlBox(const Control &control, const Font &font);
void drawControl(const Control &control, Raster &raster, const Font &font);

} // namespace standin
