#pragma once
// How clip players and skeleton modifier passes are driven: by the scene tree each frame
// (automatic), or only when their owner advances them by an explicit time step (manual).
namespace zel {

enum class UpdateMode { automatic, manual };

}  // namespace zel
