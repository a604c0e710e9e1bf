// Every command that reads a settings block refuses a file of another kind (a picture, an
// object file, a mesh, a program, text with no numbers) in one line that names what it is and
// what to give instead, status 1; block show too, which would otherwise show it as a block.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

// Crosses a list of unsuitable input files with a list of command templates and checks each
// pairing the same way: exit status, expected phrase, a single line of output and no output file.
// The inputs are written by hand, made by the tool itself, or taken from installed samples when
// present. A second test, in renderer builds, makes a shaded copy of an installed object and
// expects render to explain why it cannot load it.
TEST(WrongKind, EveryBlockReaderNamesWhatTheFileIs) {
    const std::string dir = tooltest::temp("kind");
    fs::create_directories(dir);
    std::ofstream(dir + "/mesh.obj") << "# a triangle\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::ofstream(dir + "/prose.txt") << "settings: none here\n";
    // Must succeed before the loop, since the picture is itself one of the inputs; its name
    // differs from out.png, whose absence is checked later.
    ASSERT_EQ(tooltest::runTool("plot --out " + dir + "/chart.png").status, 0);
    struct Case {
        std::string file, says;
    };
    std::vector<Case> cases = {
        {dir + "/chart.png", "is a PNG picture, not a settings block"},
        {dir + "/mesh.obj", "is a Wavefront OBJ mesh, not a settings block (a mesh is given to render and sweep with --mesh)"},
        {dir + "/prose.txt", "not a settings block (no word of it is a number)"},
        {HALORIM_TOOL, "is a program or library (ELF), not a settings block"},
    };
#if HALORIM_WITH_RENDERER
    ASSERT_EQ(tooltest::runTool("plot --out " + dir + "/chart.jpg").status, 0);
    cases.push_back({dir + "/chart.jpg", "is a JPEG picture, not a settings block"});
#endif
    const std::string object = "/usr/share/assimp/models/LWO/LWO2/transparency.lwo";
    // The sample is optional: without it this case is dropped and the others still run.
    if (fs::exists(object))
        cases.push_back({object, "is an object file (LWO2), not a settings block (its surfaces' blocks are shown by "
                                 "halorim object show; render and sweep take the object with --mesh"});
    // Each template holds exactly one %, the place of the input file.
    std::vector<std::string> commands = {"block show %", "block convert --to text % " + dir + "/out.blk",
                                         "block set % --set width=0.2", "plot --settings % --csv " + dir + "/out.csv",
                                         "panel --settings % --out " + dir + "/out.png"};
#if HALORIM_WITH_RENDERER
    commands.push_back("render --settings % --width 64 --height 64 --out " + dir + "/out.png");
#endif
    for (const Case &c : cases)
        for (std::string command : commands) {
            // The loop variable is a copy, so the template keeps its % for the next file. "block
            // show %" becomes "block show '.../mesh.obj'"; a template without % would make replace
            // throw.
            command.replace(command.find('%'), 1, "'" + c.file + "'");
            SCOPED_TRACE(command);
            const tooltest::ToolRun r = tooltest::runTool(command);
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
            // These names are shared by all pairings and not cleared in between, so one stray
            // output also fails the later ones.
            EXPECT_FALSE(fs::exists(dir + "/out.blk") || fs::exists(dir + "/out.csv") || fs::exists(dir + "/out.png"));
        }
    fs::remove_all(dir);
}

#if HALORIM_WITH_RENDERER
// An object in the older LWOB form, which the mesh importer cannot read, is named as such.
TEST(WrongKind, AnLwobObjectIsNamedWhenTheImporterCannotReadIt) {
    const std::string object = "/usr/share/assimp/models/LWO/LWOB/ConcavePolygon.lwo";
    if (!fs::exists(object))
        GTEST_SKIP() << object << " is not installed";
    const std::string dir = tooltest::temp("lwob");
    fs::create_directories(dir);
    // With -o the edited object goes to the temporary folder, and the installed sample is only the
    // source.
    ASSERT_EQ(tooltest::runTool("object set " + object + " --all --set width=0.3 -o " + dir + "/shaded.lwo").status, 0);
    const tooltest::ToolRun r = tooltest::runTool("render --mesh " + dir + "/shaded.lwo --width 64 --height 64 --out " +
                                                  dir + "/out.png");
    // Success means this importer can read the form, so there is no refusal to check.
    if (r.status == 0)
        GTEST_SKIP() << "this importer reads LWOB objects";
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("is an object file in the older LWOB form, which the mesh importer cannot read"),
              std::string::npos)
        << r.output;
    fs::remove_all(dir);
}
#endif

} // namespace
