/* A small module with one deliberate fault, chosen by a macro, for the validator to catch:
 *   BROKEN_OVERRUN  evaluate writes the double after `roughness`, over the host's own pointer
 *   BROKEN_FLAGS    flags() reports colour while evaluate changes diffuse
 *   BROKEN_ALLOC    evaluate allocates (and frees) on every call
 *   BROKEN_LEAK     destroy() forgets every other instance
 *   BROKEN_RACE     a table filled on first use behind a flag set before the fill is done
 *   BROKEN_TABLE    activation takes any version from 1 up and writes describe into a version 1 table
 *   BROKEN_START    start-up writes through a null pointer: the module dies while it is loaded
 *   BROKEN_COPY     copy writes through a null pointer: the module dies in the first copy
 *   BROKEN_HANG     evaluate of a sample in the band never returns (it waits for ever)
 *   BROKEN_STALL    start-up never returns: the module hangs while it is loaded
 *   BROKEN_LATER    copy writes through a null pointer, and so does start-up from the fourth load on
 *                   (counted in the file $HALORIM_FIXTURE_LOADS names): it loads for the first
 *                   checks, then no more
 * and, for the first load every command makes in a child (POSIX: a constructor the loader runs):
 *   LOAD_EXIT       ends the process with _exit(0)
 *   LOAD_LOOP       spins for ever
 *   LOAD_SLEEP      sleeps for ever
 *   LOAD_FORK       starts a long-lived process ($HALORIM_FIXTURE_PIDS gets its pid)
 *   LOAD_PRINT      writes binary bytes to standard output
 * Otherwise it is sound: its settings are fixed (a band of cosines 0..0.5 pulling diffuse to 0.5)
 * and save writes them, load reads nothing, copy tells the user. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host.h"

#if defined(BROKEN_HANG) || defined(BROKEN_STALL)
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN /* no winsock, whose shutdown() is not this module's */
#include <windows.h>
#else
#include <unistd.h>
#endif
/* Asleep rather than spinning: a deadlock, as a hang usually is, and no core burnt meanwhile. */
static void waitForEver(void) {
    for (;;) {
#ifdef _WIN32
        Sleep(1000);
#else
        sleep(1);
#endif
    }
}
#endif

static const float kBlock[28] = {220, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1, 1, 1, 0.5f, 0,
                                 0,   1, 1, 1, 1, 0.5f, 0, 0, 1, 0, 0, 0, 0,    0};
static MessageServices *gMessages;

static ShaderInstance HALORIM_ABI create(void *context) {
    (void)context;
    return malloc(16);
}
static void HALORIM_ABI destroy(ShaderInstance s) {
#ifdef BROKEN_LEAK
    static int n;
    if (n++ % 2)
        return;
#endif
    free(s);
}
#if defined(BROKEN_START) || defined(BROKEN_COPY) || defined(BROKEN_LATER)
static int *volatile gNowhere;
#endif
static const char *HALORIM_ABI copy(ShaderInstance from, ShaderInstance to) {
    (void)from, (void)to;
#if defined(BROKEN_COPY) || defined(BROKEN_LATER)
    *gNowhere = 1;
#endif
    gMessages->info("Now copying", "");
    return 0;
}
static const char *HALORIM_ABI load(ShaderInstance s, const SettingsStream *stream) {
    (void)s, (void)stream;
    return 0;
}
static const char *HALORIM_ABI save(ShaderInstance s, const SettingsStream *stream) {
    int i;
    (void)s;
    for (i = 0; i < 28; ++i) {
        char text[50];
        unsigned char b[4];
        uint32_t bits;
        memcpy(&bits, &kBlock[i], 4);
        b[0] = (unsigned char)(bits >> 24), b[1] = (unsigned char)(bits >> 16), b[2] = (unsigned char)(bits >> 8),
        b[3] = (unsigned char)bits;
        if (stream->mode == STREAM_BINARY)
            stream->transfer(stream->data, b, 4);
        else
            stream->transfer(stream->data, text, snprintf(text, sizeof text, " %f", kBlock[i]) + 1);
    }
    return 0;
}
static const char *HALORIM_ABI init(ShaderInstance s) {
    (void)s;
    return 0;
}
static void HALORIM_ABI cleanup(ShaderInstance s) { (void)s; }
static const char *HALORIM_ABI newTime(ShaderInstance s, int32_t f, double t) {
    (void)s, (void)f, (void)t;
    return 0;
}

#ifdef BROKEN_ALLOC
static void *volatile gKept;
#endif
#ifdef BROKEN_RACE
static volatile int gFilled;
static double gTable[4096];
#endif

static void HALORIM_ABI evaluate(ShaderInstance s, ShadingSample *sample) {
    double k = sample->cosine > 0 ? sample->cosine : 0;
    (void)s;
    if (!(k <= 0.5))
        return;
    sample->diffuse = 0.5;
#ifdef BROKEN_HANG
    waitForEver();
#endif
#ifdef BROKEN_OVERRUN
    (&sample->roughness)[1] = 0.5;
#endif
#ifdef BROKEN_ALLOC
    gKept = malloc(16); /* kept where the compiler cannot drop it */
    free(gKept);
#endif
#ifdef BROKEN_RACE
    if (!gFilled) {
        int i, r;
        gFilled = 1;
        for (i = 0; i < 4096; ++i) { /* slowly: entries not reached yet read 0 */
            double v = 0;
            for (r = 0; r < 4000; ++r)
                v += (double)i / 4096.0 / 4000.0;
            gTable[i] = v;
        }
    }
    sample->diffuse = gTable[(int)(k * 8190.0)];
#endif
}
static ChannelFlags HALORIM_ABI flags(ShaderInstance s) {
    (void)s;
#ifdef BROKEN_FLAGS
    return SHADE_COLOR;
#else
    return SHADE_DIFFUSE;
#endif
}
static const char *HALORIM_ABI describe(ShaderInstance s) {
    (void)s;
    return "broken";
}

static ActivationResult HALORIM_ABI activate(int32_t version, HostGlobal global, void *local, void *data) {
    HandlerTable *t = (HandlerTable *)local;
    (void)data;
#ifdef BROKEN_TABLE
    if (version < 1)
        return ACTIVATION_BAD_VERSION;
    t->describe = describe;
#else
    if (version < 1 || version > 2)
        return ACTIVATION_BAD_VERSION;
    if (version == 2)
        t->describe = describe;
#endif
    t->create = create, t->destroy = destroy, t->copy = copy, t->load = load, t->save = save, t->init = init;
    t->cleanup = cleanup, t->newTime = newTime, t->evaluate = evaluate, t->flags = flags;
    gMessages = (MessageServices *)global(HOST_SERVICE_MESSAGES, 0);
    return gMessages ? ACTIVATION_OK : ACTIVATION_MISSING_SERVICE;
}

#ifdef BROKEN_LATER
/* This load's number, from 1, counted in the file $HALORIM_FIXTURE_LOADS names (0 without one). */
static int loadNumber(void) {
    const char *name = getenv("HALORIM_FIXTURE_LOADS");
    FILE *f = name ? fopen(name, "a+") : NULL;
    int n = 0;
    if (!f)
        return 0;
    rewind(f);
    while (fgetc(f) != EOF)
        ++n;
    fputc('.', f);
    fclose(f);
    return n + 1;
}
#endif

static void *HALORIM_ABI startup(void) {
#ifdef BROKEN_START
    *gNowhere = 1;
#endif
#ifdef BROKEN_LATER
    if (loadNumber() >= 4)
        *gNowhere = 1;
#endif
#ifdef BROKEN_STALL
    waitForEver();
#endif
    return (void *)4;
}
static void HALORIM_ABI shutdown(void *v) { (void)v; }
static const ServerRecord servers[] = {{SHADER_HANDLER_CLASS, "Halorim", activate}, {0, 0, 0}};

HALORIM_EXPORT const ModuleDescriptor _mod_descrip = {
    MODULE_SYNC_MAGIC, MODULE_SYSTEM_VERSION, MODULE_MACHINE_FLAGS, startup, shutdown, servers};

#if defined(LOAD_EXIT) || defined(LOAD_LOOP) || defined(LOAD_SLEEP) || defined(LOAD_FORK) || defined(LOAD_PRINT)
#include <unistd.h>
__attribute__((constructor)) static void misbehaveWhileLoaded(void) {
#if defined(LOAD_EXIT)
    _exit(0);
#elif defined(LOAD_LOOP)
    for (volatile unsigned long n = 0;; ++n) {
    }
#elif defined(LOAD_SLEEP)
    for (;;)
        sleep(1);
#elif defined(LOAD_FORK)
    if (fork() == 0) {
        const char *pids = getenv("HALORIM_FIXTURE_PIDS");
        FILE *f = pids ? fopen(pids, "a") : NULL;
        if (f) {
            fprintf(f, "%ld\n", (long)getpid());
            fclose(f);
        }
        sleep(600);
        _exit(0);
    }
#elif defined(LOAD_PRINT)
    static const unsigned char bytes[] = {0x1b, ']', '0', ';', 'p', 'w', 'n', 0x07, 0x00, 0xff, 0x89, 'P', 'N', 'G'};
    (void)!write(1, bytes, sizeof bytes);
#endif
}
#endif
