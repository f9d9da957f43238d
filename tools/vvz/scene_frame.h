// The evaluation part of `vvz scene`: --frame F or --time SECONDS animate the
// loaded scene at that moment and add its matrices to the scene's JSON.
//
//   SceneFrameOptions frameOptions;
//   addSceneFrameOptions(*sub, frameOptions);          // while setting up
//   if (frameOptions.wanted()) addSceneFrame(doc, *scene, frameOptions);
//
// Matrices are 12 floats row by row; every float is written with the fewest
// digits that read back to the same single-precision value.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <optional>

#include "scene/scn.h"

struct SceneFrameOptions {
  std::optional<double> frame;    // scene frame, fraction allowed
  std::optional<double> seconds;  // music time; the scene starts at time 0
  bool wanted() const { return frame.has_value() || seconds.has_value(); }
};

// Adds --frame and --time (one or the other) to a subcommand; required: the
// help says that one of them must be given. Values that are not finite or
// lie outside the frames and times the engine can count are bad usage.
void addSceneFrameOptions(CLI::App& app, SceneFrameOptions& options, bool required = false);

// Runs the scene command and every light callback at the chosen moment, then
// adds to doc: "frame", "scaleX", "scaleY"; per object "world" and
// "toCamera"; the camera's "view" and "zoom"; per light "world", "toCamera",
// "lightVector", "intensity", "range", "coneCos", "edgeCos"; per light and
// object that owns a flare, its projection into "flare": "flags", "size",
// "intensity", "queued", "left", "top", "right", "bottom", "centreColumn",
// "centreRow", "depthValue", "depthKey". Entries already in
// doc["objects"], doc["lights"] and doc["camera"] are extended in place when
// they match the scene's counts.
void addSceneFrame(nlohmann::json& doc, SCN_Scene& scene, const SceneFrameOptions& options);

// The text form of what addSceneFrame added: one line per matrix and light,
// rows separated by " | ". The top-level "frame", "scaleX" and "scaleY" are
// left to the caller's printing of extra sections.
void printSceneFrame(const nlohmann::json& doc);

// A float as a JSON number that reads back to the same float.
nlohmann::json floatJson(float value);
