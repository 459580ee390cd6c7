// picture-diff: compares two sets of PNG pictures pixel for pixel.
//
//   picture-diff LIMIT_PERCENT DIR_A DIR_B NAME...
//
// For every NAME, DIR_A/NAME and DIR_B/NAME are read and their differing pixels counted
// (a pixel differs when any of its channels does). One line per picture: the count, the
// share of the picture, and the largest channel difference. Exits 1 when a picture is
// missing, cannot be read, differs in size, or differs in more than LIMIT_PERCENT of
// its pixels; otherwise 0.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: picture-diff LIMIT_PERCENT DIR_A DIR_B NAME...\n");
    return 2;
  }
  char* end = nullptr;
  double limit = std::strtod(argv[1], &end);
  if (*end != '\0' || !(limit >= 0)) {
    std::fprintf(stderr, "picture-diff: bad limit '%s'\n", argv[1]);
    return 2;
  }
  int failed = 0, differing = 0;
  long totalDiff = 0;
  for (int i = 4; i < argc; i++) {
    std::string name = argv[i];
    std::string pa = std::string(argv[2]) + "/" + name, pb = std::string(argv[3]) + "/" + name;
    int wa, ha, ca, wb, hb, cb;
    unsigned char* a = stbi_load(pa.c_str(), &wa, &ha, &ca, 4);
    unsigned char* b = stbi_load(pb.c_str(), &wb, &hb, &cb, 4);
    if (!a || !b) {
      std::printf("%-60s unreadable (%s)\n", name.c_str(), !a ? pa.c_str() : pb.c_str());
      failed++;
    } else if (wa != wb || ha != hb) {
      std::printf("%-60s size %dx%d against %dx%d\n", name.c_str(), wa, ha, wb, hb);
      failed++;
    } else {
      long n = long(wa) * ha, diff = 0;
      int worst = 0;
      for (long p = 0; p < n; p++) {
        bool d = false;
        for (int c = 0; c < 4; c++) {
          int delta = std::abs(int(a[p * 4 + c]) - int(b[p * 4 + c]));
          if (delta) d = true;
          if (delta > worst) worst = delta;
        }
        diff += d;
      }
      double share = n ? 100.0 * diff / n : 0.0;
      bool over = share > limit;
      std::printf("%-60s %7ld px %8.4f %% max %3d%s\n", name.c_str(), diff, share, worst, over ? "  OVER" : "");
      if (diff) differing++;
      totalDiff += diff;
      if (over) failed++;
    }
    stbi_image_free(a);
    stbi_image_free(b);
  }
  std::printf("pictures: %d, differing: %d, differing pixels in all: %ld, over %.4f %%: %d\n", argc - 4, differing,
              totalDiff, limit, failed);
  return failed ? 1 : 0;
}
