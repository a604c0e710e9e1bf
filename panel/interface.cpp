#include "panel/interface.h"

namespace halorim {

// Placeholder until the options panel lands: there is nothing to edit yet.
ActivationResult HALORIM_ABI interfaceActivate(int32_t, HostGlobal, void *, void *) {
    return ACTIVATION_OK;
}

} // namespace halorim
