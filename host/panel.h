/* Halorim host interface: the panel-services plug-in "LWPanelServices".
 *
 * A service of modal panels of controls and of drawing into them, fetched through HostGlobal.
 * A client creates a panel, adds controls by type name, attaches hooks, opens the panel
 * modally (panelOpen returns when the user closes it; hooks run meanwhile) and destroys it.
 *
 * Threads: everything here runs on the host's interface thread (the main thread of shader.h),
 * one call at a time; hooks are called from inside panelOpen. A panel open on one instance may
 * run while render threads evaluate other instances, never the one it edits.
 *
 * 64-bit note: on the host's 32-bit target a hook or client-data pointer travels in the 32-bit
 * integer slot of a ControlValue (byte 4). On 64-bit targets that slot is widened to a pointer
 * (ControlValue.ptr, at byte 8); the value's size stays 40 bytes.
 */
#ifndef HALORIM_HOST_PANEL_H
#define HALORIM_HOST_PANEL_H

#include "abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PANEL_SERVICES_NAME "LWPanelServices"

/* Control type names for controlAdd. */
#define CONTROL_SLIDER "SliderControl"
#define CONTROL_MINI_SLIDER "MiniSliderControl"
#define CONTROL_BOOL "BoolControl"
#define CONTROL_BUTTON "ButtonControl"
#define CONTROL_FVEC "FVecControl"
#define CONTROL_POPUP "PopupControl"
#define CONTROL_AREA "AreaControl"

/* Kind of a ControlValue or ControlDesc. */
typedef int32_t ValueKind;
enum {
    VALUE_INTEGER = 2,
    VALUE_VECTOR = 6, /* three doubles */
    VALUE_BOOLEAN = 8,
    VALUE_CHOICE = 9,
    VALUE_RANGE = 15,
    VALUE_AREA = 19
};

/* Tags and modes. */
enum {
    PANEL_OPEN_FLAGS = 7, /* panelOpen: modal, with OK and Cancel */
    PANEL_REDRAW_ALL = 3, /* panelRedraw: controls and draw hook */
    PANEL_TAG_WIDTH = 2, /* panelSet: value is a pointer to int32_t */
    PANEL_TAG_HEIGHT = 3, /* panelSet: value is a pointer to int32_t */
    PANEL_TAG_DRAW_HOOK = 7, /* panelSet: value is a PanelDrawHook */
    PANEL_TAG_CLIENT_DATA = 12, /* panelSet: value is the pointer passed to the draw hook */
    CONTROL_TAG_X = 0, /* controlSet: integer form, pixels */
    CONTROL_TAG_Y = 1, /* controlSet: integer form, pixels */
    CONTROL_TAG_VALUE = 4, /* controlGet/controlSet: the control's value */
    CONTROL_TAG_EVENT_HOOK = 14, /* controlSet: ptr form, a ControlEventHook */
    CONTROL_TAG_CLIENT_DATA = 16, /* controlSet: ptr form, passed to the event hook */
    CONTROL_DRAW_ENABLED = 1, /* controlDraw: normal, takes input */
    CONTROL_DRAW_GHOSTED = 2 /* controlDraw: shown disabled, no input */
};

typedef void *PanelHandle;
typedef struct PanelControl PanelControl;
typedef struct PanelServices PanelServices;
typedef struct DrawServices DrawServices;

/* [interface-thread] called when the user changes or presses `control`. */
typedef void(HALORIM_ABI *ControlEventHook)(PanelControl *control, void *clientData);
/* [interface-thread] called whenever the panel is drawn, after its controls. */
typedef void(HALORIM_ABI *PanelDrawHook)(PanelHandle panel, void *clientData);

/* A control's value, 40 bytes. `kind` is read first to pick the form. */
typedef union ControlValue {
    ValueKind kind;
    struct {
        ValueKind kind;
        int32_t value; /* byte 4 */
        int32_t spare; /* byte 8, left 0 */
    } integer;
    struct {
        ValueKind kind;
        int32_t pad_;
        double v[3]; /* bytes 8, 16, 24 */
    } vector;
    struct {
        ValueKind kind; /* VALUE_INTEGER */
        union {
            void *data;
            ControlEventHook hook;
        } ptr; /* byte 4 on 32-bit targets (the integer slot), byte 8 on 64-bit */
    } ptr;
    unsigned char bytes_[40];
} ControlValue;

/* Describes a control to controlAdd; which member counts depends on `kind`. */
typedef struct ControlDesc {
    ValueKind kind;
    union {
        struct {
            int32_t width, min, max;
        } range; /* VALUE_RANGE: track width, pixels */
        struct {
            int32_t width, height;
        } area; /* VALUE_AREA: pixels */
        struct {
            const char *const *items;
        } choice; /* VALUE_CHOICE: null-ended item texts */
    } u;
} ControlDesc;

/* A control, returned by controlAdd, owned by the panel until panelDestroy. Every function
 * takes the control itself first. */
struct PanelControl {
    /* mode: CONTROL_DRAW_ENABLED or CONTROL_DRAW_GHOSTED; also sets whether it takes input. */
    void(HALORIM_ABI *controlDraw)(PanelControl *control, int32_t mode);
    /* tag: CONTROL_TAG_VALUE; fills *value (borrowed for the call) with the control's value. */
    void(HALORIM_ABI *controlGet)(PanelControl *control, int32_t tag, ControlValue *value);
    /* tag: one of CONTROL_TAG_*; reads *value (borrowed); does not fire the event hook. */
    void(HALORIM_ABI *controlSet)(PanelControl *control, int32_t tag, ControlValue *value);
    void *priv; /* the panel services' own */
};

/* Drawing into a panel, from its draw hook. Coordinates are panel pixels. */
struct DrawServices {
    /* 0: one pixel of an indexed colour code. Not used by Halorim. */
    void(HALORIM_ABI *plotCode)(PanelHandle panel, int32_t x, int32_t y, int32_t colourCode);
    /* 1: one pixel, r, g, b 0..255. */
    void(HALORIM_ABI *plotRgb)(PanelHandle panel, int32_t r, int32_t g, int32_t b, int32_t x, int32_t y);
    /* 2: filled rectangle of an indexed colour code. Not used by Halorim. */
    void(HALORIM_ABI *fillCode)(PanelHandle panel, int32_t colourCode, int32_t x, int32_t y, int32_t w, int32_t h);
    /* 3: a line of an indexed colour code. Not used by Halorim. */
    void(HALORIM_ABI *lineCode)(PanelHandle panel, int32_t colourCode, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    /* 4: filled rectangle, r, g, b 0..255. */
    void(HALORIM_ABI *fillRgb)(PanelHandle panel, int32_t r, int32_t g, int32_t b, int32_t x, int32_t y, int32_t w,
                               int32_t h);
    /* 5: rectangular bevelled frame, depth in pixels. */
    void(HALORIM_ABI *frameBox)(PanelHandle panel, int32_t depth, int32_t x, int32_t y, int32_t w, int32_t h);
    /* 6: width in pixels of `text` (borrowed) as writeText draws it. */
    int32_t(HALORIM_ABI *measureText)(PanelHandle panel, const char *text);
    /* 7: draws `text` (borrowed) in an indexed colour code with its top-left at x, y. */
    void(HALORIM_ABI *writeText)(PanelHandle panel, const char *text, int32_t colourCode, int32_t x, int32_t y);
};

/* "LWPanelServices". Owned by the host; entries by position. */
struct PanelServices {
    /* 0: a new panel titled `title` (borrowed); null when none can be made. */
    PanelHandle(HALORIM_ABI *panelCreate)(const char *title, PanelServices *services);
    /* 1: frees the panel and its controls. */
    void(HALORIM_ABI *panelDestroy)(PanelHandle panel);
    /* 2: runs the panel modally; nonzero when closed with OK, 0 for Cancel. */
    int32_t(HALORIM_ABI *panelOpen)(PanelHandle panel, int32_t flags);
    /* 3: closes an open panel as if Cancel was pressed. Not used by Halorim. */
    void(HALORIM_ABI *panelClose)(PanelHandle panel);
    /* 4: repaints the panel; mode PANEL_REDRAW_ALL includes the draw hook. */
    void(HALORIM_ABI *panelRedraw)(PanelHandle panel, int32_t mode);
    /* 5: reads a panel tag into *value. Not used by Halorim. */
    void(HALORIM_ABI *panelGet)(PanelHandle panel, int32_t tag, void *value);
    /* 6: reserved, null. */
    void *reserved6;
    /* 7: sets a panel tag (PANEL_TAG_*); what `value` is depends on the tag. */
    void(HALORIM_ABI *panelSet)(PanelHandle panel, int32_t tag, void *value);
    /* 8: adds a control of a type name (CONTROL_*); desc and label borrowed for the call. */
    PanelControl *(HALORIM_ABI *controlAdd)(PanelHandle panel, const char *typeName, const ControlDesc *desc,
                                            const char *label);
    /* 9: removes one control. Not used by Halorim. */
    void(HALORIM_ABI *controlRemove)(PanelControl *control);
    /* 10: drawing functions, owned by the services. */
    DrawServices *drawing;
    /* 11: free for the client: a pointer it writes and reads back. */
    void *clientData;
};

#if HALORIM_ABI_32BIT
HALORIM_STATIC_ASSERT(sizeof(ControlValue) == 40, "control value is 40 bytes");
HALORIM_STATIC_ASSERT(offsetof(ControlValue, integer.value) == 4, "integer value at 4");
HALORIM_STATIC_ASSERT(offsetof(ControlValue, integer.spare) == 8, "integer spare at 8");
HALORIM_STATIC_ASSERT(offsetof(ControlValue, ptr.ptr) == 4, "pointer in the integer slot");
HALORIM_STATIC_ASSERT(offsetof(ControlValue, vector.v) == 8, "vector at 8, 16, 24");
HALORIM_STATIC_ASSERT(offsetof(ControlValue, vector.v[1]) == 16, "vector y at 16");
HALORIM_STATIC_ASSERT(offsetof(ControlValue, vector.v[2]) == 24, "vector z at 24");
HALORIM_STATIC_ASSERT(offsetof(PanelServices, panelDestroy) == 1 * 4, "panelDestroy is entry 1");
HALORIM_STATIC_ASSERT(offsetof(PanelServices, panelOpen) == 2 * 4, "panelOpen is entry 2");
HALORIM_STATIC_ASSERT(offsetof(PanelServices, panelRedraw) == 4 * 4, "panelRedraw is entry 4");
HALORIM_STATIC_ASSERT(offsetof(PanelServices, panelSet) == 7 * 4, "panelSet is entry 7");
HALORIM_STATIC_ASSERT(offsetof(PanelServices, controlAdd) == 8 * 4, "controlAdd is entry 8");
HALORIM_STATIC_ASSERT(offsetof(PanelServices, drawing) == 10 * 4, "drawing is entry 10");
HALORIM_STATIC_ASSERT(offsetof(PanelServices, clientData) == 11 * 4, "clientData is entry 11");
HALORIM_STATIC_ASSERT(offsetof(DrawServices, plotRgb) == 1 * 4, "plotRgb is entry 1");
HALORIM_STATIC_ASSERT(offsetof(DrawServices, fillRgb) == 4 * 4, "fillRgb is entry 4");
HALORIM_STATIC_ASSERT(offsetof(DrawServices, frameBox) == 5 * 4, "frameBox is entry 5");
HALORIM_STATIC_ASSERT(offsetof(DrawServices, measureText) == 6 * 4, "measureText is entry 6");
HALORIM_STATIC_ASSERT(offsetof(DrawServices, writeText) == 7 * 4, "writeText is entry 7");
HALORIM_STATIC_ASSERT(offsetof(PanelControl, controlGet) == 1 * 4, "controlGet is entry 1");
HALORIM_STATIC_ASSERT(offsetof(PanelControl, controlSet) == 2 * 4, "controlSet is entry 2");
#else
HALORIM_STATIC_ASSERT(sizeof(ControlValue) == 40, "control value is 40 bytes");
HALORIM_STATIC_ASSERT(offsetof(ControlValue, vector.v) == 8, "vector at 8, 16, 24");
#endif

#ifdef __cplusplus
}
#endif

#endif
