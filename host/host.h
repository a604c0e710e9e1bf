/* Halorim host interface: everything a host or a module needs, in one include. */
#ifndef HALORIM_HOST_HOST_H
#define HALORIM_HOST_HOST_H

#include "abi.h"
#include "module.h"
#include "services.h"
#include "shader.h"
#include "panel.h"
#include "color_dialog.h"

#endif
