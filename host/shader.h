/* Halorim host interface: the surface-shader server class "ShaderHandler".
 *
 * Activating a "ShaderHandler" fills the host's HandlerTable. From then on the host owns one
 * instance per surface that uses the shader: it gets it from create(), hands it to every other
 * callback, and gives it back to destroy(). Instances are opaque to the host.
 *
 * Threads, the contract between host and module (the tags on each slot below refer to it):
 * - [render-thread] evaluate() may run on any number of threads at once, on the same instance or
 *   on different ones, each call with its own ShadingSample. The very first calls of a process
 *   may meet in the module's one-time set-up (its noise tables); the module makes that safe, so
 *   the host takes no lock around evaluate().
 * - [main-thread] every other callback runs on the host's main thread, one call at a time: create,
 *   destroy, copy, load, save, init, cleanup, newTime, flags, describe, and the "ShaderInterface"
 *   activation (the options panel, see panel.h). None of them runs on an instance while an
 *   evaluate() of that instance is running: the host calls init() before a render hands the
 *   instance to render threads and cleanup() after the last evaluate() of that render returned;
 *   copy() counts for both its instances.
 * - A main-thread callback on one instance may run while render threads evaluate other instances
 *   (a surface edited, saved or created during a render of others): instances share nothing but
 *   read-only tables.
 * - The "ShaderHandler" activation, start-up and shutdown (module.h) never run while any
 *   evaluate() runs: they write the module-wide values that copy() and the panel read.
 *
 * Errors: callbacks that can fail return an error text (static, owned by the module), or null
 * for success. No callback throws or unwinds across this interface.
 */
#ifndef HALORIM_HOST_SHADER_H
#define HALORIM_HOST_SHADER_H

#include "abi.h"
#include "module.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SHADER_HANDLER_CLASS "ShaderHandler"
#define SHADER_INTERFACE_CLASS "ShaderInterface"

/* The "ShaderInterface" activation runs the options panel of one instance, modally.
 * [main-thread] version: SHADER_INTERFACE_VERSION is what hosts pass; the panel does not depend
 * on it. local: the ShaderInstance to edit, from the same module's create() (null: nothing to
 * edit, the activation returns at once). serverData: never read. It returns when the user has
 * closed the panel, with one of these: */
enum { SHADER_INTERFACE_VERSION = 2 };
enum {
    /* The panel ran and was closed, or none could be made; the instance holds what the user
     * kept (OK) or what it held before (Cancel). */
    SHADER_INTERFACE_DONE = ACTIVATION_OK,
    /* "Info Messages" or the panel services (PANEL_SERVICES_NAME) are missing; without the panel
     * services the module says so through the messages' error() first. Nothing was opened. */
    SHADER_INTERFACE_NO_SERVICES = ACTIVATION_MISSING_SERVICE
};

/* Interface versions of the "ShaderHandler" class. */
enum {
    SHADER_HANDLER_VERSION_1 = 1, /* HandlerTable ends after flags */
    SHADER_HANDLER_VERSION_2 = 2 /* HandlerTable has describe */
};

/* Stream modes. */
typedef int32_t StreamMode;
enum {
    STREAM_BINARY = 0, /* 4-byte words */
    STREAM_TEXT = 1 /* the text form a host asks for; a module takes any non-zero value as text */
};

/* One transfer on a settings stream. [main-thread]
 * For a load stream it reads up to `length` bytes into `buffer` and returns the count read;
 * for a save stream it writes `length` bytes from `buffer`. Each read delivers exactly what one
 * write handed the host (one number of the block). buffer: borrowed for the call. */
typedef int32_t(HALORIM_ABI *StreamTransfer)(void *data, void *buffer, int32_t length);

/* The host's load or save stream, borrowed for one load() or save() call. */
typedef struct SettingsStream {
    StreamMode mode; /* STREAM_BINARY, or text for any other value */
    void *data; /* the host's, passed back to transfer() */
    StreamTransfer transfer; /* read for a load stream, write for a save stream */
} SettingsStream;

/* One shaded point, owned by the host, borrowed by evaluate() for one call.
 * The module reads objectPos and cosine and may rewrite color .. roughness; it never touches
 * the other fields, which the host fills for its own lighting. */
typedef struct ShadingSample {
    double spot[2]; /* host: image-plane position of the sample, pixels */
    double worldPos[3]; /* host: position in world space */
    double normal[3]; /* host: unit shading normal in world space */
    double objectPos[3]; /* position in the object's own coordinates (x, y, z) */
    double cosine; /* cosine of the angle between the view ray and the normal */
    double color[3]; /* surface colour, red, green, blue, nominally 0..1 */
    double luminous; /* luminosity */
    double diffuse; /* diffuse level */
    double specular; /* specular level */
    double mirror; /* reflectivity */
    double transparency; /* transparency */
    double roughness; /* specular roughness */
    void *hostData; /* host: private to the host */
} ShadingSample;

/* Bits returned by flags(): the sample fields evaluate() may change. */
typedef uint32_t ChannelFlags;
enum {
    SHADE_COLOR = 0x2,
    SHADE_LUMINOUS = 0x4,
    SHADE_DIFFUSE = 0x8,
    SHADE_SPECULAR = 0x10,
    SHADE_MIRROR = 0x20,
    SHADE_TRANSPARENCY = 0x40,
    SHADE_ROUGHNESS = 0x100
};

/* An instance, opaque to the host. */
typedef void *ShaderInstance;

/* The callback table a "ShaderHandler" activation fills. The host allocates it; a version 1
 * table ends after `flags`, so the module writes `describe` only for version 2. */
typedef struct HandlerTable {
    /* [main-thread] hostContext: the host's, not used. Returns a new instance with default
     * settings, owned by the host until destroy(); null when memory is short. */
    ShaderInstance(HALORIM_ABI *create)(void *hostContext);
    /* [main-thread] frees the instance; null is ignored. */
    void(HALORIM_ABI *destroy)(ShaderInstance instance);
    /* [main-thread] copies the settings of `from` into `to`; returns null (no failure). */
    const char *(HALORIM_ABI *copy)(ShaderInstance from, ShaderInstance to);
    /* [main-thread] reads the instance's settings block; returns null (bad blocks are absorbed). */
    const char *(HALORIM_ABI *load)(ShaderInstance instance, const SettingsStream *stream);
    /* [main-thread] writes the instance's settings block; returns null. */
    const char *(HALORIM_ABI *save)(ShaderInstance instance, const SettingsStream *stream);
    /* [main-thread] before a render starts; returns null. */
    const char *(HALORIM_ABI *init)(ShaderInstance instance);
    /* [main-thread] after a render ends. */
    void(HALORIM_ABI *cleanup)(ShaderInstance instance);
    /* [main-thread] before each frame, with its number and time; returns null. */
    const char *(HALORIM_ABI *newTime)(ShaderInstance instance, int32_t frame, double time);
    /* [render-thread] shades one sample in place; the sample is borrowed for the call. */
    void(HALORIM_ABI *evaluate)(ShaderInstance instance, ShadingSample *sample);
    /* [main-thread] the ChannelFlags evaluate() may change for this instance. */
    ChannelFlags(HALORIM_ABI *flags)(ShaderInstance instance);
    /* [main-thread] version 2 only: a short static description of the shader. */
    const char *(HALORIM_ABI *describe)(ShaderInstance instance);
} HandlerTable;

/* Bytes of a version 1 table: everything up to and including `flags`. */
#define HANDLER_TABLE_V1_SIZE (offsetof(HandlerTable, describe))

#if HALORIM_ABI_32BIT
HALORIM_STATIC_ASSERT(sizeof(HandlerTable) == 44, "handler table: 11 slots");
HALORIM_STATIC_ASSERT(HANDLER_TABLE_V1_SIZE == 40, "version 1 table: 10 slots");
HALORIM_STATIC_ASSERT(offsetof(HandlerTable, evaluate) == 8 * 4, "evaluate is slot 8");
HALORIM_STATIC_ASSERT(offsetof(HandlerTable, flags) == 9 * 4, "flags is slot 9");
HALORIM_STATIC_ASSERT(sizeof(SettingsStream) == 12, "settings stream: mode, data, transfer");
#endif

#ifdef __cplusplus
}
#endif

#endif
