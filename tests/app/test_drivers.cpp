// The snapshot tool on drivers that offer less than llvmpipe: Mesa's softpipe (GLSL
// 3.30) and llvmpipe told to offer less. On each driver the program promises to run on,
// every technique with every combination of its detail flags draws the picture it draws
// on llvmpipe, within the driver's rounding.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/settings/technique_table.h"
#include "tests/support/demo_process.h"
#include "tests/support/scratch_files.h"

namespace {

using demotest::toolRequest;
using demotest::toolResult;

struct picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

picture load(const std::string& path) {
  picture p;
  int n = 0;
  unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &n, 4);
  if (data) p.rgba.assign(data, data + size_t(p.width) * p.height * 4);
  stbi_image_free(data);
  return p;
}

// Pixels whose largest channel difference is more than `levels` of 255.
size_t differing(const picture& a, const picture& b, int levels) {
  size_t n = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 3; c++) d = std::max(d, std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])));
    if (d > levels) n++;
  }
  return n;
}

// Two pictures of one view on two drivers, which round colours and shadow-map edges
// each their own way: a level or two almost anywhere, more along a few edges.
void expectNearlySame(const std::string& mine, const std::string& theirs) {
  picture a = load(mine), b = load(theirs);
  ASSERT_GT(a.width, 0);
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  const size_t pixels = size_t(a.width) * a.height;
  EXPECT_LE(differing(a, b, 2), pixels / 50);
  EXPECT_LE(differing(a, b, 16), pixels / 100);
}

struct driver {
  const char* name;
  std::vector<std::string> env;
};

void PrintTo(const driver& d, std::ostream* os) { *os << d.name; }

class OtherDriver : public testing::TestWithParam<driver> {};

TEST_P(OtherDriver, DrawsEveryTechniqueAsLlvmpipeDoes) {
  const scratch::scratchFolder folder("drivers");
  const std::string dir = folder.path() + "/";
  std::vector<toolRequest> runs;
  std::vector<std::string> names;
  for (int technique = 0; technique < techniqueCount; technique++)
    for (int details = 0; details < 8; details++) {
      const std::string name = std::to_string(technique) + "-" + std::to_string(details);
      for (int other = 0; other < 2; other++) {
        toolRequest r;
        r.program = SNAPSHOT_TOOL;
        r.args = {"--technique", std::to_string(technique),
                  "--detail1",   std::to_string(details & 1),
                  "--detail2",   std::to_string((details >> 1) & 1),
                  "--detail3",   std::to_string((details >> 2) & 1),
                  "--size",      "360x400",
                  "--out",       dir + name + (other ? "-other.png" : ".png")};
        if (other) r.env = GetParam().env;
        runs.push_back(r);
      }
      names.push_back(name);
    }
  std::vector<toolResult> results = demotest::runTools(runs, 6);

  for (size_t k = 0; k < names.size(); k++) {
    SCOPED_TRACE("technique-details " + names[k]);
    const toolResult &mine = results[2 * k], &theirs = results[2 * k + 1];
    ASSERT_TRUE(mine.exited && mine.status == 0) << demotest::describe(mine);
    ASSERT_TRUE(theirs.exited && theirs.status == 0) << demotest::describe(theirs);
    EXPECT_EQ(theirs.err, "");
    expectNearlySame(dir + names[k] + ".png", dir + names[k] + "-other.png");
  }
}

// The drivers docs/running.md names as enough for the program, and one without timer
// queries, where the cost column says "no GPU timing" and the pictures are the same.
INSTANTIATE_TEST_SUITE_P(
    Mesa, OtherDriver,
    testing::Values(driver{"softpipe", {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=softpipe"}},
                    driver{"gl33", {"MESA_GL_VERSION_OVERRIDE=3.3COMPAT", "MESA_GLSL_VERSION_OVERRIDE=330"}},
                    driver{"no_timer_query", {"MESA_EXTENSION_OVERRIDE=-GL_ARB_timer_query"}},
                    driver{"gl21", {"MESA_GL_VERSION_OVERRIDE=2.1", "MESA_GLSL_VERSION_OVERRIDE=120"}}),
    [](const testing::TestParamInfo<driver>& p) { return std::string(p.param.name); });

// "Exact (ray cast)" and "Show errors" rest on exact visibility, which needs transform
// feedback, framebuffer objects, float colour buffers and two-channel textures: OpenGL
// 3.0, or their extensions under an older context that lists them. Where the driver
// offers them both views draw llvmpipe's own picture; where it lacks one the tool says
// so on one line and exits 2 before drawing, and every other picture still draws.
struct exactDriver {
  const char* name;
  std::vector<std::string> env;
  const char* lacks;  // the feature the refusal names; null where both views draw
};

void PrintTo(const exactDriver& d, std::ostream* os) { *os << d.name; }

class ExactOnOtherDriver : public testing::TestWithParam<exactDriver> {};

TEST_P(ExactOnOtherDriver, DrawsAsLlvmpipeOrRefusesOnOneLine) {
  const scratch::scratchFolder folder("exact_drivers");
  const std::string dir = folder.path() + "/";
  struct view {
    const char* name;
    std::vector<std::string> args;
    bool exact;  // needs exact visibility
  };
  const std::vector<view> views = {
      {"compare-exact", {"--technique", "3", "--compare", "Exact"}, true},
      {"errors", {"--technique", "1", "--type", "Teapot", "--errors"}, true},
      // Without maps: the drivers round shadow-map edges each their own way, and the
      // tint marks every pixel rounded otherwise.
      {"split-errors", {"--technique", "4", "--compare", "Projected (stencil)", "--errors"}, true},
      {"plain", {"--technique", "3"}, false},
  };
  std::vector<toolRequest> runs;
  for (const view& v : views)
    for (int other = 0; other < 2; other++) {
      toolRequest r;
      r.program = SNAPSHOT_TOOL;
      r.args = v.args;
      for (const char* a : {"--size", "360x400", "--out"}) r.args.push_back(a);
      r.args.push_back(dir + v.name + (other ? "-other.png" : ".png"));
      if (other) r.env = GetParam().env;
      runs.push_back(r);
    }
  std::vector<toolResult> results = demotest::runTools(runs, 8);
  for (size_t k = 0; k < views.size(); k++) {
    SCOPED_TRACE(views[k].name);
    const toolResult &mine = results[2 * k], &theirs = results[2 * k + 1];
    ASSERT_TRUE(mine.exited && mine.status == 0) << demotest::describe(mine);
    const std::string theirPicture = dir + views[k].name + "-other.png";
    if (GetParam().lacks && views[k].exact) {
      EXPECT_TRUE(theirs.exited && theirs.status == 2) << demotest::describe(theirs);
      EXPECT_TRUE(demotest::oneLine(theirs.err)) << theirs.err;
      EXPECT_NE(theirs.err.find(std::string("this OpenGL lacks ") + GetParam().lacks), std::string::npos) << theirs.err;
      EXPECT_NE(access(theirPicture.c_str(), F_OK), 0) << "a refused run wrote its picture";
      continue;
    }
    ASSERT_TRUE(theirs.exited && theirs.status == 0) << demotest::describe(theirs);
    EXPECT_EQ(theirs.err, "");
    expectNearlySame(dir + views[k].name + ".png", theirPicture);
  }
}

#ifdef BENCH_TOOL
// The benchmark's table where the driver offers exact visibility, and where it does not:
// there the exact and error rows are left out, no row has error figures, and one line
// says why; the rest of the table is there.
TEST(ExactOnOtherDriverBench, LeavesOutTheExactAndErrorRowsWhereTheDriverLacksThem) {
  const scratch::scratchFolder folder("exact_bench");
  const std::string dir = folder.path() + "/";
  struct benchCase {
    const char* name;
    std::vector<std::string> env;
    bool exact;
  };
  const std::vector<benchCase> cases = {
      {"gl21_extensions", {"MESA_GL_VERSION_OVERRIDE=2.1", "MESA_GLSL_VERSION_OVERRIDE=120"}, true},
      {"gl21_no_transform_feedback",
       {"MESA_GL_VERSION_OVERRIDE=2.1", "MESA_GLSL_VERSION_OVERRIDE=120",
        "MESA_EXTENSION_OVERRIDE=-GL_EXT_transform_feedback"},
       false},
  };
  std::vector<toolRequest> runs;
  for (const benchCase& c : cases)
    runs.push_back({BENCH_TOOL,
                    {"--technique", "None,Decal", "--type", "Sphere", "--frames", "1", "--warmup", "0", "--exact",
                     "--csv", dir + c.name + ".csv"},
                    c.env});
  std::vector<toolResult> results = demotest::runTools(runs, 2);
  for (size_t k = 0; k < cases.size(); k++) {
    SCOPED_TRACE(cases[k].name);
    const toolResult& r = results[k];
    ASSERT_TRUE(r.exited && r.status == 0) << demotest::describe(r);
    const std::string csv = scratch::readFile(dir + cases[k].name + ".csv");
    ASSERT_NE(csv.find("\nNone,Sphere,-,-,plain,"), std::string::npos) << csv;
    ASSERT_NE(csv.find("\nDecal,Sphere,-,-,plain,"), std::string::npos) << csv;
    if (cases[k].exact) {
      EXPECT_EQ(r.err, "");
      EXPECT_NE(csv.find("\nNone,Sphere,-,-,plain,0.000,100.000,100.000,"), std::string::npos) << csv;
      EXPECT_NE(csv.find("\nDecal,Sphere,-,still,errors,"), std::string::npos) << csv;
      EXPECT_NE(csv.find("\nDecal,Sphere,-,moving,errors,"), std::string::npos) << csv;
      EXPECT_NE(csv.find("\nExact (ray cast),Sphere,"), std::string::npos) << csv;
    } else {
      EXPECT_TRUE(demotest::oneLine(r.err)) << r.err;
      EXPECT_NE(r.err.find("this OpenGL lacks transform feedback"), std::string::npos) << r.err;
      EXPECT_NE(csv.find("\nNone,Sphere,-,-,plain,,,,"), std::string::npos) << csv;
      EXPECT_EQ(csv.find(",errors,"), std::string::npos) << csv;
      EXPECT_EQ(csv.find("Exact (ray cast)"), std::string::npos) << csv;
    }
  }
}
#endif

const std::vector<std::string> gl21 = {"MESA_GL_VERSION_OVERRIDE=2.1", "MESA_GLSL_VERSION_OVERRIDE=120"};

std::vector<std::string> gl21Without(const char* extension) {
  std::vector<std::string> env = gl21;
  env.push_back(std::string("MESA_EXTENSION_OVERRIDE=-") + extension);
  return env;
}

INSTANTIATE_TEST_SUITE_P(
    Mesa, ExactOnOtherDriver,
    testing::Values(
        exactDriver{"softpipe", {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=softpipe"}, nullptr},
        exactDriver{"gl21_extensions", gl21, nullptr},
        exactDriver{"gl21_no_transform_feedback", gl21Without("GL_EXT_transform_feedback"), "transform feedback"},
        exactDriver{"gl21_no_framebuffer_objects", gl21Without("GL_ARB_framebuffer_object"), "framebuffer objects"},
        exactDriver{"gl21_no_float_textures", gl21Without("GL_ARB_texture_float"), "float colour buffers"},
        exactDriver{"gl21_no_rg_textures", gl21Without("GL_ARB_texture_rg"), "two-channel textures"}),
    [](const testing::TestParamInfo<exactDriver>& p) { return std::string(p.param.name); });

}  // namespace
