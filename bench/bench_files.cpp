// The files the benchmark writes.
#include "bench/bench_files.h"

#include <algorithm>

#include "app/scene/pass_timer.h"
#include "app/settings/settings.h"
#include "app/window/panel.h"
#include "alloc_count/alloc_count.h"

namespace {

// A field with no comma or quote goes out unchanged. Otherwise it is wrapped in quotes and each
// quote inside is doubled, so a "b", c becomes "a ""b"", c".
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// "gpu_map_1_ms" for "map 1".
std::string gpuColumn(passKind k) {
  std::string name = passName(k);
  for (char& c : name)
    if (c == ' ') c = '_';
  return "gpu_" + name + "_ms";
}

}  // namespace

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  // The loop header has no increment: every branch must move i on itself, by one byte or by a
  // whole sequence, or the loop would not end.
  for (size_t i = 0; i < s.size();) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the test for control
    // characters below, hence the unsigned copy.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      i++;
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      i++;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      i++;
    } else {
      // The sequence's length from its lead byte, and the least value it may encode.
      const size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
      // The length test comes before any following byte is read, so a sequence cut off by the end
      // of the string is refused without reading past it.
      bool whole = n > 0 && i + n <= s.size();
      // Keeps the payload bits of the lead byte: five, four or three for lengths two, three and
      // four. With n zero the value goes unused, since whole is already false.
      unsigned long code = n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
      // Each continuation byte must look like 10xxxxxx and adds six bits. For e2 82 ac the code
      // goes 0x2, 0x82, 0x20ac, the euro sign.
      for (size_t k = 1; whole && k < n; k++) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        whole = (d & 0xc0) == 0x80;
        code = code << 6 | (d & 0x3f);
      }
      // Refuses values that have a shorter encoding, the surrogates, and anything above U+10FFFF.
      // ed a0 80, for instance, decodes to 0xd800 and fails. Length two needs no test, because a
      // lead of 0xc2 already gives at least 0x80.
      whole = whole && !(n == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) &&
              !(n == 4 && (code < 0x10000 || code > 0x10ffff));
      if (whole) {
        out.append(s, i, n);
        i += n;
      } else {
        out += "\\ufffd";
        // Only the bad lead is skipped, so the bytes after it are judged afresh: e2 82 followed by
        // A gives two replacement characters and then A, and the A is not lost.
        i++;
      }
    }
  }
  return out + "\"";
}

// Prints to a stream that the caller owns and closes. The header and the row formats are separate
// strings, so a column added to one must be added at the same place in the other. Names other than
// the technique's are printed raw and must hold no comma or quote.
void writeCsv(std::FILE* f, const Options& o, const std::vector<Row>& rows, const std::vector<exactRow>& exact) {
  if (o.optionsMode) {
    std::fprintf(f,
                 "technique,type,animate,resolution,detail1,detail2,detail3,allocs_per_frame,alloc_bytes_per_frame,"
                 "driver_allocs_per_frame,driver_alloc_bytes_per_frame\n");
    for (const Row& r : rows) {
      const SnapshotOptions& s = r.setting.panel;
      std::fprintf(f, "%s,%s,%s,%s,%d,%d,%d,%.3f,%.1f,%.3f,%.1f\n", csvField(shadow_mode_names[s.technique]).c_str(),
                   model_mode_names[s.type], model_anim_names[s.animate], resolutionName(s).c_str(), s.detail1,
                   s.detail2, s.detail3, r.allocsPerFrame, r.bytesPerFrame, r.driverAllocsPerFrame,
                   r.driverBytesPerFrame);
    }
    // The options table has its own columns and ends here, so exact rows are never written in this
    // mode.
    return;
  }
  std::string header =
      "technique,type,resolution,maps,view,false_pct,missed_pct,wrong_pct,median_ms,p90_ms,fps,ratio_to_none,floor_ms,ratio_to_floor,cpu_ms_per_frame,allocs_per_frame,alloc_bytes_per_frame,"
      "driver_allocs_per_frame,driver_alloc_bytes_per_frame,event_ms_per_frame,event_allocs_per_frame,event_driver_allocs_per_frame";
  for (int k = 0; k < passKindCount; k++) header += "," + gpuColumn(passKind(k));
  std::fprintf(f, "%s\n", header.c_str());
  for (const Row& r : rows) {
    const SnapshotOptions& s = r.setting.panel;
    std::fprintf(f, "%s,%s,%s,%s,%s,", csvField(shadow_mode_names[s.technique]).c_str(), model_mode_names[s.type],
                 resolutionName(s).c_str(), motionName(r.setting), viewName(r.setting));
    // A negative falsePct means that the row has no error figures; it decides for all three. The
    // two commas of the other branch still leave three empty fields.
    if (r.falsePct >= 0)
      std::fprintf(f, "%.3f,%.3f,%.3f", r.falsePct, r.missedPct, r.wrongPct);
    else
      std::fprintf(f, ",,");
    std::fprintf(f, ",%.3f,%.3f,%.2f,", r.medianMs, r.p90Ms, r.fps);
    if (r.ratioToNone >= 0) std::fprintf(f, "%.3f", r.ratioToNone);
    std::fprintf(f, ",");
    // Unlike the ratios, where a negative value means absent, a floor time of zero already counts
    // as not measured.
    if (r.floorMs > 0) std::fprintf(f, "%.3f", r.floorMs);
    std::fprintf(f, ",");
    if (r.ratioToFloor >= 0) std::fprintf(f, "%.3f", r.ratioToFloor);
    std::fprintf(f, ",%.3f,%.3f,%.1f,%.3f,%.1f,%.3f,%.3f,%.3f", r.cpuMsPerFrame, r.allocsPerFrame, r.bytesPerFrame,
                 r.driverAllocsPerFrame, r.driverBytesPerFrame, r.eventMsPerFrame, r.eventAllocsPerFrame,
                 r.eventDriverAllocsPerFrame);
    // An empty field: the technique has no such pass (or the driver no timer queries).
    for (double ms : r.gpuMs)
      if (ms >= 0)
        std::fprintf(f, ",%.3f", ms);
      else
        std::fprintf(f, ",");
    std::fprintf(f, "\n");
  }
  // Exact visibility: the ray casting's own time per frame, "maps" telling whether the
  // answers were cast (objects moving) or kept (still); the frame's and the error
  // columns stay empty.
  const long fields = long(std::count(header.begin(), header.end(), ','));
  for (const exactRow& e : exact) {
    std::fprintf(f, "%s,%s,-,%s,-,,,,%.3f,%.3f,", csvField(exactRowName).c_str(), model_mode_names[e.type],
                 e.moving ? "cast" : "kept", e.medianMs, e.p90Ms);
    if (castsPerSecond(e) > 0) std::fprintf(f, "%.2f", castsPerSecond(e));
    // The row has printed ten commas so far, and fields is the number of commas in the header, one
    // less than its columns. Padding from ten up to it gives the row as many columns as the
    // others.
    for (long i = 10; i < fields; i++) std::fprintf(f, ",");
    std::fprintf(f, "\n");
  }
}

void writeJson(std::FILE* f, const Options& o, const Environment& env, const std::vector<Row>& rows,
               const std::vector<exactRow>& exact) {
  std::fprintf(f,
               "{\n  \"renderer\": %s,\n  \"version\": %s,\n  \"hardware_threads\": %u,\n  \"usable_cpus\": %d,\n"
               "  \"lp_num_threads\": %s,\n",
               jsonString(env.renderer).c_str(), jsonString(env.version).c_str(), env.hardwareThreads, env.usableCpus,
               env.lpThreads.empty() ? "null" : jsonString(env.lpThreads).c_str());
  // The load goes in without quotes, as a JSON number; main fills it with formatted digits or
  // leaves it empty.
  std::fprintf(f, "  \"load_average\": %s,\n", env.load.empty() ? "null" : env.load.c_str());
  // The window size is written out here and must match the 900 by 750 that main asks for.
  std::fprintf(f,
               "  \"window\": [900, 750],\n  \"view\": [%d, %d],\n  \"warmup_frames\": %d,\n  \"timed_frames\": %d,\n",
               view_w, view_h, o.warmup, o.frames);
  // When the first flag is false, the allocation figures below mean not counted rather than none
  // made.
  std::fprintf(f, "  \"allocations_counted\": %s,\n  \"keep_heap\": %s,\n", allocHooksActive() ? "true" : "false",
               o.glibcHeap ? "false" : "true");
  std::fprintf(f, "  \"mode\": %s,\n  \"rows\": [", o.optionsMode ? "\"options\"" : "\"table\"");
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const SnapshotOptions& s = r.setting.panel;
    std::fprintf(f, "%s\n    {\"technique\": %s, \"technique_index\": %d, \"type\": %s, \"resolution\": %s, ",
                 i ? "," : "", jsonString(shadow_mode_names[s.technique]).c_str(), s.technique,
                 jsonString(model_mode_names[s.type]).c_str(),
                 usesResolution(s.technique) ? jsonString(shadowmap_res_names[s.resolution]).c_str() : "null");
    if (o.optionsMode) {
      std::fprintf(f, "\"animate\": %s, \"details\": [%d, %d, %d], ", jsonString(model_anim_names[s.animate]).c_str(),
                   s.detail1, s.detail2, s.detail3);
    } else {
      // Held as a std::string so that the comparison with "-" below compares text and not
      // pointers.
      const std::string motion = motionName(r.setting);
      std::fprintf(f, "\"maps\": %s, \"view\": \"%s\", ", motion == "-" ? "null" : jsonString(motion).c_str(),
                   viewName(r.setting));
      if (r.falsePct >= 0)
        std::fprintf(f, "\"false_pct\": %.3f, \"missed_pct\": %.3f, \"wrong_pct\": %.3f, ", r.falsePct, r.missedPct,
                     r.wrongPct);
      else
        std::fprintf(f, "\"false_pct\": null, \"missed_pct\": null, \"wrong_pct\": null, ");
      std::fprintf(f, "\"median_ms\": %.3f, \"p90_ms\": %.3f, \"fps\": %.2f, \"ratio_to_none\": ", r.medianMs, r.p90Ms,
                   r.fps);
      if (r.ratioToNone >= 0)
        std::fprintf(f, "%.3f", r.ratioToNone);
      else
        std::fprintf(f, "null");
      std::fprintf(f, ", \"floor_ms\": ");
      if (r.floorMs > 0)
        std::fprintf(f, "%.3f", r.floorMs);
      else
        std::fprintf(f, "null");
      std::fprintf(f, ", \"ratio_to_floor\": ");
      if (r.ratioToFloor >= 0)
        std::fprintf(f, "%.3f", r.ratioToFloor);
      else
        std::fprintf(f, "null");
      std::fprintf(f,
                   ", \"cpu_ms_per_frame\": %.3f, \"event_ms_per_frame\": %.3f, \"event_allocs_per_frame\": %.3f, "
                   "\"event_driver_allocs_per_frame\": %.3f, ",
                   r.cpuMsPerFrame, r.eventMsPerFrame, r.eventAllocsPerFrame, r.eventDriverAllocsPerFrame);
      // Median GPU milliseconds of each pass the technique ran; null without timer queries.
      if (!gpuPasses.supported()) {
        // Null says that nothing could be timed, whereas an empty object says that timing worked
        // but the row has no pass time.
        std::fprintf(f, "\"gpu_ms\": null, ");
      } else {
        std::fprintf(f, "\"gpu_ms\": {");
        // Passes without a time are skipped, so k cannot tell which entry is first. The separator
        // stays empty until one has been printed: with times for kinds 0 and 2 only, the comma
        // comes before kind 2.
        const char* sep = "";
        for (int k = 0; k < passKindCount; k++)
          if (r.gpuMs[k] >= 0) {
            std::fprintf(f, "%s%s: %.3f", sep, jsonString(passName(passKind(k))).c_str(), r.gpuMs[k]);
            sep = ", ";
          }
        std::fprintf(f, "}, ");
      }
    }
    // Both branches above end in a comma and a space, so these shared figures can follow either
    // one and close the row's object.
    std::fprintf(f,
                 "\"allocs_per_frame\": %.3f, \"alloc_bytes_per_frame\": %.1f, \"driver_allocs_per_frame\": %.3f, "
                 "\"driver_alloc_bytes_per_frame\": %.1f}",
                 r.allocsPerFrame, r.bytesPerFrame, r.driverAllocsPerFrame, r.driverBytesPerFrame);
  }
  std::fprintf(f, "\n  ]");
  if (o.exact) {
    // Exact visibility's ray casting of the whole 3-D view: wall ms of exactVisibility
    // per frame; surface_ms and rays_ms the medians of a cast's two parts.
    std::fprintf(f, ",\n  \"exact_rows\": [");
    for (size_t i = 0; i < exact.size(); ++i) {
      const exactRow& e = exact[i];
      std::fprintf(f,
                   "%s\n    {\"type\": %s, \"objects\": %s, \"view\": [%d, %d], \"median_ms\": %.3f, "
                   "\"p90_ms\": %.3f, \"fps\": %s, \"surface_ms\": %.3f, \"rays_ms\": %.3f, \"cast\": %ld, "
                   "\"kept\": %ld, \"split_frame_ms\": %.3f}",
                   i ? "," : "", jsonString(model_mode_names[e.type]).c_str(), e.moving ? "\"moving\"" : "\"still\"",
                   e.width, e.height, e.medianMs, e.p90Ms, castsPerSecondText(e, "null").c_str(), e.surfaceMs, e.raysMs,
                   e.cast, e.kept, e.splitFrameMs);
    }
    std::fprintf(f, "\n  ]");
  }
  std::fprintf(f, "\n}\n");
}
