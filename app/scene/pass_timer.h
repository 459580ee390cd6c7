// GPU time of each pass of a technique, measured with GL timer queries (GL_TIME_ELAPSED).
//
// A frame's queries are read back a few frames after they were issued, and only once the
// driver says they are done, so a frame never waits for the GPU; a frame whose results
// are still not in when its slot comes round again is dropped. Query objects are made
// once; a query's first result, and those of the first frames, are thrown away, since
// some drivers (Mesa's llvmpipe among them) answer a fresh query with a meaningless
// value. Nothing here allocates after the first frame.
#pragma once

// The passes the techniques time, in the order they are listed.
enum class passKind { map1, map2, scene, decals, shadows, stencil, volumes, darken };
const int passKindCount = 8;
// "map 1", "map 2", "scene", "decals", "shadows", "stencil", "volumes", "darken".
const char* passName(passKind k);

// The median of v[0..n) (the mean of the middle two for an even count); 0 for none.
// Reorders v.
float medianInPlace(float* v, int n);

// The milliseconds that one pass took in a run of frames; a pass that ran several times
// in a frame (once per light) counts as one sample, their sum.
class passSamples {
 public:
  static constexpr int capacity = 1024;  // further samples are not kept

  void clear();
  void add(passKind k, float ms);
  int count(passKind k) const { return counts[int(k)]; }
  // The median of the pass's samples (the mean of the middle two for an even count);
  // 0 when it has none.
  float median(passKind k) const;

  int setting = -1;  // what the samples were drawn with (see passTimer::side)

 private:
  int counts[passKindCount] = {};
  float ms[passKindCount][capacity] = {};
};

class passTimer {
 public:
  static constexpr int sides = 2;        // 0: the "Shadows:" technique, 1: the compared one
  static constexpr int ringFrames = 4;   // frames in flight before a slot is reused
  static constexpr int maxQueries = 16;  // timed passes per frame, both sides together
  static constexpr int skipFrames = 3;   // frames whose results are thrown away at start

  // The frame pass brackets each frame with these. The first call makes the queries,
  // if the driver has timer queries; collects every earlier frame whose results are in.
  void beginFrame();
  void endFrame();
  // The passes that follow are drawn for this side, with these settings: a change of
  // setting starts that side's samples afresh, so medians never mix two techniques.
  void side(int s, int setting);
  // One pass; passes do not nest. Outside beginFrame/endFrame, or past maxQueries,
  // nothing is timed.
  void begin(passKind k);
  void end();
  // While held, side() and begin() time nothing: draws made within the frame's bracket
  // that the frame does not show (the error view's readout) stay out of its passes.
  void hold(bool held) { held_ = held; }

  // Whether the driver has timer queries; known after the first beginFrame.
  bool supported() const { return supported_; }
  bool checked() const { return checked_; }
  // Waits for every issued frame and collects it (for the benchmark, not per frame).
  void finish();

  // Samples since the last clear, per side: `live` is cleared by the panel's line at
  // every refresh, `run` only by whoever reads it (the benchmark).
  passSamples live[sides];
  passSamples run[sides];
  long framesCollected() const { return collected_; }
  long framesDropped() const { return dropped_; }  // results not in before the slot came round

 private:
  struct frameSlot {
    bool pending = false;
    bool fresh = false;  // one of its queries was used for the first time
    int count = 0;
    passKind kind[maxQueries];
    int sideOf[maxQueries];
    int setting[sides];
    bool drawn[sides];
  };
  bool collect(frameSlot& f, unsigned q0, bool wait);
  void addFrame(const frameSlot& f, const unsigned long long* ns);

  bool checked_ = false, supported_ = false;
  bool inFrame_ = false, active_ = false, held_ = false;
  int side_ = 0;
  long frame_ = 0;  // frames begun
  long collected_ = 0, dropped_ = 0;
  unsigned queries_[ringFrames * maxQueries] = {};
  bool used_[ringFrames * maxQueries] = {};
  frameSlot slots_[ringFrames];
};

// One number for what a side draws with (technique 0..6, resolution 0..2, detail flags).
inline int passSetting(int technique, int resolution, int d1, int d2, int d3) {
  return technique | resolution << 3 | (d1 != 0) << 5 | (d2 != 0) << 6 | (d3 != 0) << 7;
}

// The one timer the frame pass and the techniques share.
extern passTimer gpuPasses;

// Times the enclosed pass.
class passScope {
 public:
  explicit passScope(passKind k) { gpuPasses.begin(k); }
  ~passScope() { gpuPasses.end(); }
  passScope(const passScope&) = delete;
  passScope& operator=(const passScope&) = delete;
};
