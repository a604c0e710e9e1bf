// halorim studio's web server: the module's options panel and a live render of the surface in a
// browser on this machine.
//
// It listens on 127.0.0.1 only (studio/http.h bounds every connection). Every request must carry
// the run's random token (in its query, an Authorization header, or the cookie the page gets)
// and a Host header naming 127.0.0.1 or localhost; another site's Origin or fetch, and a change
// that is not JSON, are refused; bodies are held to a small size; no CORS header is sent, so
// other origins cannot read the answers. Save writes the block or object file given on the
// command line; without one the page names a block file (a path, checked here: never a folder,
// an input of the studio or a URL) once, and Save writes there from then on. docs/studio-http.md lists every route.
//
// The server itself never calls the module: its panel replays, the band curve and the frames
// are jobs for two worker processes (studio/worker.h), one for the panel and the plot and
// one for the render, so that a slider answers while a frame is being made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "renderer/renderer.h"
#include "studio/routes.h"
#include "renderer/scene.h"
#include "standin/streams.h"
#include "pictures/view_options.h"

namespace tool {

// One surface of an object file, as the studio opens it.
struct StudioSurface {
    std::string name;
    standin::MemoryStream block; // its Halorim block as read, else a new instance's defaults
    bool ownBlock = false;       // it has a Halorim block
    bool blockOn = false;        // and that block is on: halorim render shades the surface with it
};

struct StudioSetup {
    // The block opened, as read; `saveTo` is where Save writes it (empty: the page names a block
    // file at its first Save, unless this is an object's surface).
    standin::MemoryStream block;
    std::string saveTo;
    // The files the studio reads (the mesh or object, the module): a block file the page names
    // is never one of them.
    std::vector<std::string> inputs;
    std::string blockName; // for messages ("blocks/edge.blk", "showcase settings")
    // An object file: every surface has a session of its own (`block` is not used), and one Save
    // rewrites the object with the blocks of those changed.
    std::string objectFile;
    std::vector<StudioSurface> surfaces; // in natural order (surface2 before surface10)
    // A mesh file of several materials: `surfaces` are its materials, each with a session of its
    // own (starting from `block`), and Save writes each changed one to a block file of its own,
    // named after the mesh and the material in the folder the studio started in; the render line
    // names each saved one with --material.
    bool materials = false;
    size_t chosen = 0; // the surface the page opens on
    renderer::Scene scene; // unframed
    // The render worker's, for a mesh imported without smooth normals: the scene again with the
    // normals --smooth-normals makes, built from the mapped mesh (the page's fix for flat faces
    // seen face-on); empty otherwise.
    std::function<std::optional<renderer::Scene>(std::string &error)> smoothScene;
    // The imported mesh in the shared file the import kept (renderer::importMesh), which the
    // render worker maps instead of importing the files again; -1 for the built-in scene. The
    // server closes it.
    int sharedMesh = -1;
    pictures::RenderLine renderLine; // the halorim render arguments that give the same frame, but the view's
    // With no --settings: the settings the render line gives a model of this radius (the showcase,
    // its sizes scaled to the model), which a reload of another size changes; empty otherwise.
    std::function<standin::MemoryStream(double radius)> impliedSettings;
    // The camera and look as render takes them; the page changes turn, tilt, zoom and fov.
    pictures::ViewArgs view;
    pictures::Look look;
    double scaleSizes = 1.0; // of the edited block's roughness sizes in the render (not for an object)
    int threads = 0;
    // The program and arguments that start a worker: the studio's own command line; the server
    // adds "--worker panel" or "--worker render".
    std::vector<std::string> workerCommand;
    // How long a panel replay or the band curve may take before its worker is ended as hung.
    double panelSeconds = 60.0;
};

class StudioServer {
public:
    // Starts the panel's worker and opens the panel on the block; throws std::runtime_error when
    // that fails.
    explicit StudioServer(StudioSetup setup, std::string token = {});
    // A studio whose model is still loading: once bound it serves the page and a state that says
    // only how far the loading is (loading()), until open() gives the model, which throws as the
    // constructor above does.
    explicit StudioServer(std::string token);
    void loading(const std::string &phase, double fraction);
    void open(StudioSetup setup);
    ~StudioServer();
    StudioServer(const StudioServer &) = delete;
    StudioServer &operator=(const StudioServer &) = delete;

    // Binds 127.0.0.1:port (0: a free port); false with `error` when it cannot.
    bool bind(int port, std::string &error);
    int port() const;
    const std::string &token() const;
    std::string url() const;
    // Serves (from bind() on) until stop() is called from another thread.
    void run();
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace tool
