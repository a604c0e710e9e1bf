// The edge-colour swatch of Halorim.p on Windows, end to end: the module loaded as the host loads
// it, its options panel opened on a surface, the swatch pressed, and the system colour dialog
// that pickEdgeColor opens answered by a user from outside (dialog_driver.h). The panel services
// here are the least that open the panel: the stand-in's own would answer the dialog themselves.
#include <memory>
#include <string>
#include <vector>

#include "host/panel.h"
#include "hostkit/block_numbers.h"
#include "hostkit/session.h"
#include "tests/panel/dialog_driver.h"

namespace {

using halorim::test::rgb;
using halorim::test::Script;

// Controls keep what the module sets; opening a panel presses its one hooked area control (the
// swatch) and closes it with OK, so the settings keep the dialog's outcome.
struct FakeControl {
    // The module is handed the address of this member, so a FakeControl must not move once it has
    // been added; FakePanel keeps each one behind a unique_ptr for that reason.
    PanelControl api{};
    std::string type;
    ControlValue value{};
    ControlEventHook hook = nullptr;
    void *data = nullptr;
};
struct FakePanel {
    std::vector<std::unique_ptr<FakeControl>> controls;
};

// Owns the panels and, through them, their controls. panelDestroy and controlRemove free nothing,
// so handles the module still holds stay valid until TearDown clears this list.
std::vector<std::unique_ptr<FakePanel>> g_panels;
int g_swatchPresses = 0;

// Relies on controlAdd having stored the FakeControl's own address in priv; a PanelControl from
// elsewhere must not be passed here.
FakeControl &of(PanelControl *c) { return *static_cast<FakeControl *>(c->priv); }

void HALORIM_ABI controlDraw(PanelControl *, int32_t) {}
// For a tag other than the value, or a null v, nothing is written and the caller's variable keeps
// what it had.
void HALORIM_ABI controlGet(PanelControl *c, int32_t tag, ControlValue *v) {
    if (tag == CONTROL_TAG_VALUE && v)
        *v = of(c).value;
}
// The tag decides which part of v is read: the whole value, the hook pointer or the client data.
// Other tags are dropped silently.
void HALORIM_ABI controlSet(PanelControl *c, int32_t tag, ControlValue *v) {
    if (!v)
        return;
    if (tag == CONTROL_TAG_VALUE)
        of(c).value = *v;
    if (tag == CONTROL_TAG_EVENT_HOOK)
        of(c).hook = v->ptr.ptr.hook;
    if (tag == CONTROL_TAG_CLIENT_DATA)
        of(c).data = v->ptr.ptr.data;
}

PanelHandle HALORIM_ABI panelCreate(const char *, PanelServices *) {
    g_panels.push_back(std::make_unique<FakePanel>());
    return g_panels.back().get();
}
void HALORIM_ABI panelDestroy(PanelHandle) {}
// The hook runs synchronously, so the colour dialog opens and closes inside this call, before the
// result is returned. Area controls without a hook are passed over.
int32_t HALORIM_ABI panelOpen(PanelHandle h, int32_t) {
    for (auto &c : static_cast<FakePanel *>(h)->controls)
        if (c->type == CONTROL_AREA && c->hook) {
            ++g_swatchPresses;
            c->hook(&c->api, c->data);
        }
    return 1;
}
void HALORIM_ABI panelClose(PanelHandle) {}
void HALORIM_ABI panelRedraw(PanelHandle, int32_t) {}
void HALORIM_ABI panelGet(PanelHandle, int32_t, void *) {}
void HALORIM_ABI panelSet(PanelHandle, int32_t, void *) {}
PanelControl *HALORIM_ABI controlAdd(PanelHandle h, const char *type, const ControlDesc *, const char *) {
    auto c = std::make_unique<FakeControl>();
    c->type = type ? type : "";
    // The raw pointer is taken before the move below; moving the unique_ptr leaves the FakeControl
    // at the same address, so priv stays right.
    c->api = {controlDraw, controlGet, controlSet, c.get()};
    auto &controls = static_cast<FakePanel *>(h)->controls;
    controls.push_back(std::move(c));
    return &controls.back()->api;
}
void HALORIM_ABI controlRemove(PanelControl *) {}

void HALORIM_ABI plotCode(PanelHandle, int32_t, int32_t, int32_t) {}
void HALORIM_ABI plotRgb(PanelHandle, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void HALORIM_ABI fillCode(PanelHandle, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void HALORIM_ABI lineCode(PanelHandle, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void HALORIM_ABI fillRgb(PanelHandle, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void HALORIM_ABI frameBox(PanelHandle, int32_t, int32_t, int32_t, int32_t, int32_t) {}
int32_t HALORIM_ABI measureText(PanelHandle, const char *) { return 0; }
void HALORIM_ABI writeText(PanelHandle, const char *, int32_t, int32_t, int32_t) {}

DrawServices g_drawing = {plotCode, plotRgb, fillCode, lineCode, fillRgb, frameBox, measureText, writeText};
PanelServices g_services = {panelCreate, panelDestroy, panelOpen,  panelClose,    panelRedraw, panelGet,
                            nullptr,     panelSet,     controlAdd, controlRemove, &g_drawing,  nullptr};

constexpr StreamMode kText = STREAM_TEXT;

class SwatchDialog : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        session = hostkit::Session::open(error);
        ASSERT_TRUE(session) << error;
        ASSERT_NE(session->interfaceServer(), nullptr);
        // The services have to be in place before a test opens a panel, and the session must exist
        // first because host() goes through it.
        host().provide(PANEL_SERVICES_NAME, &g_services);
        g_swatchPresses = 0;
    }
    // Runs before the fixture's session member is destroyed, so the controls go first and the
    // session after them.
    void TearDown() override { g_panels.clear(); }

    // A surface with this edge colour.
    std::unique_ptr<standin::Instance> surface(uint32_t colour) {
        auto s = session->instance();
        // Starts from the surface's own saved block so that every number other than the edge
        // colour keeps its value.
        std::vector<double> n = hostkit::decodeNumbers(s->save(kText));
        // Entries 1 to 3 take red, green and blue, lowest byte first: rgb(255, 128, 0) is
        // 0x0080FF, which gives 255, then 128, then 0. A block that is too short makes at() throw.
        for (int i = 0; i < 3; ++i)
            n.at(static_cast<size_t>(1 + i)) = colour >> (8 * i) & 0xFF;
        standin::MemoryStream block = hostkit::encodeNumbers(n, kText);
        s->load(block);
        return s;
    }
    // Reads the colour back through a save, the reverse of surface(), so the tests check what the
    // module would store.
    static uint32_t edgeColor(const standin::Instance &s) {
        const std::vector<double> n = hostkit::decodeNumbers(s.save(kText));
        return rgb(static_cast<uint32_t>(n.at(1)), static_cast<uint32_t>(n.at(2)), static_cast<uint32_t>(n.at(3)));
    }
    // Opens the surface's options panel, whose swatch opens the dialog that `user` answers.
    void pressSwatch(standin::Instance &s, Script &user) {
        const int before = g_swatchPresses;
        // openPanel blocks while the dialog is up; the timer set by withUser fires within the
        // dialog's message loop and plays the user's part.
        const ActivationResult r = halorim::test::withUser(user, [&] { return session->openPanel(s); });
        EXPECT_EQ(r, SHADER_INTERFACE_DONE);
        // Checked before user.seen, so a swatch that was never pressed is told apart from a press
        // that opened no dialog. A failed ASSERT leaves only this helper, and the calling test
        // carries on.
        ASSERT_EQ(g_swatchPresses, before + 1) << "the panel has no hooked swatch";
        ASSERT_TRUE(user.seen) << "pressing the swatch opened no colour dialog";
    }

    standin::Host &host() { return session->host(); }

    std::unique_ptr<hostkit::Session> session;
};

TEST_F(SwatchDialog, OpensAtTheEdgeColourOverTheHostWindowAndOkStoresTheChoice) {
    auto s = surface(rgb(255, 128, 0));
    Script user{.typeColor = rgb(0, 0, 255)};
    pressSwatch(*s, user);
    // shownColor is noted before the script types anything, so it is the dialog's opening colour
    // and not the typed blue.
    EXPECT_EQ(user.shownColor, rgb(255, 128, 0));
    EXPECT_EQ(user.owner, static_cast<HWND>(host().displayInfo().window));
    EXPECT_TRUE(user.customPartOpen);
    EXPECT_EQ(edgeColor(*s), rgb(0, 0, 255));
}

// A colour unlike the starting one is typed before Cancel, so a module that stored it anyway would
// be caught.
TEST_F(SwatchDialog, CancelLeavesTheEdgeColour) {
    auto s = surface(rgb(10, 20, 30));
    Script user{.typeColor = rgb(200, 100, 50), .button = IDCANCEL};
    pressSwatch(*s, user);
    EXPECT_EQ(edgeColor(*s), rgb(10, 20, 30));
}

TEST_F(SwatchDialog, WithoutDisplayInfoTheDialogHasNoOwnerAndStillWorks) {
    // Set before the panel opens, so the module finds no window to give the dialog as its owner.
    host().setMissing(HOST_SERVICE_DISPLAY_INFO);
    auto s = surface(rgb(1, 2, 3));
    Script user{.typeColor = rgb(7, 8, 9)};
    pressSwatch(*s, user);
    EXPECT_EQ(user.owner, nullptr);
    EXPECT_EQ(edgeColor(*s), rgb(7, 8, 9));
}

TEST_F(SwatchDialog, CustomColoursDefinedInTheDialogAreOfferedAgainOnAnotherSurface) {
    const uint32_t teal = rgb(0, 128, 128);
    auto first = surface(rgb(9, 9, 9));
    // Cancel is deliberate: the first surface must keep its colour while the added custom colour
    // still outlives the dialog.
    Script define{.typeColor = teal, .addToCustom = true, .button = IDCANCEL};
    pressSwatch(*first, define);
    EXPECT_EQ(edgeColor(*first), rgb(9, 9, 9));

    auto second = surface(rgb(255, 255, 255));
    // Nothing is typed here and the surface starts white, so teal can only come from the click on
    // cell 0, the first cell of the top row.
    Script pick{.pickCustomCell = 0};
    pressSwatch(*second, pick);
    EXPECT_EQ(edgeColor(*second), teal);
}

} // namespace
