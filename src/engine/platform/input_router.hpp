#pragma once
// The road every input event takes into the game: one queue for the hardware backend and for
// injected events alike, handled in arrival order.
//
// Each event is taken into the action map first, then dispatched through the scene tree (its
// three stages, scene/tree.hpp). Notices travel the same queue, so they keep their place
// among the events: window notices become the tree's signals, pad notices keep the list of
// connected pads and fire `pad_connected` / `pad_disconnected`.
//
// When the window loses focus or the application is paused, every key, mouse button and pad
// button still held is released and every finger still down is cancelled (events of their
// own, dispatched before the notice's signal), so nothing stays stuck; a pad that goes away
// releases its buttons and brings its axes back to rest.
//
// Handlers never run nested: events queued or flushed while a handler runs are handled right
// after it returns, by the dispatch already under way.
#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "engine/platform/action_map.hpp"
#include "engine/platform/input_event.hpp"
#include "engine/scene/signal.hpp"

namespace zel {

class SceneTree;

struct PadInfo {
  int device = 0;
  std::string name;
};

class InputRouter {
 public:
  explicit InputRouter(SceneTree& tree);
  InputRouter(const InputRouter&) = delete;
  InputRouter& operator=(const InputRouter&) = delete;

  ActionMap& actions() { return _actions; }
  const ActionMap& actions() const { return _actions; }

  // Queues an event as the hardware does. An event whose time_usec is DeviceEvent::NOW is
  // stamped with the tree clock's now. Autoplay and tests inject this way (the device they
  // give, such as 4242 for autoplay, stays on the event).
  void inject(DeviceEvent event);
  void inject(InputNotice notice);

  // The frame's start: just-pressed and just-released of the last frame end, then every
  // queued event is handled.
  void begin_frame();
  // Handles the queued events now; inside a handler, right after that handler returns.
  void flush_buffered();
  bool is_dispatching() const { return _dispatching; }
  std::size_t queued() const { return _queue.size(); }

  // The connected pads in connection order.
  const std::vector<PadInfo>& pads() const { return _pads; }
  Signal<int, const std::string&> pad_connected;     // device, name
  Signal<int, const std::string&> pad_disconnected;  // device, name

 private:
  using Item = std::variant<DeviceEvent, InputNotice>;
  struct HeldKey {
    int device;
    DeviceEvent::Key key;
  };
  struct HeldButton {
    int device;
    int button;
    glm::vec2 position;  // mouse buttons
  };
  struct HeldAxis {
    int device;
    int axis;
  };
  struct HeldFinger {
    int index;
    glm::vec2 position;
  };

  void handle(DeviceEvent& event);
  void handle(const InputNotice& notice);
  void track(const DeviceEvent& event);
  void release_all(std::int64_t time_usec);
  void release_pad(int device, std::int64_t time_usec);

  SceneTree& _tree;
  ActionMap _actions;
  std::deque<Item> _queue;
  bool _dispatching = false;
  std::vector<PadInfo> _pads;
  std::vector<HeldKey> _keys;
  std::vector<HeldButton> _mouse_buttons;
  std::vector<HeldButton> _pad_buttons;
  std::vector<HeldAxis> _axes;
  std::vector<HeldFinger> _fingers;
};

}  // namespace zel
