/*
 * Times a frame's passes with GL queries and turns the results into millisecond samples per side
 * and pass. Frames take turns in a ring of slots: beginFrame collects what earlier frames left and
 * resets its slot, side and begin/end fill it, and endFrame marks it pending. Later collect reads
 * its nanoseconds and addFrame sums them into live and run, from which passSamples takes medians.
 */
#include "app/scene/pass_timer.h"

#include <GL/glew.h>

#include <algorithm>

passTimer gpuPasses;

const char* passName(passKind k) {
  static const char* names[passKindCount] = {"map 1",   "map 2",   "scene",   "decals",
                                             "shadows", "stencil", "volumes", "darken"};
  int i = int(k);
  return i >= 0 && i < passKindCount ? names[i] : "";
}

void passSamples::clear() {
  for (int& c : counts) c = 0;
  setting = -1;
}

void passSamples::add(passKind k, float v) {
  int i = int(k);
  if (counts[i] < capacity) ms[i][counts[i]++] = v;
}

float medianInPlace(float* v, int n) {
  if (n == 0) return 0.0f;
  std::nth_element(v, v + n / 2, v + n);
  float hi = v[n / 2];
  if (n % 2) return hi;
  // nth_element leaves nothing larger than hi before n / 2, so the largest value there is the
  // lower middle: 4, 1, 3, 2 gives hi 3, then 2, so 2.5.
  return (*std::max_element(v, v + n / 2) + hi) / 2;
}

float passSamples::median(passKind k) const {
  int i = int(k), n = counts[i];
  float sorted[capacity];
  std::copy(ms[i], ms[i] + n, sorted);
  return medianInPlace(sorted, n);
}

void passTimer::beginFrame() {
  if (!checked_) {
    checked_ = true;
    GLint bits = 0;
    if (GLEW_VERSION_3_3 || GLEW_ARB_timer_query) glGetQueryiv(GL_TIME_ELAPSED, GL_QUERY_COUNTER_BITS, &bits);
    glGetError();  // a driver that does not know the query just has none
    supported_ = bits > 0;
    if (supported_) glGenQueries(ringFrames * maxQueries, queries_);
  }
  if (!supported_) return;
  // Oldest first: results come in in the order the queries were issued.
  for (long f = frame_ - ringFrames; f < frame_; f++) {
    if (f < 0) continue;
    int s = int(f % ringFrames);
    if (slots_[s].pending && !collect(slots_[s], s * maxQueries, false)) break;
  }
  frameSlot& slot = slots_[frame_ % ringFrames];
  // This slot last held frame_ - ringFrames. A fresh frame is not counted as dropped, since its
  // results would be thrown away anyway.
  if (slot.pending && !slot.fresh) dropped_++;  // still not in after a whole ring of frames
  slot.pending = false;
  slot.fresh = frame_ < skipFrames;
  slot.count = 0;
  for (int s = 0; s < sides; s++) {
    slot.drawn[s] = false;
    slot.setting[s] = -1;
  }
  side_ = 0;
  inFrame_ = true;
}

void passTimer::endFrame() {
  if (!inFrame_) return;
  // A pass still open is closed first, so that count includes it below.
  end();
  inFrame_ = false;
  slots_[frame_ % ringFrames].pending = slots_[frame_ % ringFrames].count > 0;
  frame_++;
}

void passTimer::side(int s, int setting) {
  if (!inFrame_ || held_ || s < 0 || s >= sides) return;
  side_ = s;
  frameSlot& slot = slots_[frame_ % ringFrames];
  slot.drawn[s] = true;
  slot.setting[s] = setting;
}

void passTimer::begin(passKind k) {
  if (!inFrame_ || held_ || !supported_ || active_) return;
  frameSlot& slot = slots_[frame_ % ringFrames];
  if (slot.count >= maxQueries) return;
  // Each slot owns maxQueries queries in a row: frame 6's third pass is in slot 2 and takes query
  // 2 * 16 + 2 = 34.
  int q = int(frame_ % ringFrames) * maxQueries + slot.count;
  // One query used for the first time rules out the whole frame: collect then skips addFrame for
  // it.
  if (!used_[q]) slot.fresh = true;
  used_[q] = true;
  slot.kind[slot.count] = k;
  slot.sideOf[slot.count] = side_;
  glBeginQuery(GL_TIME_ELAPSED, queries_[q]);
  active_ = true;
}

void passTimer::end() {
  if (!active_) return;
  glEndQuery(GL_TIME_ELAPSED);
  active_ = false;
  slots_[frame_ % ringFrames].count++;
}

bool passTimer::collect(frameSlot& f, unsigned q0, bool wait) {
  unsigned long long ns[maxQueries];
  for (int i = 0; i < f.count; i++) {
    if (!wait) {
      GLint available = 0;
      glGetQueryObjectiv(queries_[q0 + i], GL_QUERY_RESULT_AVAILABLE, &available);
      // The slot stays pending, so a later beginFrame can try it again until the slot is reused.
      if (!available) return false;
    }
    GLuint64 v = 0;
    glGetQueryObjectui64v(queries_[q0 + i], GL_QUERY_RESULT, &v);
    ns[i] = v;
  }
  f.pending = false;
  if (!f.fresh) addFrame(f, ns);
  return true;
}

void passTimer::addFrame(const frameSlot& f, const unsigned long long* ns) {
  for (int s = 0; s < sides; s++) {
    if (!f.drawn[s]) continue;
    double sum[passKindCount] = {};
    bool ran[passKindCount] = {};
    for (int i = 0; i < f.count; i++)
      if (f.sideOf[i] == s) {
        sum[int(f.kind[i])] += double(ns[i]);
        ran[int(f.kind[i])] = true;
      }
    for (passSamples* p : {&live[s], &run[s]}) {
      if (p->setting != f.setting[s]) {
        p->clear();
        p->setting = f.setting[s];
      }
      // ran decides, not the sum, so a pass timed at 0 still counts. Two runs of 1,500,000 and
      // 500,000 ns add one sample of 2.0 ms.
      for (int k = 0; k < passKindCount; k++)
        if (ran[k]) p->add(passKind(k), float(sum[k] / 1e6));
    }
  }
  collected_++;
}

void passTimer::finish() {
  if (!supported_) return;
  for (long f = frame_ - ringFrames; f < frame_; f++) {
    if (f < 0) continue;
    int s = int(f % ringFrames);
    if (slots_[s].pending) collect(slots_[s], s * maxQueries, true);
  }
}
