/*
 * Builds three JSON documents in memory, an index and two package manifests, lets a caller edit
 * them, and writes them side by side into a folder the caller supplies. The constructor fills all
 * three from literals, move() hands out a reference into whichever package holds a move, and
 * write() dumps the current state. Edits therefore count only when made before write(), or when it
 * is called again. The documents refer to each other by id, so a change to one often needs a
 * matching change in another.
 */
#pragma once
// A small chapter written to a temporary folder: the start move "s" (idle loop), "a" (toprock
// loop), "r" (a recovery, once) in package p1, and "b" (a power loop that crashes into "r",
// from a later chapter) in package p2. Tests patch the JSON before writing it.
#include <string>

#include "core/json.hpp"
#include "support/test_support.hpp"

namespace zel::test {

struct ChapterFixture {
  // All three repeat schema_version 2 and catalog_revision "t1"; patching either value in one
  // document alone makes it disagree with the other two.
  Json index;
  Json p1;
  Json p2;

  ChapterFixture() {
    // Each move_ids list mirrors the keys under "moves" in its package, so adding or renaming a
    // move means editing both places. The manifest names have to match the file names used in
    // write().
    index = *json::parse(R"({
      "schema_version": 2, "catalog_revision": "t1", "start_id": "s",
      "packages": {
        "p1": {"move_ids": ["s", "a", "r"], "manifest": "p1.json"},
        "p2": {"move_ids": ["b"], "manifest": "p2.json"}}})");
    // The phases of each move cover its whole duration without a gap: "a" has "in" from 0 to 400
    // ms and "exit" from 400 to 1000. Its transition to "b" leaves from "exit", passes through
    // link "l.ab" (one 500 ms clip) and enters "spin", a phase defined in p2. "a" and "r" share
    // the action "toprock"; only the direction "down" on "r" tells their inputs apart.
    p1 = *json::parse(R"({
      "schema_version": 2, "package_id": "p1", "catalog_revision": "t1",
      "moves": {
        "s": {"label": "Base", "category": "idle", "clip_id": "c.s", "duration_ms": 1000,
              "repetition": "loop", "stance": {"entry": "standing", "exit": "standing"},
              "phases": [{"id": "idle", "start_ms": 0, "end_ms": 500}, {"id": "exit", "start_ms": 500, "end_ms": 1000}],
              "contacts": [{"body_part": "BothFeet", "start_ms": 0, "end_ms": 1000, "kind": "support", "source": "t"}],
              "transitions": [{"target_id": "a", "intent": "go", "exit_phase": "exit", "entry_phase": "in", "via": [], "blend_ms": 100}],
              "requirements": {"level": 0}, "input": null},
        "a": {"label": "Rock", "category": "toprock", "clip_id": "c.a", "duration_ms": 1000,
              "repetition": "loop", "stance": {"entry": "standing", "exit": "standing"},
              "phases": [{"id": "in", "start_ms": 0, "end_ms": 400}, {"id": "exit", "start_ms": 400, "end_ms": 1000}],
              "contacts": [{"body_part": "LeftFoot", "start_ms": 0, "end_ms": 1000, "kind": "support", "source": "t"}],
              "transitions": [{"target_id": "b", "intent": "power", "exit_phase": "exit", "entry_phase": "spin", "via": ["l.ab"], "blend_ms": 100}],
              "requirements": {"level": 1}, "input": {"action": "toprock"}},
        "r": {"label": "Up", "category": "recovery", "clip_id": "c.r", "duration_ms": 1000,
              "repetition": "once", "stance": {"entry": "floor", "exit": "standing"},
              "phases": [{"id": "up", "start_ms": 0, "end_ms": 1000}],
              "contacts": [{"body_part": "BothHands", "start_ms": 0, "end_ms": 500, "kind": "support", "source": "t"}],
              "transitions": [{"target_id": "s", "intent": "complete", "exit_phase": "up", "entry_phase": "idle", "via": [], "blend_ms": 0}],
              "requirements": {"level": 0}, "input": {"action": "toprock", "direction": "down"}}},
      "clips": {
        "c.s": {"duration_ms": 1000, "fallback": "f.s", "provenance": {"origin": "o", "license_ref": "l", "distribution": "allowed"}},
        "c.a": {"duration_ms": 1000, "fallback": "f.a", "provenance": {"origin": "o", "license_ref": "l", "distribution": "allowed"}},
        "c.r": {"duration_ms": 1000, "fallback": "f.r", "provenance": {"origin": "o", "license_ref": "l", "distribution": "allowed"}},
        "c.ab": {"duration_ms": 500, "fallback": "f.ab", "provenance": {"origin": "o", "license_ref": "l", "distribution": "allowed"}},
        "c.fall": {"duration_ms": 500, "fallback": "f.fall", "provenance": {"origin": "o", "license_ref": "l", "distribution": "allowed"}}},
      "links": {
        "l.ab": {"label": "Drop", "clips": ["c.ab"]},
        "l.fall": {"label": "Fall", "clips": ["c.fall"]}}})");
    // This package leans on p1: its own links are empty, and the crash goes through "l.fall" to
    // phase "up" of "r", both defined there. "b" has no transitions, so the crash recovery is the
    // one exit it declares, with its door at 500 ms, halfway through the 1000 ms loop.
    p2 = *json::parse(R"({
      "schema_version": 2, "package_id": "p2", "catalog_revision": "t1",
      "moves": {
        "b": {"label": "Mill", "category": "power", "clip_id": "c.b", "duration_ms": 1000,
              "repetition": "loop", "stance": {"entry": "back", "exit": "back"},
              "phases": [{"id": "spin", "start_ms": 0, "end_ms": 1000}],
              "contacts": [{"body_part": "Back", "start_ms": 0, "end_ms": 1000, "kind": "support", "source": "t"}],
              "transitions": [],
              "requirements": {"level": 2, "chapter": 2}, "input": {"action": "power"},
              "balance_cost": 30,
              "crash_recoveries": [{"id": "fall", "label": "Queda", "door_ms": 500, "via": ["l.fall"],
                                    "target_id": "r", "entry_phase": "up", "blend_ms": 0}]}},
      "clips": {
        "c.b": {"duration_ms": 1000, "fallback": "f.b", "provenance": {"origin": "o", "license_ref": "l", "distribution": "private"}}},
      "links": {}})");
  }

  // Returns a reference into the fixture itself, so assigning through it changes what write()
  // later dumps.
  Json& move(const std::string& id) {
    // p1 is tried first and wins if a test puts the same id in both packages.
    return p1["moves"].contains(id) ? p1["moves"][id] : p2["moves"][id];
  }

  // Writes the three files (pretty-printed) and returns the index path.
  std::string write(const TempDir& dir) const {
    dir.write("p1.json", json::dump(p1, 2));
    dir.write("p2.json", json::dump(p2, 2));
    // Only the index path is returned; the manifests sit beside it under the names the index
    // gives.
    return dir.write("chapter.json", json::dump(index, 2)).string();
  }
};

}  // namespace zel::test
