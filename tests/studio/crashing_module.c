/* The real module, loaded and passed through, with faults it does not have: while the file named
 * by HALORIM_CRASH_FILE holds the word "evaluate", evaluate writes through a null pointer; with
 * "hang", evaluate never returns, once it has made the file named by HALORIM_CRASH_FILE with
 * ".hung" after it (both looked at when an instance is made); with "load", load
 * writes through a null pointer. For halorim studio's test that a module crashing or hanging in
 * its render or its panel's replay leaves the server answering. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host/host.h"

static const ModuleDescriptor *gReal;
static ServerRecord gServers[8];
static ActivateFunc gRealHandler;
static void(HALORIM_ABI *gRealEvaluate)(ShaderInstance, ShadingSample *);
static const char *(HALORIM_ABI *gRealLoad)(ShaderInstance, const SettingsStream *);
static const char *(HALORIM_ABI *gRealInit)(ShaderInstance);
static ShaderInstance(HALORIM_ABI *gRealCreate)(void *);
static int *volatile gNowhere;
static int gCrashInEvaluate, gHangInEvaluate;

static int asked(const char *word) {
    const char *path = getenv("HALORIM_CRASH_FILE");
    char text[64] = {0};
    FILE *f = path ? fopen(path, "r") : NULL;
    if (!f)
        return 0;
    fread(text, 1, sizeof text - 1, f);
    fclose(f);
    return strstr(text, word) != NULL;
}

static void HALORIM_ABI evaluate(ShaderInstance s, ShadingSample *sample) {
    if (gCrashInEvaluate)
        *gNowhere = 1;
    if (gHangInEvaluate) {
        /* Says so beside the trap file, for the test to know the render has begun to hang. */
        char marker[4096];
        FILE *f;
        snprintf(marker, sizeof marker, "%s.hung", getenv("HALORIM_CRASH_FILE"));
        if ((f = fopen(marker, "w")) != NULL)
            fclose(f);
        for (;;)
            sleep(1);
    }
    gRealEvaluate(s, sample);
}
static ShaderInstance HALORIM_ABI create(void *context) {
    gCrashInEvaluate = asked("evaluate");
    gHangInEvaluate = asked("hang");
    return gRealCreate(context);
}
static const char *HALORIM_ABI init(ShaderInstance s) {
    gCrashInEvaluate = asked("evaluate");
    gHangInEvaluate = asked("hang");
    return gRealInit(s);
}
static const char *HALORIM_ABI load(ShaderInstance s, const SettingsStream *stream) {
    if (asked("load"))
        *gNowhere = 1;
    return gRealLoad(s, stream);
}

static ActivationResult HALORIM_ABI activateHandler(int32_t version, HostGlobal global, void *local, void *data) {
    const ActivationResult r = gRealHandler(version, global, local, data);
    HandlerTable *t = (HandlerTable *)local;
    if (r == ACTIVATION_OK) {
        gRealEvaluate = t->evaluate, gRealLoad = t->load, gRealInit = t->init, gRealCreate = t->create;
        t->evaluate = evaluate, t->load = load, t->init = init, t->create = create;
    }
    return r;
}

static void *HALORIM_ABI startup(void) { return gReal ? gReal->startup() : NULL; }
static void HALORIM_ABI shutdown(void *v) {
    if (gReal)
        gReal->shutdown(v);
}

__attribute__((constructor)) static void wrap(void) {
    void *lib = dlopen(HALORIM_REAL_MODULE, RTLD_NOW | RTLD_LOCAL);
    int i;
    gReal = lib ? (const ModuleDescriptor *)dlsym(lib, HALORIM_DESCRIPTOR_SYMBOL) : NULL;
    for (i = 0; gReal && gReal->servers[i].className && i < 7; ++i) {
        gServers[i] = gReal->servers[i];
        if (strcmp(gServers[i].className, SHADER_HANDLER_CLASS) == 0) {
            gRealHandler = gServers[i].activate;
            gServers[i].activate = activateHandler;
        }
    }
}

HALORIM_EXPORT const ModuleDescriptor _mod_descrip = {
    MODULE_SYNC_MAGIC, MODULE_SYSTEM_VERSION, MODULE_MACHINE_FLAGS, startup, shutdown, gServers};
