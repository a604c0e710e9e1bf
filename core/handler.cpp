/*
 * Connects the host's C-style callback table to RimSettings objects. Activation fills the table
 * and keeps the host's services; after that each instance handle is a RimSettings pointer, made by
 * create and released by destroy, which the other callbacks cast back before passing the work on.
 */
#include "core/handler.h"

#include <new>

#include "schema/channels.h"
#include "core/module_state.h"
#include "core/settings.h"
#include "core/shading.h"
#include "host/shader.h"
#include "persist/block.h"

namespace halorim {

namespace {

RimSettings *settingsOf(ShaderInstance instance) { return static_cast<RimSettings *>(instance); }

// The nothrow form returns null when memory runs out, so no bad_alloc from this allocation crosses
// the ABI boundary.
ShaderInstance HALORIM_ABI create(void *) { return new (std::nothrow) RimSettings(); }

void HALORIM_ABI destroy(ShaderInstance instance) { delete settingsOf(instance); }

const char *HALORIM_ABI copy(ShaderInstance from, ShaderInstance to) {
    showInfo("Now copying", "");
    settingsOf(to)->copySettings(*settingsOf(from));
    return nullptr;
}

const char *HALORIM_ABI load(ShaderInstance instance, const SettingsStream *stream) {
    loadBlock(*settingsOf(instance), *stream);
    return nullptr;
}

const char *HALORIM_ABI save(ShaderInstance instance, const SettingsStream *stream) {
    saveBlock(*settingsOf(instance), *stream);
    return nullptr;
}

// Refreshes the derived values, which include the contrast exponents that lineStrength and
// falloffStrength read for each sample instead of working them out again.
const char *HALORIM_ABI init(ShaderInstance instance) {
    settingsOf(instance)->updateDerived();
    return nullptr;
}

void HALORIM_ABI cleanup(ShaderInstance) {}

const char *HALORIM_ABI newTime(ShaderInstance, int32_t, double) { return nullptr; }

void HALORIM_ABI evaluateSample(ShaderInstance instance, ShadingSample *sample) {
    evaluate(*settingsOf(instance), *sample);
}

// Joins the flag of each channel that is switched on; with none on the result is 0.
ChannelFlags HALORIM_ABI flags(ShaderInstance instance) {
    const RimSettings &s = *settingsOf(instance);
    ChannelFlags bits = 0;
    for (const ChannelRow &c : kChannels)
        if (s.channelOn(c.channel))
            bits |= c.flag;
    return bits;
}

const char *HALORIM_ABI describe(ShaderInstance) { return kDescription; }

} // namespace

ActivationResult HALORIM_ABI handlerActivate(int32_t version, HostGlobal global, void *local, void *) {
    // The version is checked before anything is written, because it decides how long the host's
    // table is.
    if (version < SHADER_HANDLER_VERSION_1 || version > SHADER_HANDLER_VERSION_2)
        return ACTIVATION_BAD_VERSION;

    auto *table = static_cast<HandlerTable *>(local);
    table->create = create;
    table->destroy = destroy;
    table->copy = copy;
    table->load = load;
    table->save = save;
    table->init = init;
    table->cleanup = cleanup;
    table->newTime = newTime;
    table->evaluate = evaluateSample;
    table->flags = flags;
    if (version == SHADER_HANDLER_VERSION_2) // a version 1 table ends after flags
        table->describe = describe;

    // The lookup is stored before the messages are requested, so it stays set, and the table stays
    // filled, even when activation then reports a missing service.
    setModuleGlobal(global);
    auto *messages = static_cast<const MessageServices *>(global(HOST_SERVICE_MESSAGES, 0));
    if (!messages)
        return ACTIVATION_MISSING_SERVICE;
    setModuleMessages(messages);
    return ACTIVATION_OK;
}

} // namespace halorim
